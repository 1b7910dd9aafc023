// File helpers of the installer.
#include "setup/engine/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/unique_fd.hpp"
#include "quarn/error.hpp"

namespace setup {

// Maps errno values to the installer's HRESULTs, and uses that mapping to report failures when
// setting a mode or reading a file whole; the mode setter returns its result, while the reader
// throws.
HRESULT hresult_from_errno(int err) noexcept {
  switch (err) {
    case ENOENT:
      return HRESULT_FROM_WIN32(2);
    case ENOTDIR:
      return HRESULT_FROM_WIN32(3);
    case EEXIST:
      return HRESULT_FROM_WIN32(183);
    case EACCES:
    case EPERM:
      return HRESULT_FROM_WIN32(5);
    case ETXTBSY:
      return HRESULT_FROM_WIN32(32);
    case ENOSPC:
      return HRESULT_FROM_WIN32(112);
    default:
      return HRESULT_FROM_WIN32(win32_error_from_errno(err));
  }
}

HRESULT set_file_mode(int fd, mode_t mode, const std::filesystem::path& file) noexcept {
  if (::fchmod(fd, mode) == 0) return S_OK;
  // Saved first, because the stat below may overwrite errno.
  const int err = errno;
  struct stat folder {};
  // The refusal is forgiven only if the folder belongs to the effective user and neither group nor
  // others may write to it.
  if ((err == EPERM || err == ENOSYS || err == EOPNOTSUPP) &&
      ::stat(file.parent_path().c_str(), &folder) == 0 && folder.st_uid == ::geteuid() &&
      (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0)
    return S_OK;
  return hresult_from_errno(err);
}

std::vector<std::byte> read_whole_file(const std::filesystem::path& file, std::size_t cap) {
  const tess::unique_fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) quarn::details::throw_hresult(hresult_from_errno(errno));
  std::vector<std::byte> bytes;
  std::byte buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) quarn::details::throw_hresult(hresult_from_errno(errno));
    if (n == 0) break;
    // Checked before the chunk is added, so the buffer never grows past the cap; a file of exactly
    // cap bytes passes.
    if (bytes.size() + std::size_t(n) > cap) {
      quarn::details::throw_hresult(E_INVALIDARG);
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

}  // namespace setup
