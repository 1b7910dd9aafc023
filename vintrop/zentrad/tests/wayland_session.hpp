// A Wayland session of a test's own: weston with its desktop shell and Xwayland, in a runtime
// folder of its own. DISPLAY names its Xwayland while it lives. Weston draws into a window of a
// virtual X server (Xvfb) of its own: that gives it a seat, so that XTEST input into Xwayland
// reaches its clients as a user's input does (Xwayland has no pointer to move without one).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "own_display.hpp"
#include "program_run.hpp"

namespace zentrad_tests {

namespace detail {

// Whether `program` is a file that can run in a folder of PATH.
inline bool on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string folder(rest.substr(0, colon));
    if (!folder.empty() && access((folder + "/" + std::string(program)).c_str(), X_OK) == 0) return true;
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
  }
  return false;
}

// Sets the variable (or, when empty, removes it) and gives back what it was.
inline std::optional<std::string> replace_variable(const char* name,
                                                   const std::optional<std::string>& value) {
  std::optional<std::string> was;
  if (const char* v = std::getenv(name)) was = v;
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
  return was;
}

// Ends a process group led by `pid` (TERM, then KILL after `limit`) and reaps its leader.
inline void end_group(pid_t pid, std::chrono::milliseconds limit) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  if (!wait_until([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, limit)) {
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  kill(-pid, SIGKILL);  // what the leader left behind
}

}  // namespace detail

class wayland_session {
 public:
  wayland_session() {
    using namespace std::chrono_literals;
    for (const char* program : {"weston", "Xwayland", "Xvfb"})
      if (!detail::on_path(program)) {
        fault_ = std::string(program) + " is not installed: no Wayland session to run the test in";
        return;
      }
    char folder[] = "/tmp/tess-wayland-XXXXXX";  // mode 0700
    if (mkdtemp(folder) == nullptr) {
      fault_ = "no runtime folder";
      return;
    }
    runtime_ = folder;
    int fds[2];
    if (pipe(fds) != 0) return;
    // The servers take none of a test's preloaded stand-ins (a device testbed's).
    const auto preload = detail::replace_variable("LD_PRELOAD", std::nullopt);
    server_ = detail::spawn({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
                             "-dpi", "96", "-noreset"},
                            fds[1], true);
    tess::close_fd(fds[1]);
    const std::string host = read_line(fds[0], 10s);
    tess::close_fd(fds[0]);
    outer_ = ":" + host;
    if (host.empty()) {
      detail::replace_variable("LD_PRELOAD", preload);
      fault_ = "Xvfb did not start";
      return;
    }
    // Weston takes its X display from its runtime folder and DISPLAY alone.
    const auto display = detail::replace_variable("DISPLAY", outer_);
    const auto runtime = detail::replace_variable("XDG_RUNTIME_DIR", runtime_.string());
    const auto wayland = detail::replace_variable("WAYLAND_DISPLAY", std::nullopt);
    const std::filesystem::path log = runtime_ / "weston.log";
    weston_ = detail::spawn(
        {"weston", "--backend=x11-backend.so", "--use-pixman", "--xwayland", "--socket=wayland-tess",
         "--width=1280", "--height=1024", "--idle-time=0", "--log=" + log.string()},
        -1, true);
    detail::replace_variable("DISPLAY", display);
    detail::replace_variable("XDG_RUNTIME_DIR", runtime);
    detail::replace_variable("WAYLAND_DISPLAY", wayland);
    detail::replace_variable("LD_PRELOAD", preload);
    // It tells its Xwayland's display in its log; Xwayland starts with the first X client.
    constexpr std::string_view listening = "xserver listening on display :";
    std::string number;
    wait_until(
        [&] {
          const std::string text = read_file(log);
          const auto at = text.find(listening);
          if (at == std::string::npos) return false;
          const auto end = text.find_first_not_of("0123456789", at + listening.size());
          if (end == std::string::npos) return false;
          number = text.substr(at + listening.size(), end - at - listening.size());
          return !number.empty();
        },
        10s);
    if (number.empty()) {
      fault_ = "weston named no X display for Xwayland:\n" + read_file(log);
      return;
    }
    previous_display_ = detail::replace_variable("DISPLAY", ":" + number);
    switched_ = true;
    x11_client x;
    // Ready once weston's window manager names itself on Xwayland's root window.
    if (!x.connected() || !wait_until([&] { return x.window_manager_runs(); }, 10s)) {
      fault_ = "Xwayland on :" + number + " did not come up with weston's window manager:\n" + read_file(log);
      return;
    }
    ready_ = true;
  }
  ~wayland_session() {
    using namespace std::chrono_literals;
    if (switched_) detail::replace_variable("DISPLAY", previous_display_);
    // Weston's group holds its shell, its keyboard and Xwayland.
    detail::end_group(weston_, 5s);
    detail::end_group(server_, 5s);
    if (!runtime_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(runtime_, ignored);
    }
  }
  wayland_session(const wayland_session&) = delete;
  wayland_session& operator=(const wayland_session&) = delete;

  bool ready() const { return ready_; }
  // Why the session is not ready.
  const std::string& fault() const { return fault_; }
  // The X server weston draws into: the seat's input, as a user's, goes in there.
  const std::string& outer_display() const { return outer_; }

 private:
  // A line the descriptor gives within `limit` (empty when none).
  static std::string read_line(int fd, std::chrono::milliseconds limit) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{fd, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, int(left.count())) != 1) return {};
      char c = 0;
      if (read(fd, &c, 1) != 1) return {};
      if (c == '\n') return line;
      line += c;
    }
  }

  std::filesystem::path runtime_;
  std::string outer_;
  pid_t server_ = 0, weston_ = 0;
  std::optional<std::string> previous_display_;
  bool switched_ = false, ready_ = false;
  std::string fault_;
};

}  // namespace zentrad_tests
