// The extension's command handlers (companion tools, help, colours, Find, About) and the Go to
// and monitoring-tool services. Each runs on the UI thread and reports the command handled.
#include "valdrin/command_handlers.hpp"

#include "platform/window/input.hpp"
#include "platform/window/windows.hpp"
#include "valdrin/commands.hpp"
#include "valdrin/companion_tools.hpp"
#include "valdrin/dialogs/about_dialog.hpp"
#include "valdrin/dialogs/find_dialog.hpp"
#include "valdrin/dialogs/goto_dialog.hpp"
#include "valdrin/extension.hpp"
#include "valdrin/module.hpp"
#include "valdrin/page_reports.hpp"
#include "vintrop/components/activator.hpp"
#include "vintrop/sites/general/site.hpp"
#include "vintrop/sites/settings/settings_site.hpp"

namespace valdrin {
namespace {

using vorn::com::details::com_ptr;

// Asks the stored activator for the interface by its `iid`. The result is empty when there is no
// activator or it does not provide the interface, so callers test it before use.
template <class I>
com_ptr<I> host_interface() {
  com_ptr<I> p;
  if (vorn::IActivator* a = host_activator()) a->QueryInterface(I::iid, p.put_void());
  return p;
}

HWND main_window() {
  auto ui = host_interface<ISiteUI>();
  return ui ? ui->main_hwnd() : nullptr;
}

}  // namespace

// The names compared here must match the entries marked as handled in the definitions table of
// commands.cpp. A name that matches none does nothing and still returns true, and the catch-all
// keeps exceptions from reaching the caller.
bool extension_t::on_command(std::u16string_view name) {
  try {
    if (name == u"SplitPort") {
      start_port_tool(main_window(), u"split-port", report_unopened_page());
    } else if (name == u"CreateVirtualPort") {
      start_port_tool(main_window(), u"create-virtual-port", report_unopened_page());
    } else if (name == u"ConnectRemotePort") {
      start_port_tool(main_window(), u"create-remote-port", report_unopened_page());
    } else if (name == u"MonitorPort") {
      start_monitor_tool(main_window(), report_unopened_page());
    } else if (name == u"HelpContents") {
      auto site = host_interface<ISite>();
      show_help_contents(site ? site->program_folder() : std::u16string(), report_unopened_help());
    } else if (name == u"EditColors") {
      if (auto settings = host_interface<vorn::settings::ISettingsSite>())
        settings->show_settings_dialog(nullptr, u"Colors", false);
    } else if (name == u"EditFind") {
      run_find_sequence();
    } else if (name == u"HelpAbout") {
      run_about_dialog(main_window());
    }
  } catch (...) {
  }
  return true;
}

void extension_t::run_find_sequence() {
  // Read before the dialog opens, because the dialog takes the focus away from the window that is
  // to be searched.
  HWND focused = GetFocus();
  const auto accepted = run_find_dialog(main_window());
  if (!accepted) return;
  if (focused != nullptr && IsWindow(focused)) SetFocus(focused);
  // The enable rule of EditFindNext needs this slot and `find_state` to be nonzero, so the slot is
  // set before that command is sent below.
  if (command_site_) command_site_->SetState(command_state_slots()[find_next_state], 1);
  set_find_parameters(find_, *accepted, find_dialog_options());
  last_find_text_ = find_.pattern;
  // The window is tested again because it may have been destroyed since the focus was read. The
  // search itself runs as an ordinary EditFindNext command aimed at that window.
  if (command_site_ && focused != nullptr && IsWindow(focused))
    command_site_->ProcessCommand(command_id(u"EditFindNext"), focused, 0);
  // Cleared after the command has returned, so that later uses of `find_` do not carry the flag.
  find_.flags &= ~find_parameters::new_search;
}

bool extension_t::on_goto_dialog_request(void* request, void* out) {
  // Zero is stored first, so a null request and a cancelled dialog both leave 0 in `out`.
  if (out) *static_cast<std::uint64_t*>(out) = 0;
  if (!request) return true;
  const auto& args = *static_cast<const goto_dialog_args*>(request);
  // `first` carries the address of the prompt pattern as an integer. The upper bound comes before
  // the lower one in the request, while the prompt and the dialog take the lower bound first.
  const auto* pattern = reinterpret_cast<const char16_t*>(args.first);
  const std::uint64_t upper = args.second, lower = args.third;
  const std::u16string prompt = goto_prompt(pattern, lower, upper);
  HWND focused = GetFocus();
  const auto value = run_goto_dialog(main_window(), prompt, lower, upper);
  if (!value) return true;
  if (focused != nullptr && IsWindow(focused)) SetFocus(focused);
  if (out) *static_cast<std::uint64_t*>(out) = *value;
  return true;
}

bool extension_t::on_monitor_port_request(void*, void*) {
  start_monitor_tool(main_window(), report_unopened_page());
  return true;
}

}  // namespace valdrin
