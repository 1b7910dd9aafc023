// An X server of a test's own (Xvfb), with a window manager when asked, and where the windows
// shown on it are: the work area, the focused window, a window centred in the area.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/unique_fd.hpp"
#include "program_run.hpp"

namespace zentrad_tests {

namespace detail {

// With `own_group`, the program leads a process group of its own, which its helpers join.
inline pid_t spawn(std::vector<std::string> args, int output = -1, bool own_group = false) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (own_group) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : 0;
}

// Ends the program, with `group` the whole process group it leads (a window manager's session
// bus and the services it started).
inline void end(pid_t pid, bool group = false) {
  if (pid <= 0) return;
  kill(group ? -pid : pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

}  // namespace detail

// A virtual X server of the test's own (DISPLAY points at it while it lives), with a window
// manager when asked.
class own_display {
 public:
  explicit own_display(bool window_manager)
      : own_display(window_manager ? std::vector<std::string>{"openbox"} : std::vector<std::string>{}) {}
  // With the window manager that `manager` starts (none when empty).
  explicit own_display(std::vector<std::string> manager) {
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
    if (!manager.empty()) {
      manager_ = detail::spawn(std::move(manager), -1, true);
      x11_client x;
      // Ready once it names itself on the root window.
      if (!x.connected() ||
          !wait_until([&] { return !x.property(x.root(), "_NET_SUPPORTING_WM_CHECK").empty(); }, 10s))
        return;
    }
    ready_ = true;
  }
  ~own_display() {
    resume_server();
    detail::end(manager_, true);
    detail::end(server_);
    if (previous_) {
      setenv("DISPLAY", previous_->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }
  bool ready() const { return ready_; }
  // Stops the server (SIGSTOP) as a remote display whose network stalls: it takes requests into
  // its socket's buffer and answers none; and lets it go on.
  void pause_server() {
    if (server_ > 0) kill(server_, SIGSTOP);
  }
  void resume_server() {
    if (server_ > 0) kill(server_, SIGCONT);
  }
  // Ends the server now, as a display that goes away under its programs.
  void end_server() {
    detail::end(manager_, true);
    detail::end(server_);
    manager_ = server_ = 0;
  }

 private:
  std::optional<std::string> previous_;
  pid_t server_ = 0, manager_ = 0;
  bool ready_ = false;
};

struct area {
  int x = 0, y = 0, width = 0, height = 0;
};

// The work area the window manager announces (the whole 1280x1024 screen when it announces none).
inline area work_area(x11_client& x) {
  const std::string bytes = x.property(x.root(), "_NET_WORKAREA");
  if (bytes.size() < 16) return {0, 0, 1280, 1024};
  std::uint32_t v[4];
  std::memcpy(v, bytes.data(), sizeof v);
  return {int(v[0]), int(v[1]), int(v[2]), int(v[3])};
}

// The program's main window once its menu bar is painted and it has the keyboard focus.
inline std::optional<x_window> wait_focused_main_window(x11_client& x) {
  std::optional<x_window> main;
  const bool shown = wait_until(
      [&] {
        main = x.find_titled("Tessaline");
        return main && ink(x.capture(*main), 0, 30) > 100 && x.input_focus() == main->id;
      },
      std::chrono::seconds(30));
  return shown ? main : std::nullopt;
}

// The window with the keyboard focus once it is another than `other`, with its place.
inline std::optional<x_window> wait_focused_other(x11_client& x, xcb_window_t other) {
  std::optional<x_window> found;
  wait_until(
      [&] {
        const xcb_window_t id = x.input_focus();
        if (id == 0 || id == other) return false;
        const std::string title = x.title(x_window{id});
        found = title.empty() ? std::nullopt : x.find_titled(title);
        return found && found->id == id;
      },
      std::chrono::seconds(10));
  return found;
}

// The window manager's frame around `client`, or the window itself without a window manager.
inline x_window frame_of(x11_client& x, const x_window& client) { return x.top_level_of(client); }

// Whether the window, with its frame, lies wholly inside the work area with its middle on the
// area's middle (give or take the difference between the frame and the program's own border).
inline ::testing::AssertionResult centred(x11_client& x, const x_window& client) {
  const x_window w = frame_of(x, client);
  const area a = work_area(x);
  const int dx = (w.x + w.width / 2) - (a.x + a.width / 2);
  const int dy = (w.y + w.height / 2) - (a.y + a.height / 2);
  const bool inside =
      w.x >= a.x && w.y >= a.y && w.x + w.width <= a.x + a.width && w.y + w.height <= a.y + a.height;
  if (inside && std::abs(dx) <= 6 && std::abs(dy) <= 6) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "framed at " << w.x << "," << w.y << " size " << w.width << "x" << w.height
         << " in the work area " << a.x << "," << a.y << " " << a.width << "x" << a.height;
}

}  // namespace zentrad_tests
