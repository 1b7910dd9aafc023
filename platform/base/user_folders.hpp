// The user's home, XDG base folders and runtime folder, as the base-directory rules define them:
// only absolute values count, and a runtime folder only when it is the user's alone.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/base/api.hpp"

TESS_API_BEGIN

namespace tess {

// $HOME when it is absolute, else the home folder of the user's password entry. Root takes a
// folder from the environment only when no other user may write it or any folder above it: root
// keeps its own files where only root writes, never in a calling user's home.
std::optional<std::filesystem::path> home_folder();

// The XDG variable when its value is absolute (and, for root, only root's), else `below_home` in
// the home folder.
std::optional<std::filesystem::path> xdg_base_folder(const char* variable, const char* below_home);

// $XDG_RUNTIME_DIR when it names a folder of the effective user with mode 0700 (not a link);
// nothing otherwise: a folder another user made or may enter is never used.
std::optional<std::filesystem::path> runtime_folder();

}  // namespace tess

TESS_API_END
