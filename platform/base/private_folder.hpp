// Folders and identities of this user's session: a private temporary folder that only this user
// can enter, and the identity of the current boot.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/base/api.hpp"

TESS_API_BEGIN

namespace tess {

// The folders a private temporary folder may be, most preferred first, neither made nor checked:
// "tessaline-<uid>" in the existing folder $TMP or $TMPDIR names (see temp_folder_variable),
// "tessaline" in the user's runtime folder (see user_folders.hpp), then root's
// "/var/lib/tessaline/tmp", or another user's "/tmp/tessaline-<uid>" (unless another user has
// taken that name) and "tessaline-runtime" in the user's cache folder.
std::vector<std::filesystem::path> private_temp_folder_candidates();

// The first candidate that `acceptable` takes (all when it is empty), created 0700 when missing.
// Fails (EPERM) when the folder exists but is a symbolic link, is not a folder, belongs to
// another user or is open to others: nothing may then be put there; a name another user took
// meanwhile sends on to the next candidate. Fails with ENOENT when `acceptable` takes none.
std::filesystem::path private_temp_folder(
    std::error_code& ec, const std::function<bool(const std::filesystem::path&)>& acceptable = {});

// The folder private_temp_folder uses, neither made nor checked (for messages about it).
std::filesystem::path private_temp_folder_path();

// Makes a fresh folder "<parent>/<prefix>XXXXXX" with mode 0700 (mkdtemp).
std::filesystem::path make_private_folder(const std::filesystem::path& parent, std::string_view prefix,
                                          std::error_code& ec);

// The kernel's identity of the current boot (/proc/sys/kernel/random/boot_id), or nothing.
std::optional<std::string> boot_id();

}  // namespace tess

TESS_API_END
