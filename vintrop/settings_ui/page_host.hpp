// What the settings storage page and the Language page ask of the shell: message boxes, the
// restart, the language switch, file dialogs, the settings-file export and import, and the
// program's folder and name. `shell_page_host()` answers through the site provider (the main
// window); tests give their own calls.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/guid.hpp"
#include "platform/base/types.hpp"
#include "vintrop/sites/settings/settings_helper_site.hpp"
#include "vorn/ui/dialogs/message_box.hpp"

namespace vorn::settings {

struct page_host {
  // The shell's message box; a null owner means the main window. Answers the button id.
  std::function<std::int32_t(HWND owner, std::u16string_view text, const vorn::ui::message_box_options&)>
      message_box;
  // Restarts the application after the question (empty: none), later on the UI thread.
  std::function<void(std::u16string question)> restart;
  // Switches the product language; false only when the user declined.
  std::function<bool(HWND owner, std::u16string code, bool silent)> set_language;
  // The Save dialog for a settings file: the chosen path, none when cancelled.
  std::function<std::optional<std::u16string>(HWND owner, std::u16string_view types,
                                              std::u16string_view default_extension, const GUID& client)>
      save_file;
  // The folder picker starting in `folder`: the chosen folder, none when cancelled.
  std::function<std::optional<std::u16string>(HWND owner, std::u16string_view folder, const GUID& client)>
      pick_folder;
  // The main window's export (true) or import (false) of the whole configuration.
  std::function<ISettingsHelperSite::file_result(bool exporting, HWND owner)> settings_file;
  // The program's name as the user sees it.
  std::function<std::u16string()> product_name;
};

// The calls answered by the site provider's ISiteUI and ISettingsHelperSite and the common file
// dialogs; without a provider a message box answers -1 and the rest do nothing.
page_host shell_page_host();

}  // namespace vorn::settings
