// An X server of a test's own (Xvfb), with a window manager when asked: the place where window
// managers decide where windows go.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/unique_fd.hpp"
#include "program_run.hpp"

namespace zentrad_tests {

namespace detail {

inline pid_t spawn(std::vector<std::string> args, int output = -1) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : 0;
}

inline void end(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

}  // namespace detail

// A virtual X server of the test's own (DISPLAY points at it while it lives), with a window
// manager when asked.
class own_display {
 public:
  explicit own_display(bool window_manager) {
    if (const char* d = std::getenv("DISPLAY")) previous_ = d;
    int fds[2];
    if (pipe(fds) != 0) return;
    using namespace std::chrono_literals;
    server_ = detail::spawn({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
                             "-dpi", "96", "-noreset"},
                            fds[1]);
    tess::close_fd(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    tess::close_fd(fds[0]);
    if (number.empty()) return;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    if (window_manager) {
      manager_ = detail::spawn({"openbox"});
      x11_client x;
      // Ready once it names itself on the root window.
      if (!x.connected() ||
          !wait_until([&] { return !x.property(x.root(), "_NET_SUPPORTING_WM_CHECK").empty(); }, 10s))
        return;
    }
    ready_ = true;
  }
  ~own_display() {
    detail::end(manager_);
    detail::end(server_);
    if (previous_) {
      setenv("DISPLAY", previous_->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }
  bool ready() const { return ready_; }

 private:
  std::optional<std::string> previous_;
  pid_t server_ = 0, manager_ = 0;
  bool ready_ = false;
};

}  // namespace zentrad_tests
