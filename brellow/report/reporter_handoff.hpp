// The reporter's side of the crash hand-off: the three descriptors it is started with (checked
// for what they must be before any is used), the "ready" and "done" signals on the ready event,
// the wait for the data event and the read of the section.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string_view>

#include "brellow/report/crash_description.hpp"

namespace brellow::report {

// A descriptor number in decimal: digits only, no sign, no leading zero, within int.
std::optional<int> parse_descriptor_number(std::string_view text) noexcept;

// What an inherited descriptor is.
bool is_eventfd(int fd) noexcept;
bool is_memfd_of_at_least(int fd, std::size_t size) noexcept;
bool is_pidfd_of(int fd, pid_t pid) noexcept;

class reporter_handoff {
 public:
  // From the first three arguments: two eventfds and a memfd that holds at least the section's
  // fixed part. nullopt otherwise; nothing has been signalled then.
  static std::optional<reporter_handoff> adopt(std::string_view ready, std::string_view data,
                                               std::string_view section) noexcept;

  // Sets the ready event: the first time "ready", the second "done" (what was needed has been
  // read from the crashed process, whose threads run again).
  void signal() const noexcept;

  enum class wait_result { data, timeout, failed };
  wait_result wait_for_data(std::chrono::milliseconds limit) const noexcept;

  // Maps and reads the section. nullopt when it cannot be mapped, or when its process handle is
  // not a pidfd of the process it names: then it describes no process that handed it over.
  std::optional<crash_description> read_description() const;

 private:
  reporter_handoff(int ready, int data, int section) : ready_(ready), data_(data), section_(section) {}
  int ready_, data_, section_;
};

}  // namespace brellow::report
