// The appended package: reading its trailer, and writing a program with a package.
#include "setup/engine/payload.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/base/environment.hpp"
#include "platform/base/unique_fd.hpp"
#include "setup/engine/file_io.hpp"

namespace setup {
namespace {

// Assembles the number from the highest byte down, so the result does not depend on the host's
// byte order: bytes 18 01 followed by six zeros give 0x118, which is 280.
std::uint64_t get_le64(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

void put_le64(unsigned char* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Loops because write may take only part of the data. On false the callers turn errno into their
// HRESULT at once, so nothing that may change errno belongs between the two.
bool write_all(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= std::size_t(n);
  }
  return true;
}

// Hands the file's bytes to `sink` piece by piece; the first failure ends the copy.
template <class Sink>
HRESULT copy_into(const std::filesystem::path& file, Sink sink) {
  const tess::unique_fd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return hresult_from_errno(errno);
  // One buffer of 1 MiB (1,048,576 bytes) serves the whole copy, so memory use does not grow with
  // the file and the sink sees pieces of at most that size.
  std::vector<char> buffer(std::size_t(1) << 20);
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return hresult_from_errno(errno);
    if (n == 0) return S_OK;
    if (const HRESULT hr = sink(buffer.data(), std::size_t(n)); hr < 0) return hr;
  }
}

}  // namespace

// Reads only the last 24 bytes of the file. A file that cannot be opened, is shorter than the
// trailer, lacks the magic or has numbers that do not fit gives nothing, so callers cannot tell
// these cases apart.
std::optional<archive_region> find_appended_package(const std::filesystem::path& program) {
  const tess::unique_fd fd(::open(program.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  struct stat st;
  unsigned char trailer[payload_trailer_size];
  std::optional<archive_region> region;
  if (::fstat(fd.get(), &st) == 0 && std::uint64_t(st.st_size) >= payload_trailer_size &&
      ::pread(fd.get(), trailer, sizeof trailer, st.st_size - off_t(sizeof trailer)) ==
          ssize_t(sizeof trailer) &&
      std::memcmp(trailer, payload_magic, 8) == 0) {
    const std::uint64_t offset = get_le64(trailer + 8), size = get_le64(trailer + 16);
    const std::uint64_t body = std::uint64_t(st.st_size) - payload_trailer_size;
    // The order of the tests keeps the unsigned arithmetic from wrapping: `body - offset` is
    // formed only once offset is known to be no larger, and the sum only once size fits. The
    // archive must end exactly where the trailer begins: in a file of 1000 bytes body is 976, so
    // offset 800 needs size 176.
    if (offset <= body && size <= body - offset && offset + size == body)
      region = archive_region{offset, offset + size, true};
  }
  return region;
}

// The headers hold no total size, so the result is the furthest end of everything they place in
// the file. Any table entry that cannot be read in full gives nothing rather than a size that is
// too small.
std::optional<std::uint64_t> program_image_size(const std::filesystem::path& program) {
  const tess::unique_fd fd(::open(program.c_str(), O_RDONLY | O_CLOEXEC));
  Elf64_Ehdr header;
  // Both tables are read below in steps of the struct sizes, so the entry sizes in the header must
  // equal them. The section entry size counts only when there are sections, as a program may come
  // without a section table.
  if (!fd || ::pread(fd.get(), &header, sizeof header, 0) != ssize_t(sizeof header) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_phentsize != sizeof(Elf64_Phdr) ||
      (header.e_shnum && header.e_shentsize != sizeof(Elf64_Shdr)))
    return std::nullopt;
  // Starts with the ELF header and the program header table: with e_phoff 64 and 13 entries of 56
  // bytes this is 64 + 728 = 792.
  std::uint64_t end =
      std::max<std::uint64_t>(sizeof header, header.e_phoff + header.e_phnum * sizeof(Elf64_Phdr));
  end = std::max<std::uint64_t>(end, header.e_shoff + header.e_shnum * sizeof(Elf64_Shdr));
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    if (::pread(fd.get(), &segment, sizeof segment, off_t(header.e_phoff + i * sizeof segment)) !=
        ssize_t(sizeof segment))
      return std::nullopt;
    // Uses p_filesz and not p_memsz, because the zero-filled tail of a segment exists only in
    // memory.
    end = std::max<std::uint64_t>(end, segment.p_offset + segment.p_filesz);
  }
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr section;
    if (::pread(fd.get(), &section, sizeof section, off_t(header.e_shoff + i * sizeof section)) !=
        ssize_t(sizeof section))
      return std::nullopt;
    // A SHT_NOBITS section such as .bss has a size but no bytes in the file; counting it could put
    // the end beyond the real one.
    if (section.sh_type != SHT_NOBITS)
      end = std::max<std::uint64_t>(end, section.sh_offset + section.sh_size);
  }
  return end;
}

// Works in three steps on one descriptor: the program, the archive, the trailer. `hr` carries a
// failure along, later steps are skipped once it is negative, and the clean-up at the end runs in
// either case.
HRESULT write_program_with_package(const std::filesystem::path& program,
                                   const std::filesystem::path& package_folder,
                                   const std::filesystem::path& output) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // Only the top level is listed; sub-folders are passed over without a failure. A folder that
  // cannot be opened yields no entries and sets `ec`, which is tested after the loop.
  for (const auto& entry : std::filesystem::directory_iterator(package_folder, ec))
    if (entry.is_regular_file()) files.push_back(entry.path());
  if (ec) return hresult_from_errno(ec.value());
  // Directory order is unspecified; sorting gives the same files the same order in the archive on
  // each run.
  std::sort(files.begin(), files.end());

