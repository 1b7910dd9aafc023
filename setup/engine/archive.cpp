// 7z extraction: signature search, libarchive over a file region, and our entry rules.
#include "setup/engine/archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <boost/crc.hpp>
#include <cerrno>
#include <cstring>

#include "platform/base/positioned_io.hpp"
#include "platform/base/unique_fd.hpp"
#include "setup/engine/detail/dir_writer.hpp"
#include "setup/engine/file_io.hpp"

namespace setup {
namespace {

// Finds a 7z archive inside a larger file, extracts it under strict entry rules, or locates one
// uncompressed file within it. Both public operations first fix the archive's byte range through
// open_region and then let libarchive read only that range through region_reader. Extraction reads
// the archive twice: check_entries judges the headers before anything is written, and
// write_entries repeats the walk and streams the data. The two passes must see the same entries in
// the same order, and a failure in the second undoes what was written.
constexpr HRESULT invalid_data = HRESULT_FROM_WIN32(13);  // 0x8007000D
constexpr HRESULT disk_full = HRESULT_FROM_WIN32(112);    // 0x80070070
// The start is looked for in the first 4 MiB of the region only, in steps of 32 KiB.
constexpr std::uint64_t search_span = 4u << 20;
constexpr std::size_t search_chunk = 32u << 10;
constexpr unsigned char signature[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
constexpr std::size_t start_header_size = 32;
// Upper bound of the space left free when the caller sets no reserve: 64 MiB.
constexpr std::uint64_t default_reserve = std::uint64_t(64) << 20;

// Assembled byte by byte, so host byte order and alignment do not matter: 78 56 34 12 gives
// 0x12345678. The top byte is widened first to keep the shift out of the sign bit of an int.
std::uint32_t le32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}

// The checksum stored at byte 8 must match the 20 bytes from byte 12, which rules out a signature
// that occurs by chance. The caller must provide all 32 bytes.
bool valid_start_header(const unsigned char* h) {
  boost::crc_32_type crc;
  crc.process_bytes(h + 12, 20);
  return crc.checksum() == le32(h + 8);
}

// libarchive's view of the region from the archive's start.
struct region_reader {
  // Borrowed: the opened file must outlive the reader.
  int fd = -1;
  // begin and end are offsets in the file, while pos counts from begin.
  std::uint64_t begin = 0, end = 0, pos = 0;
  std::vector<unsigned char> buffer = std::vector<unsigned char>(1u << 20);
  const std::atomic<bool>* cancel = nullptr;
  // Keeps the errno of a failed read, which fail_from turns into the result.
  int read_error = 0;

