/*
 * Builds callbacks that turn the name of an unopened page into a warning box, shown through the
 * host's ISiteUI.
 */
#include "valdrin/page_reports.hpp"

#include <string>

#include "platform/window/windows.hpp"
#include "valdrin/module.hpp"
#include "vintrop/components/activator.hpp"
#include "vintrop/sites/general/site.hpp"
#include "vorn/core/base/com/com_ptr.hpp"
#include "vorn/ui/dialogs/help_topics.hpp"

namespace valdrin {
namespace {

void show_warning(HWND owner, const std::u16string& message) {
  vorn::com::details::com_ptr<ISiteUI> ui;
  // With no host, or a host that does not answer ISiteUI, the warning is dropped silently.
  if (vorn::IActivator* a = host_activator()) a->QueryInterface(ISiteUI::iid, ui.put_void());
  if (!ui) return;
  vorn::ui::message_box_options options;
  options.icon = 3;  // warning
  ui->message_box(owner != nullptr && IsWindow(owner) ? owner : ui->main_hwnd(), message, options);
}

}  // namespace

unopened_report report_unopened_help() {
  return [](const std::u16string& page) { show_warning(nullptr, vorn::help::unopened_help_message(page)); };
}

unopened_report report_unopened_page(HWND owner) {
  // The lambda keeps the bare handle; show_warning tests it when the report runs.
  return
      [owner](const std::u16string& page) { show_warning(owner, vorn::help::unopened_page_message(page)); };
}

}  // namespace valdrin
