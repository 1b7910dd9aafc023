#include "vintrop/crash/detail/reporter_launch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/child_signals.hpp"
#include "platform/base/unique_fd.hpp"

namespace vintrop::crash::detail {
namespace {

// Filled by the child before it gives up (the parent is suspended until then and shares memory):
// the errno of the failed execve.
volatile int exec_failed = 0;

void close_from_to(unsigned first, unsigned last) noexcept {
  if (first > last) return;
  if (::syscall(SYS_close_range, first, last, 0) == 0) return;
  const long limit = ::sysconf(_SC_OPEN_MAX);
  for (long fd = first; fd <= long(last) && fd < limit; ++fd) tess::close_fd(int(fd));
}

struct launch_arguments {
  const char* const* argv;
  const char* const* envp;
  const reporter_start* start;
};

// Runs in the new process, on the prepared stack, while the starting thread waits.
int become_reporter(void* argument) noexcept {
  const auto& launch = *static_cast<const launch_arguments*>(argument);
  // Input and output lead nowhere; standard error stays the crashed program's, where the
  // reporter names a dump it kept (/dev/null when the program has none open).
  ::dup2(launch.start->standard_streams, 0);
  ::dup2(launch.start->standard_streams, 1);
  if (::fcntl(2, F_GETFD) < 0)
    ::dup2(launch.start->standard_streams, 2);
  else
    ::fcntl(2, F_SETFD, 0);
  unsigned next = 3;
  for (int fd : launch.start->kept) {
    ::fcntl(fd, F_SETFD, 0);
    close_from_to(next, unsigned(fd) - 1);
    next = unsigned(fd) + 1;
  }
  close_from_to(next, ~0u);
  // The handler's mask (the fatal signals) would otherwise pass on to the reporter.
  tess::take_default_signals();
  ::execve(launch.argv[0], const_cast<char* const*>(launch.argv), const_cast<char* const*>(launch.envp));
  exec_failed = errno != 0 ? errno : EINVAL;
  ::_exit(127);
}

long remaining_ms(const timespec& deadline) noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const long ms = (deadline.tv_sec - now.tv_sec) * 1000 + (deadline.tv_nsec - now.tv_nsec) / 1000000;
  return ms < 0 ? 0 : ms;
}

}  // namespace

started_reporter launch_reporter(const char* const* argv, const char* const* envp,
                                 const reporter_start& start) noexcept {
  exec_failed = 0;
  launch_arguments arguments{argv, envp, &start};
  started_reporter reporter;
  // The stack grows down from its end. The new process shares this memory and runs until it has
  // executed the reporter (CLONE_VFORK), so nothing is copied and nothing allocated.
  void* stack_top = static_cast<char*>(start.stack) + start.stack_size;
  reporter.pid = ::clone(&become_reporter, stack_top, CLONE_VM | CLONE_VFORK | CLONE_PIDFD | SIGCHLD,
                         &arguments, &reporter.pidfd);
  if (reporter.pid <= 0) return {-1, -1, errno};
  if (exec_failed != 0) {
    tess::close_fd(reporter.pidfd);
    return {-1, -1, exec_failed};
  }
  return reporter;
}

timespec deadline_after(std::int64_t milliseconds) noexcept {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += milliseconds / 1000;
  t.tv_nsec += (milliseconds % 1000) * 1000000;
  if (t.tv_nsec >= 1000000000) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000;
  }
  return t;
}

std::uint64_t wait_for_event(int event_fd, int child_pidfd, std::uint64_t seen, std::uint64_t wanted,
                             const timespec& deadline) noexcept {
  while (seen < wanted) {
    pollfd fds[2] = {{event_fd, POLLIN, 0}, {child_pidfd, POLLIN, 0}};
    const int ready = ::poll(fds, child_pidfd >= 0 ? 2 : 1, int(remaining_ms(deadline)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;  // the time is up
    if (fds[0].revents & POLLIN) {
      std::uint64_t value = 0;
      if (::read(event_fd, &value, sizeof value) == sizeof value) seen += value;
      continue;
    }
    break;  // the reporter has ended, or the event cannot be waited on
  }
  return seen;
}

void set_event(int event_fd) noexcept {
  const std::uint64_t one = 1;
  while (::write(event_fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

}  // namespace vintrop::crash::detail
