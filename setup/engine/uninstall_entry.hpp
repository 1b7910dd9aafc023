// The product's Uninstall entry: how the system's list of installed programs finds, changes and
// removes it, and the setup properties a later run reads back (install folder, start-menu
// folder, version). Written and removed under the run's journal.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/hresult.hpp"
#include "platform/registry/registry.hpp"
#include "setup/engine/install_journal.hpp"

namespace setup {

class package;

// "Software\Microsoft\Windows\CurrentVersion\Uninstall\<AppID>".
std::u16string uninstall_key_path(std::u16string_view app_id);
// HKLM for a per-machine run, else HKCU.
HKEY uninstall_root(const package& pkg);

// Writes every value of the entry (nothing for a portable run); its command lines start with the
// path of the installed setup as uninstall_command_arguments reads it back. The key as it was is journalled
// first. A key that cannot be made fails with its error.
HRESULT publish_uninstall_entry(package& pkg, install_journal& journal);

// The arguments of one of an entry's command lines: the first by the program-name rule, except
// in the older form, a quoted first word with escaped quotes, which follows the escape rules.
std::vector<std::u16string> uninstall_command_arguments(std::u16string_view command);

// The entry's values as "name" and text: strings as they are, DWORDs in decimal, QWORDs as
// 0x and 16 hex digits; sorted by name. Empty when there is no entry.
std::vector<std::pair<std::string, std::string>> read_uninstall_entry(HKEY root, std::u16string_view app_id);

}  // namespace setup
