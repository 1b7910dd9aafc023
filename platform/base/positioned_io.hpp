// Reading and writing a whole run of bytes at an offset of a file, across short transfers and
// interrupted calls; the file's own position is left alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/api.hpp"

TESS_API_BEGIN

namespace tess {

// False at an error or an end of file before `size` bytes.
bool read_fully_at(int fd, void* buffer, std::size_t size, std::uint64_t offset);
// False at an error; some of the bytes may have been written.
bool write_fully_at(int fd, const void* data, std::size_t size, std::uint64_t offset);

}  // namespace tess

TESS_API_END
