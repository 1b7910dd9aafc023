// A package appended to the setup program itself, so that one downloaded file installs: the
// package folder's files as a 7z archive after the program, then a trailer of 24 bytes:
// "QVXPKG01", the archive's offset and its size (little-endian 64-bit).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/base/hresult.hpp"
#include "setup/engine/archive.hpp"

namespace setup {

inline constexpr char payload_magic[8] = {'Q', 'V', 'X', 'P', 'K', 'G', '0', '1'};
inline constexpr std::size_t payload_trailer_size = 24;

// The archive region named by the file's trailer, when it has a consistent one.
std::optional<archive_region> find_appended_package(const std::filesystem::path& program);

// The size of the program at the start of the file (its ELF headers, segments, sections and
// section table), or nothing when the file is no 64-bit ELF program. A file longer than that
// carries a package, whole or damaged.
std::optional<std::uint64_t> program_image_size(const std::filesystem::path& program);

// Writes `program` followed by a 7z archive of the regular files directly in `package_folder`
// and the trailer, into `output` (mode 0755). Returns 0 or the failure.
HRESULT write_program_with_package(const std::filesystem::path& program,
                                   const std::filesystem::path& package_folder,
                                   const std::filesystem::path& output);

}  // namespace setup
