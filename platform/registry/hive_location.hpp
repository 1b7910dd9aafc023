// Where the registry hives live: HKEY_CURRENT_USER in "tessaline/registry/user.hive" of the user's
// configuration folder (user_folders.hpp: root never takes a calling user's) or where the process
// set it, HKEY_LOCAL_MACHINE in
// "<machine root>/registry/machine.hive". The machine root is what set_machine_root gave, else
// "$TESSALINE_MACHINE_ROOT" (for root only a folder that tess::root_only_folder accepts, as it
// names it), else "/var/lib/tessaline".
#pragma once

#include <filesystem>

#include "platform/base/api.hpp"

TESS_API_BEGIN

namespace tess::registry {

void set_machine_root(const std::filesystem::path& folder);
// Keeps HKEY_CURRENT_USER of this process in "user.hive" of `folder` instead (a portable run keeps
// it beside its settings); an empty path returns it to the configuration folder.
void set_user_hive_folder(const std::filesystem::path& folder);
// Empty when the user has no home folder.
std::filesystem::path user_hive_path();
std::filesystem::path machine_hive_path();

}  // namespace tess::registry

TESS_API_END
