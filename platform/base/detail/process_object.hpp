// A child or own process as a waitable kernel object: a pidfd that polls readable once it ended.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>

#include "platform/base/handle.hpp"
#include "platform/base/unique_fd.hpp"

namespace tess::detail {

class process_object final : public kernel_object {
 public:
  // `child` = this process may reap it.
  process_object(pid_t pid, unique_fd pidfd, bool child) noexcept;

  int wait_fd() const noexcept override { return pidfd_.get(); }
  pid_t pid() const noexcept { return pid_; }
  // The exit code once the process ended (reaping a child), or nothing while it runs.
  std::optional<DWORD> exit_code() noexcept;
  bool is_child() const noexcept { return child_; }
  bool has_ended() const noexcept;

  // Opens a process by id; null when it does not exist.
  static std::shared_ptr<process_object> open(pid_t pid, bool child) noexcept;

 private:
  pid_t pid_;
  unique_fd pidfd_;
  bool child_;
  std::mutex mutex_;
  std::optional<DWORD> exit_code_;
};

}  // namespace tess::detail
