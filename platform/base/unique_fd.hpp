// File descriptors: the one owner that closes them.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/base/api.hpp"

TESS_API_BEGIN

namespace tess {

// Closes a descriptor that nothing owns: the unwanted end of a new pair, or one in a child between
// fork and exec (or in a signal handler). Returns close's result (0, or -1 with errno set).
inline int close_fd(int fd) noexcept { return ::close(fd); }

// Owns one file descriptor and closes it at the end of its scope.
class unique_fd {
 public:
  unique_fd() noexcept = default;
  explicit unique_fd(int fd) noexcept : fd_(fd) {}
  unique_fd(unique_fd&& other) noexcept : fd_(other.release()) {}
  unique_fd& operator=(unique_fd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  unique_fd(const unique_fd&) = delete;
  unique_fd& operator=(const unique_fd&) = delete;
  ~unique_fd() { reset(); }

  int get() const noexcept { return fd_; }
  int release() noexcept { return std::exchange(fd_, -1); }
  // Takes `fd` and closes the descriptor held before; errno is kept as it was.
  void reset(int fd = -1) noexcept {
    const int old = std::exchange(fd_, fd);
    if (old >= 0 && old != fd) {
      const int saved = errno;
      ::close(old);
      errno = saved;
    }
  }
  // Closes now and reports the result, for writes whose failure shows only at close: false with
  // errno set when close failed. Nothing held is success.
  bool close() noexcept {
    const int fd = release();
    return fd < 0 || ::close(fd) == 0;
  }
  explicit operator bool() const noexcept { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace tess

TESS_API_END
