// The service ids the extension answers and what their requests and outs point to.
//   hardware_notifier_service     out com_ptr<IServiceHardwareNotifier>*   (hardware_notifier.hpp)
//   find_parameters_request       out void**, the module object's find_parameters
//   find_result_report            request std::int32_t* found, out bool* (set to true)
//   goto_dialog_request           request goto_dialog_args*, out std::uint64_t* (0: none)
//   telemetry_processor_service   out com_ptr<ITelemetryProcessor>*        (telemetry.hpp)
//   application_state_changed     request std::uint32_t* stage; stage 1 reports "appstop" once
//   script_started                request script_started_args*             (outside/interfaces.hpp)
//   theme_file_extension          out std::u16string*, set to "termtheme"
//   settings_file_extension       out std::u16string*, set to "termset"
//   selected_device_request       out shared_ptr<device_tree_node>*, the selected row's node
// Pointer answers swap the held pointer into the out slot and let later registrations run
// only when the slot is still empty.
#pragma once

#include <utility>

#include "vorn/core/base/com/com_ptr.hpp"
#include "vorn/core/base/services/service_id.hpp"

namespace valdrin {

inline constexpr vorn::services::service_id find_parameters_request = 0xA47CC7A9u;
inline constexpr vorn::services::service_id find_result_report = 0xB500924Fu;
inline constexpr vorn::services::service_id goto_dialog_request = 0xDF6A0C4Cu;
inline constexpr vorn::services::service_id application_state_changed = 0x4691AD62u;
inline constexpr vorn::services::service_id theme_file_extension = 0x51EEBF50u;
inline constexpr vorn::services::service_id settings_file_extension = 0xD53548ACu;
// The shell changed the theme mode or the colours and is about to repaint.
inline constexpr vorn::services::service_id display_settings_changed = 0x4F3B3202u;

// Puts a new reference to `held` into the caller's slot (releasing what the slot held) and
// answers whether the slot is empty now.
template <class I>
bool answer_pointer(const vorn::com::details::com_ptr<I>& held, void* out) {
  if (out == nullptr) return true;
  auto& slot = *static_cast<vorn::com::details::com_ptr<I>*>(out);
  vorn::com::details::com_ptr<I> answer = held;
  std::swap(slot, answer);
  return !slot;
}

}  // namespace valdrin
