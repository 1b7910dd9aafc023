/*
 * Repeats pread or pwrite, moving the pointer, the remaining size and the offset together after
 * each transfer, until nothing remains.
 */
#include "platform/base/positioned_io.hpp"

#include <errno.h>
#include <unistd.h>

namespace tess {

bool read_fully_at(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ssize_t n = ::pread(fd, p, size, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the file: with 100 bytes asked for and 60 there, the second pread gives 0
    // and the call fails.
    if (n <= 0) return false;
    p += n;
    size -= std::size_t(n);
    offset += std::uint64_t(n);
  }
  return true;
}

bool write_fully_at(int fd, const void* data, std::size_t size, std::uint64_t offset) {
  auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, p, size, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    p += n;
    size -= std::size_t(n);
    offset += std::uint64_t(n);
  }
  return true;
}

}  // namespace tess
