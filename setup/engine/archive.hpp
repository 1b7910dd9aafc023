// The source archive: 7z extraction through libarchive behind our own rules. The archive may sit
// behind a stub (a program it is appended to): its start is found by signature and start-header
// checksum. Entries are checked before anything is written: only files and folders, names that
// stay inside the target folder, a bounded count and total size; an extraction that fails
// removes what it wrote, so it leaves the target folder as it found it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/hresult.hpp"
#include "platform/base/types.hpp"

namespace setup {

struct extraction_limits {
  std::uint64_t max_entries = 100000;
  std::uint64_t max_total_size = std::uint64_t(8) << 30;
  // Kept free on the target's file system; by default 64 MiB, and at most a 16th of a small
  // file system (a runtime folder in memory).
  std::optional<std::uint64_t> free_space_reserve;
};

// The failure of an archive whose files add up to more than the limit (ERROR_FILE_TOO_LARGE).
inline constexpr HRESULT hr_archive_too_large = HRESULT_FROM_WIN32(223);

// A byte range of a file that holds the archive, possibly after a stub.
struct archive_region {
  std::uint64_t begin = 0;
  std::optional<std::uint64_t> end;  // the file's end when not given
  // The archive starts at `begin` itself (a trailer named it): nothing is searched for, so a
  // damaged start is never taken for an archive stored further in.
  bool exact = false;
};

struct extraction_result {
  HRESULT hr = 0;
  // Relative paths of the files and folders written, in archive order (empty after a failure).
  std::vector<std::string> written;
};

// The offset of the 7z signature with a valid start header in the first 4 MiB of the region
// of an open file, or nothing.
std::optional<std::uint64_t> find_7z_start(int fd, std::uint64_t begin, std::uint64_t end);

// Extracts the archive into `folder`, which must exist. Failures: 0x8007000D for a damaged or
// hostile archive (format, checksum, names, types, sizes), hr_archive_too_large when its files
// add up to more than the limit, 0x80070070 when they do not fit in the free space (less the
// reserve), E_ABORT when `cancel` is set, the errno's HRESULT for I/O errors.
// With `wanted`, only the entries it takes are written and counted (every entry is checked).
using entry_filter = std::function<bool(std::string_view name)>;
extraction_result extract_7z_archive(const std::filesystem::path& archive,
                                     const std::filesystem::path& folder,
                                     const std::atomic<bool>* cancel = nullptr, archive_region region = {},
                                     const extraction_limits& limits = {}, const entry_filter& wanted = {});

// A file of the archive that lies in the archive's file as it is (stored, not compressed): its
// name and its bytes' region of the file.
struct stored_entry {
  std::string name;
  archive_region region;
};

// The first file directly in the archive whose name ends in `suffix`, when the archive stores it
// as it is: its data is read whole, checked against its checksum and found byte for byte at its
// place in the file. Nothing when there is none, or it is compressed or damaged.
std::optional<stored_entry> find_stored_entry(const std::filesystem::path& archive, archive_region region,
                                              std::string_view suffix);

// Whether an entry name may be extracted: relative, "/"-separated components that are neither
// empty, "." nor "..", no "\" or NUL, components of at most 255 bytes, under 260 UTF-16 units
// with a terminating zero.
bool is_safe_entry_name(std::string_view name);

}  // namespace setup
