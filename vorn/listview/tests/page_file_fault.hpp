// Test helper: makes a tree's page file refuse writes or reads for a while by putting a
// read-only or write-only descriptor of the same file in its place.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/base/unique_fd.hpp"
#include "vorn/listview/selection/tree_page_file.hpp"

namespace vorn::testing {

class page_file_fault {
 public:
  enum kind { writes_fail, reads_fail };
  page_file_fault(const tree_page_file& file, kind k) : fd_(file.native_handle()) {
    saved_.reset(::dup(fd_));
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    const tess::unique_fd other(::open(self.c_str(), k == writes_fail ? O_RDONLY : O_WRONLY));
    ::dup2(other.get(), fd_);
  }
  page_file_fault(const page_file_fault&) = delete;
  ~page_file_fault() { ::dup2(saved_.get(), fd_); }

 private:
  int fd_;
  tess::unique_fd saved_;
};

}  // namespace vorn::testing
