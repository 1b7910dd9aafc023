/*
 * The order of calls is constructor, writes through fd(), close(), then commit(); leaving earlier
 * deletes the temporary file.
 */
#include "vorn/core/net/detail/temp_download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "quarn/error.hpp"

namespace vorn::net::detail {
namespace {

[[noreturn]] void throw_errno(int err) { quarn::details::throw_win32_error(win32_error_from_errno(err)); }

}  // namespace

temp_download::temp_download(const std::filesystem::path& destination) : destination_(destination) {
  std::string file_name = ".";
  file_name += destination.filename().string();
  file_name += ".XXXXXX";
  std::string name = (destination.parent_path() / file_name).string();
  // Replaces the six X characters inside name, so path_ is set only after success.
  fd_.reset(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd_) throw_errno(errno);
  path_ = name;
}

temp_download::~temp_download() {
  fd_.reset();
  if (!committed_ && !path_.empty()) ::unlink(path_.c_str());
}

void temp_download::close() {
  tess::unique_fd fd = std::move(fd_);
  // Contents must reach the disk before the rename, or a crash could leave the destination
  // incomplete.
  if (::fsync(fd.get()) != 0) throw_errno(errno);
  if (!fd.close()) throw_errno(errno);
}

void temp_download::commit() {
  if (std::rename(path_.c_str(), destination_.c_str()) != 0) throw_errno(errno);
  committed_ = true;
}

}  // namespace vorn::net::detail
