// The appended package: reading its trailer, and writing a program with a package.
#include "setup/engine/payload.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/base/unique_fd.hpp"
#include "setup/engine/file_io.hpp"

namespace setup {
namespace {

std::uint64_t get_le64(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

void put_le64(unsigned char* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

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

}  // namespace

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
    if (offset <= body && size <= body - offset && offset + size == body)
      region = archive_region{offset, offset + size};
  }
  return region;
}

HRESULT write_program_with_package(const std::filesystem::path& program,
                                   const std::filesystem::path& package_folder,
                                   const std::filesystem::path& output) {
  std::vector<std::byte> bytes;
  try {
    bytes = read_whole_file(program, std::size_t(1) << 31);
  } catch (const std::exception&) {
    return hresult_from_errno(errno ? errno : EIO);
  }
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(package_folder, ec))
    if (entry.is_regular_file()) files.push_back(entry.path());
  if (ec) return hresult_from_errno(ec.value());
  std::sort(files.begin(), files.end());

  tess::unique_fd fd(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755));
  if (!fd) return hresult_from_errno(errno);
  HRESULT hr = write_all(fd.get(), bytes.data(), bytes.size()) ? S_OK : hresult_from_errno(errno);
  const std::uint64_t offset = bytes.size();
  if (hr >= 0) {
    archive* a = archive_write_new();
    archive_write_set_format_7zip(a);
    if (archive_write_open_fd(a, fd.get()) != ARCHIVE_OK) hr = E_FAIL;
    for (const auto& file : files) {
      if (hr < 0) break;
      std::vector<std::byte> data;
      try {
        data = read_whole_file(file, std::size_t(1) << 32);
      } catch (const std::exception&) {
        hr = E_FAIL;
        break;
      }
      archive_entry* e = archive_entry_new();
      archive_entry_set_pathname(e, file.filename().c_str());
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_perm(e, 0644);
      archive_entry_set_size(e, la_int64_t(data.size()));
      if (archive_write_header(a, e) != ARCHIVE_OK ||
          (!data.empty() && archive_write_data(a, data.data(), data.size()) != la_ssize_t(data.size())))
        hr = E_FAIL;
      archive_entry_free(e);
    }
    if (archive_write_close(a) != ARCHIVE_OK) hr = E_FAIL;
    archive_write_free(a);
  }
  if (hr >= 0) {
    const off_t end = ::lseek(fd.get(), 0, SEEK_END);
    unsigned char trailer[payload_trailer_size];
    std::memcpy(trailer, payload_magic, 8);
    put_le64(trailer + 8, offset);
    put_le64(trailer + 16, std::uint64_t(end) - offset);
    if (end < 0 || !write_all(fd.get(), trailer, sizeof trailer)) hr = hresult_from_errno(errno);
  }
  if (!fd.close() && hr >= 0) hr = hresult_from_errno(errno);
  if (hr < 0) ::unlink(output.c_str());
  return hr;
}

}  // namespace setup
