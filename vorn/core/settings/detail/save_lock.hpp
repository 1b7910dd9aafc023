// The lock that serialises settings saves across processes: two programs (or a program and an
// import) saving at the same time take turns, so a stored record is always one save's whole.
// Loads hold it shared, so a record is never read while another process swaps it.
#pragma once

#include <chrono>
#include <filesystem>

#include "platform/base/unique_fd.hpp"

namespace vorn::settings::detail {

class save_lock {
 public:
  enum mode { saving, loading };

  // Waits up to `timeout` for the lock held on `file` (created when missing; without it when it
  // cannot be created or `file` is empty); throws std::system_error (ERROR_TIMEOUT, saying so)
  // when another process keeps it longer, and ERROR_ACCESS_DENIED when `file` is a link.
  save_lock(const std::filesystem::path& file, std::chrono::milliseconds timeout, mode m = saving);
  ~save_lock();
  save_lock(const save_lock&) = delete;
  save_lock& operator=(const save_lock&) = delete;

 private:
  tess::unique_fd fd_;
};

}  // namespace vorn::settings::detail