  static la_ssize_t read(archive*, void* self, const void** out) {
    auto& r = *static_cast<region_reader*>(self);
    if (r.cancel && r.cancel->load(std::memory_order_relaxed)) return ARCHIVE_FATAL;
    // The inner minimum stops the subtraction from wrapping if pos lies past the end. In a region
    // from 100 to 150 with pos 40, 10 bytes are left; at the end the read returns 0, which
    // libarchive takes as end of file.
    const std::uint64_t left = r.end - r.begin - std::min(r.pos, r.end - r.begin);
    const std::size_t want = std::size_t(std::min<std::uint64_t>(left, r.buffer.size()));
    ssize_t n;
    // pread leaves the descriptor's own position alone, so readers can share it. A read
    // interrupted by a signal is repeated.
    do n = ::pread(r.fd, r.buffer.data(), want, off_t(r.begin + r.pos));
    while (n < 0 && errno == EINTR);
    if (n < 0) {
      r.read_error = errno;
      return ARCHIVE_FATAL;
    }
    r.pos += std::uint64_t(n);
    *out = r.buffer.data();
    return n;
  }
  // Positions are relative to the region, so libarchive sees the archive as a file of its own. The
  // end itself is a valid target; anything outside the region is refused and pos stays unchanged.
  static la_int64_t seek(archive*, void* self, la_int64_t offset, int whence) {
    auto& r = *static_cast<region_reader*>(self);
    const std::int64_t size = std::int64_t(r.end - r.begin);
    std::int64_t to = whence == SEEK_SET   ? offset
                      : whence == SEEK_CUR ? std::int64_t(r.pos) + offset
                                           : size + offset;
    if (to < 0 || to > size) return ARCHIVE_FATAL;
    r.pos = std::uint64_t(to);
    return to;
  }
  static la_int64_t skip(archive*, void* self, la_int64_t request) {
    auto& r = *static_cast<region_reader*>(self);
    const std::uint64_t left = r.end - r.begin - std::min(r.pos, r.end - r.begin);
    // Skips no further than the region's end and treats a negative request as 0; the return value
    // tells libarchive how far it really went.
    const std::uint64_t n = std::min<std::uint64_t>(left, request < 0 ? 0 : std::uint64_t(request));
    r.pos += n;
    return la_int64_t(n);
  }
};

// Owns the libarchive reader and frees it on every way out. It is passed by reference, since a
// copy would free it a second time.
struct archive_handle {
  archive* a = archive_read_new();
  ~archive_handle() { archive_read_free(a); }
};

// Opens the region as a 7z archive (no other formats, no outer filters).
bool open_archive(archive_handle& h, region_reader& r) {
  archive_read_support_format_7zip(h.a);
  archive_read_set_read_callback(h.a, &region_reader::read);
  archive_read_set_seek_callback(h.a, &region_reader::seek);
  archive_read_set_skip_callback(h.a, &region_reader::skip);
  // libarchive keeps this address, so the reader must outlive the handle; the callers declare it
  // first.
  archive_read_set_callback_data(h.a, &r);
  return archive_read_open1(h.a) == ARCHIVE_OK;
}

// Counts from the lead bytes: continuation bytes add nothing, and a four-byte character counts 2
// for its surrogate pair.
std::size_t utf16_units(std::string_view utf8) {
  std::size_t units = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) == 0x80) continue;
    units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

struct entry_info {
  std::string name;
  bool directory = false;
  std::uint64_t size = 0;
};

// Normalises and checks one header; nothing when the entry may not be extracted.
std::optional<entry_info> check_entry(archive_entry* e) {
  const char* raw = archive_entry_pathname_utf8(e);
  if (!raw) raw = archive_entry_pathname(e);
  if (!raw) return std::nullopt;
  entry_info info;
  info.name = raw;
  const mode_t type = archive_entry_filetype(e);
  // Links are refused whatever their type says, since they could lead a later entry out of the
  // folder.
  if (archive_entry_hardlink(e) || archive_entry_symlink(e)) return std::nullopt;
  if (type == AE_IFDIR) {
    info.directory = true;
    // "bin/" becomes "bin"; the name check would otherwise reject the empty part after the slash.
    if (info.name.size() > 1 && info.name.back() == '/') info.name.pop_back();
  } else if (type != AE_IFREG) {
    return std::nullopt;
  }
  if (!is_safe_entry_name(info.name)) return std::nullopt;
  if (!info.directory) {
    // The limits and the comparison between the passes depend on the size, so a file that does not
    // state one is refused. A folder keeps 0.
    if (!archive_entry_size_is_set(e) || archive_entry_size(e) < 0) return std::nullopt;
    info.size = std::uint64_t(archive_entry_size(e));
  }
  return info;
}

HRESULT fail_from(region_reader& r) {
  // Cancelling is asked about first, because the read callback reports it to libarchive as an
  // ordinary fatal error.
  if (r.cancel && r.cancel->load()) return E_ABORT;
  if (r.read_error) return hresult_from_errno(r.read_error);
  return invalid_data;
}

// The bytes the folder's file system may take, the reserve kept; nothing when unknown.
std::optional<std::uint64_t> free_room(const std::filesystem::path& folder, const extraction_limits& limits) {
  struct statvfs vfs;
  if (::statvfs(folder.c_str(), &vfs) != 0) return std::nullopt;
  const std::uint64_t free_bytes = std::uint64_t(vfs.f_bavail) * vfs.f_frsize;
  // The default reserve is a sixteenth of the file system, at most 64 MiB: 512 MiB keeps 32 MiB
  // free, 10 GiB keeps 64 MiB.
  const std::uint64_t reserve = limits.free_space_reserve.value_or(
      std::min(default_reserve, std::uint64_t(vfs.f_blocks) * vfs.f_frsize / 16));
  return free_bytes > reserve ? free_bytes - reserve : 0;
}

// Pass 1: every header is checked before anything is written.
HRESULT check_entries(region_reader r, const std::atomic<bool>* cancel, const extraction_limits& limits,
                      std::optional<std::uint64_t> room, const entry_filter& wanted,
                      std::vector<entry_info>& entries) {
  r.cancel = cancel;
  archive_handle h;
  if (!open_archive(h, r)) return fail_from(r);
  std::uint64_t total = 0;
  archive_entry* e;
  int rc;
  while ((rc = archive_read_next_header(h.a, &e)) == ARCHIVE_OK) {
    auto info = check_entry(e);
    // Entries the filter does not want are checked too, so one bad name refuses the whole archive.
    if (!info || entries.size() >= limits.max_entries) return invalid_data;
    if (wanted && !wanted(info->name)) continue;
    // Only wanted entries count towards the size and the free space. With an unknown room the disk
    // test is left out.
    total += info->size;
    if (total > limits.max_total_size) return hr_archive_too_large;
    if (room && total > *room) return disk_full;
    entries.push_back(std::move(*info));
  }
  // Only a proper end of archive is success; any other code, a warning included, fails.
  return rc == ARCHIVE_EOF ? 0 : fail_from(r);
}

// Streams the data of the entry just read into its file or makes its folder.
HRESULT write_entry(archive_handle& h, region_reader& r, archive_entry* e, const entry_info& info,
                    const std::atomic<bool>* cancel, detail::dir_writer& out) {
  if (info.directory) return out.make_folder(info.name);
  // One execute bit, for owner, group or others, is enough.
  const bool executable = (archive_entry_perm(e) & 0111) != 0;
  const std::optional<std::int64_t> mtime =
      archive_entry_mtime_is_set(e) ? std::optional<std::int64_t>(archive_entry_mtime(e)) : std::nullopt;
  return out.write_file(info.name, info.size, executable, mtime, [&](auto sink) -> HRESULT {
    const void* block;
    size_t size;
    la_int64_t offset;
    int rc;
    // Each block brings its own offset, which is handed on to the sink. Cancelling is noticed
    // between blocks, and a failed write ends the stream with its own code.
    while ((rc = archive_read_data_block(h.a, &block, &size, &offset)) == ARCHIVE_OK) {
      if (cancel && cancel->load()) return E_ABORT;
      if (HRESULT w = sink(block, size, std::uint64_t(offset)); w < 0) return w;
    }
    return rc == ARCHIVE_EOF ? 0 : fail_from(r);
  });
}

// Pass 2: streams each checked entry into place; `written` lists what was made.
HRESULT write_entries(region_reader r, const std::atomic<bool>* cancel,
                      const std::vector<entry_info>& entries, const entry_filter& wanted,
                      detail::dir_writer& out, std::vector<std::string>& written) {
  r.cancel = cancel;
  archive_handle h;
  if (!open_archive(h, r)) return fail_from(r);
  // Ends with the last wanted entry; headers behind it are not read again.
  for (std::size_t next = 0; next < entries.size();) {
    archive_entry* e;
    if (archive_read_next_header(h.a, &e) != ARCHIVE_OK) return fail_from(r);
    if (cancel && cancel->load()) return E_ABORT;
    const auto checked = check_entry(e);  // the same archive read again: the same headers
    // Skips what pass 1 skipped without moving next, so the filter must give the same answer for
    // the same name both times.
    if (checked && wanted && !wanted(checked->name)) continue;
    const entry_info& info = entries[next++];
    // A different name or size means the file changed between the passes, and the limits checked
    // before would no longer hold.
    if (!checked || checked->name != info.name || checked->size != info.size) return invalid_data;
    if (HRESULT hr = write_entry(h, r, e, info, cancel, out); hr < 0) return hr;
    written.push_back(info.name);
  }
  return 0;
}

}  // namespace

