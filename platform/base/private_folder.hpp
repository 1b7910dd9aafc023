// Folders and identities of this user's session: a private temporary folder that only this user
// can enter, and the identity of the current boot.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/base/api.hpp"

TESS_API_BEGIN

namespace tess {

// "tessaline" in the user's runtime folder (see user_folders.hpp); without one, root's is
// "/var/lib/tessaline/tmp" and another user's "/tmp/tessaline-<uid>", or, when another user has
// taken that name, "tessaline-runtime" in the user's cache folder. Created 0700 when missing.
// Fails (EPERM) when the folder exists but is a symbolic link, is not a folder, belongs to
// another user or is open to others: nothing may then be put there.
std::filesystem::path private_temp_folder(std::error_code& ec);

// The folder private_temp_folder uses, neither made nor checked (for messages about it).
std::filesystem::path private_temp_folder_path();

// Makes a fresh folder "<parent>/<prefix>XXXXXX" with mode 0700 (mkdtemp).
std::filesystem::path make_private_folder(const std::filesystem::path& parent, std::string_view prefix,
                                          std::error_code& ec);

// The kernel's identity of the current boot (/proc/sys/kernel/random/boot_id), or nothing.
std::optional<std::string> boot_id();

}  // namespace tess

TESS_API_END
