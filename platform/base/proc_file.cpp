// /proc reads through read(2): a stream's read error would throw from inside libstdc++.
#include "platform/base/proc_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/unique_fd.hpp"

namespace tess {

std::string read_proc_file(const std::string& path) {
  std::string text;
  const unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, std::size_t(n));
  }
  return text;
}

bool process_is_running(pid_t pid) {
  const std::string stat = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
  // The command name stands in parentheses and may itself hold spaces and parentheses, so the last
  // one ends it: in "42 (a) b) S 1" that is index 8, and the state is at index 10. Empty text has
  // none and gives false.
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

}  // namespace tess
