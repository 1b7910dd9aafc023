/*
 * Fills a table of callbacks that connect settings pages to the running shell. The lambdas capture
 * nothing, and those that need a site interface ask for it at the time of the call, so the table
 * can be built before a site is available and copied freely. File and folder choices go straight
 * to the common dialogs.
 */
#include "vintrop/settings_ui/page_host.hpp"

#include "vintrop/settings_ui/detail/page_support.hpp"
#include "vintrop/sites/general/show_message_box.hpp"
#include "vintrop/sites/general/site.hpp"
#include "vorn/core/base/com/com_ptr.hpp"
#include "vorn/ui/dialogs/file_dialog.hpp"

namespace vorn::settings {

using detail::site_interface;

page_host shell_page_host() {
  page_host host;
  host.message_box = [](HWND owner, std::u16string_view text, const vorn::ui::message_box_options& options) {
    return vintrop::sites::show_message_box(owner, text, options);
  };
  host.restart = [](std::u16string question) {
    if (auto site = site_interface<ISiteUI>()) site->restart(std::move(question), {false, true});
  };
  host.set_language = [](HWND owner, std::u16string code, bool silent) {
    auto site = site_interface<ISiteUI>();
    // Without a site the answer is true, since false would tell the page that the user declined.
    return site ? site->set_language(owner, std::move(code), silent) : true;
  };
  host.save_file = [](HWND owner, std::u16string_view types, std::u16string_view extension,
                      const GUID& client) -> std::optional<std::u16string> {
    auto chosen = vorn::ui::show_save_file_dialog(owner, types, extension, client, {});
    if (!chosen) return std::nullopt;
    return std::move(chosen->path);
  };
  host.pick_folder = [](HWND owner, std::u16string_view folder,
                        const GUID& client) -> std::optional<std::u16string> {
    // A string_view need not end in a null, but the dialog takes a plain pointer; this copy
    // supplies the terminator and must live until the dialog returns.
    const std::u16string start(folder);
    vorn::ui::file_dialog_params params;
    // Turns the open dialog into a folder picker, so the returned path is a folder.
    params.options_set = vorn::ui::FOS_PICKFOLDERS;
    params.folder = start.empty() ? nullptr : start.c_str();
    auto chosen = vorn::ui::show_open_file_dialog(owner, u"", client, params);
    if (!chosen) return std::nullopt;
    return std::move(chosen->path);
  };
  host.settings_file = [](bool exporting, HWND owner) -> ISettingsHelperSite::file_result {
    auto helper = site_interface<ISettingsHelperSite>();
    // A missing site is reported as a failed result, so callers handle it like a failed export or
    // import.
    if (!helper) return {E_FAIL, {}};
    const ISettingsHelperSite::file_request request{owner, {}};
    return exporting ? helper->export_settings(request) : helper->import_settings(request);
  };
  host.product_name = []() -> std::u16string {
    auto site = site_interface<ISiteUI>();
    return site ? site->product_name() : std::u16string();
  };
  return host;
}

}  // namespace vorn::settings