  // An existing output is truncated here, so a later failure, which unlinks the file, leaves
  // neither the old content nor the new.
  tess::unique_fd fd(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755));
  if (!fd) return hresult_from_errno(errno);
  HRESULT hr = copy_into(program, [&](const void* data, std::size_t size) {
    return write_all(fd.get(), data, size) ? S_OK : hresult_from_errno(errno);
  });
  // The position after the program is where the archive begins, and goes into the trailer as its
  // offset.
  const off_t program_end = ::lseek(fd.get(), 0, SEEK_END);
  if (hr >= 0 && program_end < 0) hr = hresult_from_errno(errno);
  const std::uint64_t offset = std::uint64_t(program_end);
  if (hr >= 0) {
    archive* a = archive_write_new();
    archive_write_set_format_7zip(a);
    // The package's archive is compressed already: its files are stored as they are, which
    // keeps packing and unpacking at the speed of a copy.
    if (archive_write_set_format_option(a, "7zip", "compression", "store") != ARCHIVE_OK ||
        archive_write_open_fd(a, fd.get()) != ARCHIVE_OK)
      hr = E_FAIL;
    for (const auto& file : files) {
      if (hr < 0) break;
      struct stat st;
      if (::stat(file.c_str(), &st) != 0) {
        hr = hresult_from_errno(errno);
        break;
      }
      archive_entry* e = archive_entry_new();
      // Just the file name is stored, so the archive is flat and unpacks directly into the target
      // folder.
      archive_entry_set_pathname(e, file.filename().c_str());
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_perm(e, 0644);
      // The size is fixed by the header, before the data. If the file grows after the stat,
      // libarchive takes no more than this many bytes, and the short count makes the sink below
      // fail.
      archive_entry_set_size(e, la_int64_t(st.st_size));
      if (archive_write_header(a, e) != ARCHIVE_OK) hr = E_FAIL;
      archive_entry_free(e);
      if (hr >= 0)
        hr = copy_into(file, [&](const void* data, std::size_t size) {
          return archive_write_data(a, data, size) == la_ssize_t(size) ? S_OK : E_FAIL;
        });
    }
    // Closing writes out the archive's remaining parts, so success is known only now. It leaves
    // the descriptor open, and the trailer follows through the same one.
    if (archive_write_close(a) != ARCHIVE_OK) hr = E_FAIL;
    archive_write_free(a);
  }
  if (hr >= 0) {
    const off_t end = ::lseek(fd.get(), 0, SEEK_END);
    unsigned char trailer[payload_trailer_size];
    // For a program of 5000 bytes and an archive of 3000, the trailer holds offset 5000 and size
    // 3000 and the file ends at 8024; find_appended_package then computes body 8000, equal to 5000
    // + 3000.
    std::memcpy(trailer, payload_magic, 8);
    put_le64(trailer + 8, offset);
    put_le64(trailer + 16, std::uint64_t(end) - offset);
    if (end < 0 || !write_all(fd.get(), trailer, sizeof trailer)) hr = hresult_from_errno(errno);
  }
  // A delayed write error may surface only at close, so it counts as a failure too, but does not
  // replace an earlier one.
  if (!fd.close() && hr >= 0) hr = hresult_from_errno(errno);
  if (hr < 0) ::unlink(output.c_str());
  return hr;
}

