// Starting the crash reporter from a signal handler and the bounded hand-shake with it. System
// calls only: nothing here allocates or takes a lock.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>

namespace vintrop::crash::detail {

// What starting a reporter needs, made beforehand: the descriptors it inherits under their own
// numbers (all above 2, ascending), the descriptor its standard input, output and error are
// bound to, and the stack the new process runs on until it executes the reporter.
struct reporter_start {
  int kept[4] = {-1, -1, -1, -1};
  int standard_streams = -1;
  void* stack = nullptr;
  std::size_t stack_size = 0;
};

// A started reporter: its pid and a pidfd of it; pid -1 and the errno of the failure when it
// could not be started.
struct started_reporter {
  pid_t pid = -1;
  int pidfd = -1;
  int error = 0;
};

// Starts argv[0] with the argument and environment vectors and exactly the kept descriptors
// (every other descriptor is closed in the child); the calling thread waits until the child has
// executed the program or failed to. pid -1 when it could not be started.
started_reporter launch_reporter(const char* const* argv, const char* const* envp,
                                 const reporter_start& start) noexcept;

// A point `milliseconds` from now on the monotonic clock.
timespec deadline_after(std::int64_t milliseconds) noexcept;

// Waits until the event behind `event_fd` has been set `wanted` times in all (`seen` so far), the
// process behind `child_pidfd` has ended, or `deadline` has passed. Returns the count seen.
std::uint64_t wait_for_event(int event_fd, int child_pidfd, std::uint64_t seen, std::uint64_t wanted,
                             const timespec& deadline) noexcept;

// Sets an event once.
void set_event(int event_fd) noexcept;

}  // namespace vintrop::crash::detail
