// A package appended to the setup program itself, so that one downloaded file installs: the
// package folder's files as a 7z archive after the program, then a trailer of 24 bytes:
// "QVXPKG01", the archive's offset and its size (little-endian 64-bit).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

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

// Unpacks the package appended to `program` into `folder`: all its files but the package's own
// archive ("*.7z") when the package stores that as it is; that one stays in the program, read
// from there, and `kept` names it with its bytes' region.
extraction_result unpack_appended_package(const std::filesystem::path& program, archive_region region,
                                          const std::filesystem::path& folder,
                                          std::optional<stored_entry>& kept);

// The hand-over of an archive that stays in the program: "<descriptor> <begin> <end> <name>",
// the descriptor open on the program and inherited by the working copy.
inline constexpr const char* kept_archive_variable = "QVX-ONDRELLE3-KEPT_ARCHIVE";
std::string kept_archive_text(int fd, const stored_entry& kept);

// In the working copy: the archive the hand-over names, as a path of its inherited descriptor
// (which the processes this one starts do not get), or nothing.
struct kept_archive {
  std::filesystem::path file;
  stored_entry entry;
};
std::optional<kept_archive> inherited_kept_archive();

// Copies the bytes of `region` of the file `from` into the new file `to` (made exclusively, never
// through a link, mode 0644); a failed copy leaves no file.
HRESULT copy_file_region(const std::filesystem::path& from, archive_region region,
                         const std::filesystem::path& to);

// Writes `program` followed by a 7z archive of the regular files directly in `package_folder`
// and the trailer, into `output` (mode 0755). Returns 0 or the failure.
HRESULT write_program_with_package(const std::filesystem::path& program,
                                   const std::filesystem::path& package_folder,
                                   const std::filesystem::path& output);

}  // namespace setup
