/*
 * Blocks the caller in poll() until one of a set of kernel objects is signalled and its signal
 * could be taken. wait_any reads the clock once, then loops: it polls for whatever remaining_ms
 * leaves and offers readable objects acquire() in index order. Readable is not yet won, because
 * another waiter may take the signal in between.
 */
#include "platform/base/detail/wait.hpp"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/base/last_error_translation.hpp"

namespace tess::detail {

std::int64_t steady_ms() noexcept {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// With a time-out of 500 started at 1000, a reading of 1200 leaves 300; from 1500 on the result is
// 0, so poll() checks once without sleeping.
int remaining_ms(DWORD timeout, std::int64_t start_ms) noexcept {
  if (timeout == INFINITE) return -1;
  const std::int64_t left = static_cast<std::int64_t>(timeout) - (steady_ms() - start_ms);
  return left <= 0 ? 0 : static_cast<int>(left);
}

DWORD wait_any(std::span<const std::shared_ptr<kernel_object>> objects, DWORD milliseconds) noexcept {
  std::vector<pollfd> fds;
  if (!translate_to_last_error([&] { fds.resize(objects.size()); })) return WAIT_FAILED;
  const auto start = steady_ms();
  for (;;) {
    for (std::size_t i = 0; i < objects.size(); ++i) fds[i] = pollfd{objects[i]->wait_fd(), POLLIN, 0};
    const int r = ::poll(fds.data(), fds.size(), remaining_ms(milliseconds, start));
    if (r < 0) {
      // A signal handler only interrupts the sleep. The time is measured from `start`, so retrying
      // does not extend the time-out.
      if (errno == EINTR) continue;
      SetLastError(win32_error_from_errno(errno));
      return WAIT_FAILED;
    }
    if (r == 0) return WAIT_TIMEOUT;
    // When several objects are ready, the lowest index whose acquire() succeeds wins.
    for (std::size_t i = 0; i < objects.size(); ++i) {
      if ((fds[i].revents & POLLNVAL) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
      }
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && objects[i]->acquire())
        return WAIT_OBJECT_0 + static_cast<DWORD>(i);
    }
    // Another waiter took the signal first: wait again for the rest of the time.
  }
}

}  // namespace tess::detail
