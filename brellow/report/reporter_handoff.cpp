/*
 * Checks the descriptors the reporter was started with and runs its side of the exchange over
 * them. adopt() parses three numbers and accepts them only if the kernel's /proc links show the
 * expected kinds. After that the caller signals, waits for the data event and reads the
 * description, which is accepted only if its process handle is a pidfd of the process it names.
 * The class does not close the descriptors.
 */
#include "brellow/report/reporter_handoff.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace brellow::report {
namespace {

// The section is one page; more than this is never read.
constexpr std::size_t max_section_size = 64 * 1024;

std::string link_of(int fd) {
  char target[256];
  // readlink adds no NUL, so the string is built from the returned length.
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

std::optional<int> parse_descriptor_number(std::string_view text) noexcept {
  // "0" alone is valid, while "07" is not: each number has one spelling.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  int value = 0;
  auto [last, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number past int, such as 2147483648, is refused here through the error code.
  if (error != std::errc() || last != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_eventfd(int fd) noexcept {
  try {
    return link_of(fd) == "anon_inode:[eventfd]";
  } catch (...) {
    return false;
  }
}

bool is_memfd_of_at_least(int fd, std::size_t size) noexcept {
  try {
    struct stat info {};
    return link_of(fd).starts_with("/memfd:") && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
           static_cast<std::size_t>(info.st_size) >= size;
  } catch (...) {
    return false;
  }
}

bool is_pidfd_of(int fd, pid_t pid) noexcept {
  try {
    // The kernel shows Pid -1 for a process that is gone, so a pid of -1 must be refused before
    // the comparison.
    if (pid <= 0 || link_of(fd) != "anon_inode:[pidfd]") return false;
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
    // stol skips the tab after the colon; if it throws, the catch leads to false.
    for (std::string line; std::getline(info, line);)
      if (line.rfind("Pid:", 0) == 0) return std::stol(line.substr(4)) == pid;
  } catch (...) {
  }
  return false;
}

std::optional<reporter_handoff> reporter_handoff::adopt(std::string_view ready, std::string_view data,
                                                        std::string_view section) noexcept {
  const auto r = parse_descriptor_number(ready);
  const auto d = parse_descriptor_number(data);
  const auto s = parse_descriptor_number(section);
  // One descriptor given for two roles would pass the kind checks, for instance as both events.
  if (!r || !d || !s || *r == *d || *r == *s || *d == *s) return std::nullopt;
  if (!is_eventfd(*r) || !is_eventfd(*d) ||
      !is_memfd_of_at_least(*s, vintrop::crash::exception_records_offset))
    return std::nullopt;
  return reporter_handoff(*r, *d, *s);
}

void reporter_handoff::signal() const noexcept {
  // An eventfd takes an 8-byte integer and adds it to its counter.
  const std::uint64_t one = 1;
  while (::write(ready_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

reporter_handoff::wait_result reporter_handoff::wait_for_data(
    std::chrono::milliseconds limit) const noexcept {
  // The deadline is fixed once, so a wait restarted after EINTR does not run longer than the
  // limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{data_, POLLIN, 0};
    // poll takes a negative timeout as endless, so an overdue deadline is clamped to 0, which just
    // checks once.
    const int n = ::poll(&p, 1, static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX)));
    // poll also returns for error conditions without POLLIN; those count as failed.
    if (n > 0) return (p.revents & POLLIN) ? wait_result::data : wait_result::failed;
    if (n == 0) return wait_result::timeout;
    if (errno != EINTR) return wait_result::failed;
  }
}

std::optional<crash_description> reporter_handoff::read_description() const {
  // A copy, read with pread: a section cut short meanwhile cannot fault the reporter.
  std::vector<std::uint8_t> bytes(max_section_size);
  std::size_t size = 0;
  while (size < bytes.size()) {
    const ssize_t n = ::pread(section_, bytes.data() + size, bytes.size() - size, static_cast<off_t>(size));
    if (n < 0 && errno == EINTR) continue;
    // End of file and errors both end the loop; the parser then judges the bytes read so far.
    if (n <= 0) break;
    size += static_cast<std::size_t>(n);
  }
  bytes.resize(size);
  auto description = read_crash_description(bytes);
  if (description &&
      (description->process_handle > INT_MAX || !is_pidfd_of(static_cast<int>(description->process_handle),
                                                             static_cast<pid_t>(description->process_id))))
    return std::nullopt;
  return description;
}

}  // namespace brellow::report
