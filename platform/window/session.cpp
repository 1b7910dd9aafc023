#include "platform/window/session.hpp"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/thread.hpp"
#include "platform/base/thread_start.hpp"
#include "platform/window/backend.hpp"
#include "platform/window/detail/state.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"

namespace tess::winsys {

namespace {

BOOL collect_window(HWND hwnd, LPARAM windows) {
  reinterpret_cast<std::vector<HWND>*>(windows)->push_back(hwnd);
  return TRUE;
}

std::vector<HWND> top_level_windows() {
  std::vector<HWND> windows;
  EnumWindows(&collect_window, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

// The top-level windows (top first) of each thread that has any.
std::vector<std::pair<DWORD, std::vector<HWND>>> top_level_windows_by_thread() {
  std::vector<std::pair<DWORD, std::vector<HWND>>> out;
  for (HWND hwnd : top_level_windows()) {
    const DWORD thread = GetWindowThreadProcessId(hwnd, nullptr);
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& entry) { return entry.first == thread; });
    if (it == out.end()) it = out.insert(out.end(), {thread, {}});
    it->second.push_back(hwnd);
  }
  return out;
}

int signal_fd = -1;  // written by the signal handler, read by the session thread

void on_termination_signal(int number) {
  // One request; a second signal ends the process the usual way.
  signal(number, SIG_DFL);
  const int saved = errno;
  std::uint64_t one = 1;
  [[maybe_unused]] auto written = write(signal_fd, &one, sizeof one);
  errno = saved;
}

// The session's end, and the waits that it cuts short.
struct session_state {
  std::mutex mtx;
  std::condition_variable changed;
  bool ended = false;
};

// Never destroyed: an unwaited run may finish while the process exits.
session_state& session() {
  static auto* s = new session_state;
  return *s;
}

}  // namespace

namespace detail {

void reset_session() noexcept {
  std::lock_guard lk(session().mtx);
  session().ended = false;
}

}  // namespace detail

bool session_ended() noexcept {
  std::lock_guard lk(session().mtx);
  return session().ended;
}

bool run_unless_session_ends(std::function<void()> work) noexcept {
  struct shared_state {
    bool done = false;
  };
  auto state = std::make_shared<shared_state>();
  try {
    tess::start_thread([state, work = std::move(work)] {
      work();
      std::lock_guard lk(session().mtx);
      state->done = true;
      session().changed.notify_all();
    }).detach();
  } catch (...) {
    return false;
  }
  std::unique_lock lk(session().mtx);
  session().changed.wait(lk, [&] { return state->done || session().ended; });
  return state->done;
}

void end_session() noexcept {
  {
    std::lock_guard lk(session().mtx);
    session().ended = true;
    session().changed.notify_all();
  }
  if (auto* display = detail::state().backend.load()) display->session_ending();
  // Each thread asks and tells its own windows (top first) and then ends its loop when it still
  // has windows; the caller waits for none of them.
  for (auto& [thread, windows] : top_level_windows_by_thread()) {
    detail::hand_to_thread(thread, [windows = windows] {
      for (HWND hwnd : windows)
        if (IsWindow(hwnd)) SendMessageW(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP);
      for (HWND hwnd : windows)
        if (IsWindow(hwnd)) SendMessageW(hwnd, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP);
      const DWORD me = GetCurrentThreadId();
      for (HWND hwnd : top_level_windows())
        if (GetWindowThreadProcessId(hwnd, nullptr) == me) {
          PostThreadMessageW(me, WM_QUIT, 0, 0);
          break;
        }
    });
  }
}

UINT session_save_message() noexcept {
  static const UINT message = RegisterWindowMessageW(u"TessSessionSave");
  return message;
}

void save_session(std::function<void()> saved) noexcept {
  // Runs `saved` once every window's call has run or has been dropped with its window.
  struct pending {
    std::function<void()> saved;
    ~pending() {
      if (saved) saved();
    }
  };
  auto all = std::make_shared<pending>();
  all->saved = std::move(saved);
  const UINT message = session_save_message();
  for (auto& [thread, windows] : top_level_windows_by_thread()) {
    detail::hand_to_thread(thread, [windows = windows, message, all] {
      for (HWND hwnd : windows)
        if (IsWindow(hwnd)) SendMessageW(hwnd, message, 0, 0);
    });
  }
}

void end_session_on_termination_signals() noexcept {
  static std::once_flag once;
  std::call_once(once, [] {
    signal_fd = eventfd(0, EFD_CLOEXEC);
    if (signal_fd < 0) return;
    tess::start_thread([] {
      std::uint64_t count = 0;
      while (read(signal_fd, &count, sizeof count) < 0 && errno == EINTR) {
      }
      end_session();
    }).detach();
    struct sigaction action {};
    action.sa_handler = &on_termination_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
  });
}

}  // namespace tess::winsys
