// File helpers of the installer: HRESULTs of system errors and whole-file reads with a cap.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <vector>

#include "platform/base/hresult.hpp"

namespace setup {

// The HRESULT the installer reports for an errno value (ENOENT → 0x80070002, ENOTDIR →
// 0x80070003, EEXIST → 0x800700B7, EACCES/EPERM → 0x80070005, ETXTBSY → 0x80070020, ENOSPC →
// 0x80070070; others through their Win32 error).
HRESULT hresult_from_errno(int err) noexcept;

// Gives the open file `fd` (named `file`) `mode`. A file system that keeps no modes (FAT)
// refusing it is no failure where the file's folder is this user's alone, as for `cp`.
HRESULT set_file_mode(int fd, mode_t mode, const std::filesystem::path& file) noexcept;

// The bytes of `file`; throws hresult_error with the read error, or E_INVALIDARG when the file
// holds more than `cap` bytes.
std::vector<std::byte> read_whole_file(const std::filesystem::path& file, std::size_t cap);

}  // namespace setup