extraction_result unpack_appended_package(const std::filesystem::path& program, archive_region region,
                                          const std::filesystem::path& folder,
                                          std::optional<stored_entry>& kept) {
  // `kept` is set before the extraction because the filter refers to it and compares each entry's
  // name with it. Without such an entry the filter stays empty.
  kept = find_stored_entry(program, region, ".7z");
  entry_filter all_but_kept;
  if (kept) all_but_kept = [&](std::string_view name) { return name != kept->name; };
  return extract_7z_archive(program, folder, nullptr, region, {}, all_but_kept);
}

// The name comes last so that it may contain spaces. A region without an end is written with end
// 0, which inherited_kept_archive refuses whenever begin is above 0.
std::string kept_archive_text(int fd, const stored_entry& kept) {
  return std::to_string(fd) + ' ' + std::to_string(kept.region.begin) + ' ' +
         std::to_string(kept.region.end.value_or(0)) + ' ' + kept.name;
}

std::optional<kept_archive> inherited_kept_archive() {
  const auto text = tess::get_environment_variable(kept_archive_variable);
  if (!text) return std::nullopt;
  int fd = -1;
  unsigned long long begin = 0, end = 0;
  int name_at = 0;
  // %n stores the characters read so far and is not counted in sscanf's result, hence 3. For "7
  // 5032 7900 a.7z" name_at becomes 12, where the name starts. Descriptors below 3 are the
  // standard streams and are refused.
  if (std::sscanf(text->c_str(), "%d %llu %llu %n", &fd, &begin, &end, &name_at) != 3 || name_at == 0 ||
      fd < 3 || begin > end)
    return std::nullopt;
  const std::string name = text->substr(std::size_t(name_at));
  struct stat st;
  // The name must be a plain file name, and the descriptor must be open on a regular file that
  // reaches at least to `end`.
  if (name.empty() || name.find('/') != std::string::npos || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      end > std::uint64_t(st.st_size))
    return std::nullopt;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  // The path works only in this process and while the descriptor stays open, so nothing may close
  // it before the archive has been read. It reaches the file even after its name was removed.
  return kept_archive{"/proc/self/fd/" + std::to_string(fd),
                      stored_entry{name, archive_region{begin, end, true}}};
}

HRESULT copy_file_region(const std::filesystem::path& from, archive_region region,
                         const std::filesystem::path& to) {
  const tess::unique_fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return hresult_from_errno(errno);
  // O_EXCL fails on an existing file, and that return comes before the unlink below, so a failed
  // copy removes only a file that this call made.
  tess::unique_fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!out) return hresult_from_errno(errno);
  // Without an end the copy runs to the end of the file, where a read of 0 bytes is the normal
  // finish; with an end the same read is a failure.
  const std::uint64_t end = region.end.value_or(UINT64_MAX);
  std::vector<char> buffer(std::size_t(1) << 20);
  HRESULT hr = S_OK;
  // Region 5032 to 7900 copies 2868 bytes in one piece if the read is not short; `at` advances by
  // what was really read.
  for (std::uint64_t at = region.begin; at < end && hr >= 0;) {
    const ssize_t n = ::pread(in.get(), buffer.data(),
                              std::size_t(std::min<std::uint64_t>(buffer.size(), end - at)), off_t(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) hr = hresult_from_errno(errno);
    if (n == 0 && region.end) hr = HRESULT_FROM_WIN32(38);  // ERROR_HANDLE_EOF: the file was cut short
    if (n <= 0) break;
    if (!write_all(out.get(), buffer.data(), std::size_t(n))) hr = hresult_from_errno(errno);
    at += std::uint64_t(n);
  }
  if (!out.close() && hr >= 0) hr = hresult_from_errno(errno);
  if (hr < 0) ::unlink(to.c_str());
  return hr;
}

}  // namespace setup
