/*
 * Wraps a pidfd so that a process can be polled for its end and, when it is a child, reaped for
 * its exit code. Opening turns a pidfd_open failure into a Win32 last error. Polling does not
 * reap, so the code can still be fetched afterwards; the first waitpid that yields one stores it
 * under the mutex for later callers.
 */
#include "platform/base/detail/process_object.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/last_error_translation.hpp"
#include "platform/base/unique_fd.hpp"

namespace tess::detail {

process_object::process_object(pid_t pid, unique_fd pidfd, bool child) noexcept
    : pid_(pid), pidfd_(std::move(pidfd)), child_(child) {}

std::shared_ptr<process_object> process_object::open(pid_t pid, bool child) noexcept {
  unique_fd fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!fd) {
    SetLastError(errno == ESRCH ? ERROR_INVALID_PARAMETER : win32_error_from_errno(errno));
    return nullptr;
  }
  auto object = translate_to_last_error(
      [&] { return std::make_shared<process_object>(pid, std::move(fd), child); }, nullptr);
  return object;
}

bool process_object::has_ended() const noexcept {
  pollfd fd{pidfd_.get(), POLLIN, 0};
  return ::poll(&fd, 1, 0) == 1;
}

std::optional<DWORD> process_object::exit_code() noexcept {
  std::lock_guard lock(mutex_);
  if (exit_code_ || !child_) return exit_code_;
  int status = 0;
  pid_t r;
  do {
    // WNOHANG keeps the mutex from being held for the child's lifetime. A return of 0 leaves
    // exit_code_ empty, so a later call asks again.
    r = ::waitpid(pid_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    if (WIFEXITED(status))
      exit_code_ = static_cast<DWORD>(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
      exit_code_ = 128u + static_cast<DWORD>(WTERMSIG(status));  // as a shell reports it
  } else if (r < 0 && errno == ECHILD) {
    exit_code_ = 0;  // reaped elsewhere; the code is lost
  }
  return exit_code_;
}

}  // namespace tess::detail
