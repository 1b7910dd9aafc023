// Descriptor-based writing below a root folder.
#include "setup/engine/detail/dir_writer.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "setup/engine/file_io.hpp"

namespace setup::detail {
namespace {

constexpr HRESULT invalid_data = HRESULT_FROM_WIN32(13);

struct fd_guard {
  int fd = -1;
  ~fd_guard() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

dir_writer::~dir_writer() {
  if (root_ >= 0) ::close(root_);
}

HRESULT dir_writer::open(const std::filesystem::path& root) {
  root_ = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return root_ < 0 ? hresult_from_errno(errno) : S_OK;
}

int dir_writer::open_folder(std::string_view relative, bool create, HRESULT& hr) {
  int current = ::dup(root_);
  if (current < 0) {
    hr = hresult_from_errno(errno);
    return -1;
  }
  std::size_t start = 0;
  while (start < relative.size()) {
    const auto slash = relative.find('/', start);
    const std::size_t stop = slash == std::string_view::npos ? relative.size() : slash;
    const std::string part(relative.substr(start, stop - start));
    if (create) {
      if (::mkdirat(current, part.c_str(), 0755) == 0) {
        made_.emplace_back(std::string(relative.substr(0, stop)), true);
      } else if (errno != EEXIST) {
        hr = hresult_from_errno(errno);
        ::close(current);
        return -1;
      }
    }
    const int next = ::openat(current, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int err = errno;
    ::close(current);
    if (next < 0) {
      hr = err == ELOOP || err == ENOTDIR ? invalid_data : hresult_from_errno(err);
      return -1;
    }
    current = next;
    start = stop + 1;
  }
  return current;
}

HRESULT dir_writer::make_folder(std::string_view relative) {
  HRESULT hr = S_OK;
  const int fd = open_folder(relative, true, hr);
  if (fd < 0) return hr;
  ::close(fd);
  return S_OK;
}

HRESULT dir_writer::write_file(std::string_view relative, std::uint64_t size, bool executable,
                               std::optional<std::int64_t> mtime,
                               const std::function<HRESULT(const sink&)>& produce) {
  const auto slash = relative.rfind('/');
  const std::string_view parent =
      slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
  const std::string name(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
  HRESULT hr = S_OK;
  fd_guard dir{open_folder(parent, true, hr)};
  if (dir.fd < 0) return hr;
  const std::string temp = ".tess-part-" + std::to_string(::getpid()) + "-" + name.substr(0, 200);
  fd_guard file{::openat(dir.fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (file.fd < 0) return hresult_from_errno(errno);
  std::uint64_t written = 0;
  hr = produce([&](const void* data, std::size_t n, std::uint64_t offset) -> HRESULT {
    if (offset > size || n > size - offset) return invalid_data;
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
      const ssize_t w = ::pwrite(file.fd, p, n, off_t(offset));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return hresult_from_errno(errno);
      p += w;
      n -= std::size_t(w);
      offset += std::uint64_t(w);
      written = std::max(written, offset);
    }
    return S_OK;
  });
  if (hr >= 0 && written != size) {
    // Sparse gaps are not part of 7z; a short entry is damaged.
    hr = invalid_data;
  }
  if (hr >= 0 && ::fchmod(file.fd, executable ? 0755 : 0644) != 0) hr = hresult_from_errno(errno);
  if (hr >= 0 && mtime) {
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(*mtime), 0}};
    ::futimens(file.fd, times);
  }
  if (hr >= 0 && ::renameat2(dir.fd, temp.c_str(), dir.fd, name.c_str(), RENAME_NOREPLACE) != 0)
    hr = hresult_from_errno(errno);
  if (hr < 0) {
    ::unlinkat(dir.fd, temp.c_str(), 0);
    return hr;
  }
  made_.emplace_back(std::string(relative), false);
  return S_OK;
}

void dir_writer::undo() {
  for (auto it = made_.rbegin(); it != made_.rend(); ++it)
    ::unlinkat(root_, it->first.c_str(), it->second ? AT_REMOVEDIR : 0);
  made_.clear();
}

}  // namespace setup::detail
