// A test extension library: it links its own copy of vorn, as every extension does, and exports
// only "DllGetClassObject4", which hands out the probe.
#include "platform/base/event.hpp"
#include "platform/base/module.hpp"
#include "platform/base/time.hpp"
#include "platform/window/atoms.hpp"
#include "platform/window/messages.hpp"
#include "tests/module_model/probe.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/base/window_messages.hpp"
#include "vorn/core/text/localization.hpp"

namespace {

// Runs on a pool thread; the event arrives as the timer's context, so it must stay open until the
// callback is done.
void set_event_when_due(PTP_CALLBACK_INSTANCE, PVOID event, PTP_TIMER) { SetEvent(event); }

class probe : public vorn::com::details::object<probe, IModuleProbe> {
 public:
  HMODULE module_handle() override { return tess::this_module(); }
  // Returns the variable's address, not its value, so the caller can tell whose copy it is even
  // when both hold null.
  const void* services_slot() override { return &vorn::services::process_services; }
  const void* localization_record() override { return &vorn::main_module_record(); }
  void make_extension_component() override { vorn::nsm::details::make_component<extension_record>(); }
  bool can_create_component(REFGUID type) override {
    return static_cast<bool>(vorn::nsm::details::create_component(type));
  }

  UINT register_message(LPCWSTR name) override { return RegisterWindowMessageW(name); }
  UINT process_command_message() override { return vorn::QVX_WM_PROCESSCOMMAND; }
  ATOM add_atom(LPCWSTR name) override { return AddAtomW(name); }
  LRESULT send_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override {
    return SendMessageW(window, message, wparam, lparam);
  }
  // Manual reset and not signalled at first: once the timer sets it, it stays set, so a later wait
  // still sees it.
  HANDLE create_event() override { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  PTP_TIMER start_timer(HANDLE event, DWORD due_ms) override {
    PTP_TIMER timer = CreateThreadpoolTimer(&set_event_when_due, event, nullptr);
    if (timer == nullptr) return nullptr;
    FILETIME due = tess::relative_due_time_ms(due_ms);
    // A period of 0 makes the timer fire once. The caller owns the returned timer and has to close
    // it.
    SetThreadpoolTimer(timer, &due, 0, 0);
    return timer;
  }
};

}  // namespace

// Clears the result before the other checks, so a refusal leaves null there. Aggregation is tested
// before the class, so an outer object with an unknown class gives CLASS_E_NOAGGREGATION.
HRESULT DllGetClassObject4(vorn::IActivator*, REFCLSID clsid, REFIID iid, IUnknown* outer, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  if (clsid != CLSID_ModuleProbe) return CLASS_E_CLASSNOTAVAILABLE;
  auto made = vorn::com::details::make_value<probe>();
  return made->QueryInterface(iid, object);
}
