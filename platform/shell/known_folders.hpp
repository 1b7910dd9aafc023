// The user's and the machine's well-known folders (SHGetFolderPathW's role): the XDG base
// folders, the desktop of "user-dirs.dirs", the menu-entry folders, and the administrator test.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

namespace tess {

enum class known_folder {
  data_home,            // $XDG_DATA_HOME, else ~/.local/share
  config_home,          // $XDG_CONFIG_HOME, else ~/.config
  state_home,           // $XDG_STATE_HOME, else ~/.local/state
  cache_home,           // $XDG_CACHE_HOME, else ~/.cache
  runtime,              // $XDG_RUNTIME_DIR when it is the user's alone (0700); else none
  desktop,              // XDG_DESKTOP_DIR of user-dirs.dirs, else ~/Desktop if it exists; none for root
  applications,         // <data_home>/applications
  common_applications,  // /usr/local/share/applications
  program_files,        // /opt
};

// The folder, without a trailing separator; nothing when the folder is not known. Only
// absolute values of the XDG variables and of $HOME count, as the base-directory rules say;
// without an absolute $HOME the home folder is the user's password entry's.
std::optional<std::filesystem::path> known_folder_path(known_folder which);

}  // namespace tess

// True when the effective user is root (the shell's administrator test).
BOOL IsUserAnAdmin() noexcept;

TESS_API_END
