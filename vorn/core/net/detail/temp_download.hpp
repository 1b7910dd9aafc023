// The file a download is written to: a temporary file beside the destination (hidden, with a
// random suffix, not matching the destination's pattern), removed unless it is committed, which
// flushes it and renames it over the destination.
#pragma once

#include <filesystem>

#include "platform/base/unique_fd.hpp"

namespace vorn::net::detail {

class temp_download {
 public:
  // Creates the file; throws the Win32 error of the failure.
  explicit temp_download(const std::filesystem::path& destination);
  ~temp_download();
  temp_download(const temp_download&) = delete;
  temp_download& operator=(const temp_download&) = delete;

  int fd() const noexcept { return fd_.get(); }
  const std::filesystem::path& path() const noexcept { return path_; }
  // Flushes and closes the file; throws the Win32 error of a failure.
  void close();
  // Renames the closed file over the destination; throws the Win32 error of a failure.
  void commit();

 private:
  std::filesystem::path destination_, path_;
  tess::unique_fd fd_;
  bool committed_ = false;
};

}  // namespace vorn::net::detail
