// The user's home, XDG base folders, temporary and runtime folders, as the base-directory rules
// define them: only absolute values count, for root only folders no other user may write, and a
// runtime folder only when it is the user's alone.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "platform/base/api.hpp"

TESS_API_BEGIN

namespace tess {

// $HOME when it is absolute, else the home folder of the user's password entry. Root takes a
// folder from the environment only when root_only_folder accepts it: root keeps its own files
// where only root writes, never in a calling user's home.
std::optional<std::filesystem::path> home_folder();

// The XDG variable when its value is absolute (and, for root, only root's), else `below_home` in
// the home folder.
std::optional<std::filesystem::path> xdg_base_folder(const char* variable, const char* below_home);

// $TMP, else $TMPDIR, when set (for root, only a folder root_only_folder accepts); nothing
// otherwise.
std::optional<std::filesystem::path> temp_folder_variable();

// $XDG_RUNTIME_DIR when it names a folder of the effective user with mode 0700 (not a link;
// for root, one root_only_folder accepts); nothing otherwise: a folder another user made or may
// enter is never used.
std::optional<std::filesystem::path> runtime_folder();

// The folder the kernel reaches at `path` when only root can change what that is: `path` is
// absolute without "." or ".." parts; it is walked one part at a time from "/" on open folders,
// following a link only where a folder of root's holds a link of root's; every folder on the way
// is root's and written by nobody else (one above may be sticky), and so is the folder itself.
// A part that is not there yet counts only below a folder nobody else writes (not a sticky
// one). The result names the same folder with no link in it; nothing when it is refused.
std::optional<std::filesystem::path> root_only_folder(const std::filesystem::path& path);

// Tests: runs after a folder named by a variable was judged for root, before the answer is
// used (where another user could make the name); an empty function removes it.
void set_root_folder_judged_hook(std::function<void(const std::filesystem::path&)> hook);

}  // namespace tess

TESS_API_END