bool is_safe_entry_name(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
  // At most 258 units pass: 259 and the terminating zero make 260, which is refused.
  if (utf16_units(name) + 1 >= 260) return false;  // counted with its terminating zero
  std::size_t start = 0;
  for (;;) {
    const auto slash = name.find('/', start);
    const auto part =
        name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // Refuses "a//b", "a/", "./a" and "../a", so a name cannot climb out of the folder. Each part
    // may have up to 255 bytes.
    if (part.empty() || part == "." || part == ".." || part.size() > 255) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::optional<std::uint64_t> find_7z_start(int fd, std::uint64_t begin, std::uint64_t end) {
  const std::uint64_t limit = std::min(end, begin + search_span);
  // The extra 32 bytes let a header that begins at the end of one step be read whole.
  std::vector<unsigned char> chunk(search_chunk + start_header_size);
  for (std::uint64_t at = begin; at < limit; at += search_chunk) {
    const std::size_t want = std::size_t(std::min<std::uint64_t>(chunk.size(), end - at));
    if (want < start_header_size) break;
    if (!tess::read_fully_at(fd, chunk.data(), want, at)) return std::nullopt;
    // Only places with a full header behind them are tried: 40 bytes give 9 places, and a full
    // chunk gives exactly one step, so no place is tried twice.
    const std::size_t scan = std::min<std::size_t>(want - start_header_size + 1, search_chunk);
    for (std::size_t i = 0; i < scan; ++i) {
      if (at + i >= limit) break;
      if (chunk[i] == signature[0] && std::memcmp(&chunk[i], signature, 6) == 0 &&
          valid_start_header(&chunk[i]))
        return at + i;
    }
  }
  return std::nullopt;
}

namespace {

// The archive's file, open, and the byte range of its archive.
struct opened_archive {
  tess::unique_fd fd;
  std::uint64_t start = 0, end = 0;
  HRESULT hr = 0;
};

opened_archive open_region(const std::filesystem::path& path, archive_region region) {
  opened_archive opened;
  opened.fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (!opened.fd || ::fstat(opened.fd.get(), &st) != 0) {
    opened.hr = hresult_from_errno(errno);
    return opened;
  }
  const std::uint64_t file_end = std::uint64_t(st.st_size);
  // A region that reaches past the file is cut to the file's size.
  opened.end = std::min(region.end.value_or(file_end), file_end);
  // An exact region leaves just 32 bytes to search, so the only place tried is its beginning.
  const auto start = region.exact ? find_7z_start(opened.fd.get(), region.begin,
                                                  std::min(opened.end, region.begin + start_header_size))
                                  : find_7z_start(opened.fd.get(), region.begin, opened.end);
  if (!start) opened.hr = invalid_data;
  opened.start = start.value_or(0);
  return opened;
}

}  // namespace

extraction_result extract_7z_archive(const std::filesystem::path& path, const std::filesystem::path& folder,
                                     const std::atomic<bool>* cancel, archive_region region,
                                     const extraction_limits& limits, const entry_filter& wanted) {
  extraction_result result;
  const opened_archive opened = open_region(path, region);
  if (opened.hr < 0) {
    result.hr = opened.hr;
    return result;
  }
  // opened keeps the descriptor for the whole function; both passes only borrow it.
  const int fd = opened.fd.get();
  const std::uint64_t start = opened.start, end = opened.end;

  std::vector<entry_info> entries;
  if (HRESULT hr =
          check_entries({fd, start, end, 0}, cancel, limits, free_room(folder, limits), wanted, entries);
      hr < 0) {
    result.hr = hr;
    return result;
  }
  // The target is opened only after pass 1 has accepted the archive, so a refused one leaves the
  // folder untouched.
  detail::dir_writer out;
  HRESULT hr = out.open(folder);
  if (hr < 0) {
    result.hr = hr;
    return result;
  }
  hr = write_entries({fd, start, end, 0}, cancel, entries, wanted, out, result.written);
  if (hr < 0) {
    // The files go and the list is emptied with them, so a failed result names nothing as written.
    out.undo();
    result.written.clear();
  }
  result.hr = hr;
  return result;
}

std::optional<stored_entry> find_stored_entry(const std::filesystem::path& path, archive_region region,
                                              std::string_view suffix) {
  const opened_archive opened = open_region(path, region);
  if (opened.hr < 0) return std::nullopt;
  region_reader r{opened.fd.get(), opened.start, opened.end, 0};
  archive_handle h;
  if (!open_archive(h, r)) return std::nullopt;
  // A stored archive keeps its files' bytes one after the other behind its start header.
  std::uint64_t at = opened.start + start_header_size;
  archive_entry* e;
  while (archive_read_next_header(h.a, &e) == ARCHIVE_OK) {
    const auto info = check_entry(e);
    if (!info) return std::nullopt;
    if (info->directory) continue;
    // Only a file at the top level can match. A file in a folder is passed over even with the
    // right suffix, but its bytes still count.
    if (info->name.find('/') != std::string::npos || !info->name.ends_with(suffix)) {
      at += info->size;
      continue;
    }
    if (at + info->size > opened.end) return std::nullopt;
    // Read through the archive (which checks the checksum at its end) and compared with the
    // file's bytes at the place.
    std::vector<unsigned char> here;
    const void* block;
    size_t size;
    la_int64_t offset;
    int rc;
    while ((rc = archive_read_data_block(h.a, &block, &size, &offset)) == ARCHIVE_OK) {
      // A block outside the stated size would be compared with bytes of another entry.
      if (offset < 0 || std::uint64_t(offset) + size > info->size) return std::nullopt;
      here.resize(size);
      // If the data were compressed or lay elsewhere, the bytes would differ and no place is
      // returned.
      if (!tess::read_fully_at(opened.fd.get(), here.data(), size, at + std::uint64_t(offset)) ||
          std::memcmp(here.data(), block, size) != 0)
        return std::nullopt;
    }
    if (rc != ARCHIVE_EOF) return std::nullopt;
    // Marked exact, so an archive opened from this region must begin at its first byte.
    return stored_entry{info->name, archive_region{at, at + info->size, true}};
  }
  return std::nullopt;
}

}  // namespace setup
