// The extension's service handlers. Each runs only while its module object is the live one and
// lets no exception out: the shell's registry walk and its closing must go on whatever happens.
#include "valdrin/service_handlers.hpp"

#include <string>

#include "platform/window/input.hpp"
#include "platform/window/windows.hpp"
#include "valdrin/command_handlers.hpp"
#include "valdrin/extension.hpp"
#include "valdrin/module.hpp"
#include "valdrin/pane/device_pane.hpp"
#include "valdrin/sessions/session_bookkeeping.hpp"
#include "valdrin/strings.hpp"
#include "valdrin/telemetry/lifetime.hpp"
#include "vintrop/components/activator.hpp"
#include "vintrop/services/async_site.hpp"
#include "vintrop/sites/general/site.hpp"

namespace valdrin {

// Pairs each service id with a member function and wraps them all in the same guarded lambda, so a
// new handler needs only a table entry and a member of this signature.
void extension_t::register_service_handlers(vorn::services::IServices& services) {
  using handler = bool (extension_t::*)(void*, void*);
  // In this order, without handles: the shell clears the registry when it closes.
  const std::pair<vorn::services::service_id, handler> handlers[] = {
      {hardware_notifier_service, &extension_t::on_hardware_notifier_service},
      {find_parameters_request, &extension_t::on_find_parameters_request},
      {find_result_report, &extension_t::on_find_result_report},
      {goto_dialog_request, &extension_t::on_goto_dialog_request},
      {telemetry_processor_service, &extension_t::on_telemetry_processor_service},
      {application_state_changed, &extension_t::on_application_state_changed},
      {vuvurizo::requests::script_started, &extension_t::on_script_started},
      {theme_file_extension, &extension_t::on_theme_file_extension},
      {settings_file_extension, &extension_t::on_settings_file_extension},
      {display_settings_changed, &extension_t::on_display_settings_changed},
      {vuvurizo::requests::selected_device_request, &extension_t::on_selected_device_request},
  };
  // The lambda copies the member pointer, so it does not depend on the local table, which is gone
  // once this method returns.
  for (const auto& [id, member] : handlers)
    services.register_service(
        id,
        [self = this, member](void* request, void* out) noexcept {
          // `self` is a plain pointer that does not keep the extension alive, and the registration
          // may outlast it. This test must therefore come before any use of the object.
          if (!is_live_extension(self)) return true;
          try {
            return (self->*member)(request, out);
          } catch (...) {
            // The lambda is noexcept, so an exception leaving it would terminate the process. A
            // failed handler answers true, the same as one with nothing to do.
            return true;
          }
        },
        false);
}

// Registers the monitor request on its own, apart from the table above, under the same liveness
// and exception guards.
void extension_t::register_monitor_tool_handler(vorn::services::IServices& services) {
  services.register_service(
      monitor_port_request,
      [self = this](void* request, void* out) noexcept {
        if (!is_live_extension(self)) return true;
        try {
          return self->on_monitor_port_request(request, out);
        } catch (...) {
          return true;
        }
      },
      false);
}

bool extension_t::on_hardware_notifier_service(void*, void* out) {
  return answer_pointer(hardware_notifier_, out);
}

// Hands out the address of the extension's own member, not a copy: the receiver works on the
// shared object and must not keep the pointer beyond the extension's life.
bool extension_t::on_find_parameters_request(void*, void* out) {
  if (out) *static_cast<void**>(out) = &find_;
  return true;
}

// Reports a search without a match. Only a request holding 0 shows the message; a null request or
// another value just sets the output to true.
bool extension_t::on_find_result_report(void* request, void* out) {
  // Remembered before the message box opens, since the box takes the focus.
  const HWND focused = GetFocus();
  if (out) *static_cast<bool*>(out) = true;
  // This inner try keeps a failed text lookup or message box from skipping the focus restore
  // below, which the outer guard alone would do.
  if (request && *static_cast<const std::int32_t*>(request) == 0) {
    try {
      vorn::com::details::com_ptr<ISiteUI> ui;
      if (vorn::IActivator* a = host_activator()) a->QueryInterface(ISiteUI::iid, ui.put_void());
      if (ui) {
        vorn::ui::message_box_options options;
        options.button_set = 0;
        options.icon = 4;
        ui->message_box(ui->main_hwnd(), text_of(module_catalog(), text_ids::pattern_not_found), options);
      }
    } catch (...) {
    }
  }
  // The window may have been destroyed while the box was open, so it is checked again.
  if (focused && IsWindow(focused)) SetFocus(focused);
  return true;
}

// `out` must point to a constructed shared_ptr, because it is assigned to; the receiver then
// shares ownership of the node. Without a pane window the slot stays as it was, whereas a missing
// selection sets it to null.
bool extension_t::on_selected_device_request(void*, void* out) {
  if (!out || !pane_->hwnd()) return true;
  auto& slot = *static_cast<std::shared_ptr<tree::device_tree_node>*>(out);
  slot = pane_->selected_node();
  // False only when a node was delivered; an empty selection gives true, like the early exit
  // above.
  return !slot;
}

bool extension_t::on_telemetry_processor_service(void*, void* out) { return answer_pointer(telemetry_, out); }

// Acts on state 1 alone, in a fixed order: record the stop hit, start the flush, release the
// processor. The hit must come first to be part of that last batch. Separate try blocks let each
// later step run even if an earlier one throws.
bool extension_t::on_application_state_changed(void* request, void*) {
  if (!request || *static_cast<const std::uint32_t*>(request) != 1) return true;
  try {
    const std::int64_t now = telemetry_now();
    if (auto* services = host_services()) {
      vorn::com::details::com_ptr<ITelemetryProcessor> processor;
      // The processor is looked up through the registry, so the hit is skipped when no service
      // answers.
      services->query_service(telemetry_processor_service, nullptr, &processor);
      if (processor) processor->AddHit("appstop", "", 0, 0, now);
    }
  } catch (...) {
  }
  // The last batch goes out on the async site, bounded in time; the processor's end sends nothing.
  try {
    vorn::com::details::com_ptr<IAsyncSite> site;
    if (vorn::IActivator* host = host_activator()) host->QueryInterface(IAsyncSite::iid, site.put_void());
    start_telemetry_flush(telemetry_.get(), site.get());
  } catch (...) {
  }
  // Released at the first closing stage, so a second one finds nothing to report to.
  telemetry_ = nullptr;
  return true;
}

// A request that yields no arguments is ignored; otherwise the session bookkeeping gets the flag
// and the aggregator.
bool extension_t::on_script_started(void* request, void*) {
  if (auto* args = vuvurizo::requests::script_started_of(request))
    bookkeeping_->script_started(args->flag, args->script_aggregator);
  return true;
}

// Like the settings handler below, it writes into a string the caller has already constructed, and
// the extension has no leading dot.
bool extension_t::on_theme_file_extension(void*, void* out) {
  if (out) *static_cast<std::u16string*>(out) = u"termtheme";
  return true;
}

bool extension_t::on_settings_file_extension(void*, void* out) {
  if (out) *static_cast<std::u16string*>(out) = u"termset";
  return true;
}

// The shell's table holds the new colours now; the list copies them.
bool extension_t::on_display_settings_changed(void*, void*) {
  // Without a theme site the list keeps the colours it has.
  if (theme_site_) pane_->set_colors(theme_site_->current_colors());
  return true;
}

}  // namespace valdrin
