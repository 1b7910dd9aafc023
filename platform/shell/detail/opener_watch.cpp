#include "platform/shell/detail/opener_watch.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/base/handle.hpp"
#include "platform/base/process.hpp"
#include "platform/base/threadpool.hpp"
#include "platform/shell/detail/thread_window.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"

namespace tess::shell::detail {
namespace {

// wparam: the report's id; lparam: whether the opener failed.
constexpr UINT opener_ended_message = WM_USER + 1;

// The reports of running openers by id. A report is made, run and destroyed on the thread that
// asked for it, never on the pool's: its code may live in a library that is unloaded while the
// program ends. The book is never destroyed, as a pool thread may still post then.
struct report_book {
  std::mutex mutex;
  std::map<std::uint64_t, std::function<void()>> reports;
  std::uint64_t last_id = 0;
};

report_book& book() {
  static report_book* const one = new report_book;
  return *one;
}

std::uint64_t add_report(std::function<void()> failed) {
  std::lock_guard lock(book().mutex);
  const std::uint64_t id = ++book().last_id;
  book().reports.emplace(id, std::move(failed));
  return id;
}

std::function<void()> take_report(std::uint64_t id) {
  std::lock_guard lock(book().mutex);
  const auto found = book().reports.find(id);
  if (found == book().reports.end()) return {};
  std::function<void()> report = std::move(found->second);
  book().reports.erase(found);
  return report;
}

LRESULT report_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg != opener_ended_message) return DefWindowProcW(hwnd, msg, wparam, lparam);
  const std::function<void()> report = take_report(std::uint64_t(wparam));
  if (lparam != 0 && report) {
    try {
      report();
    } catch (...) {
    }
  }
  return 0;
}

// The calling thread's window for the reports of its openers.
HWND report_window() {
  thread_local HWND window = nullptr;
  return thread_window(window, u"TessOpenerReports", &report_window_proc);
}

struct watched_opener {
  HANDLE process = nullptr;
  HWND report_window = nullptr;
  std::uint64_t report_id = 0;  // 0: nobody asked
};

void opener_ended(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WAIT wait, TP_WAIT_RESULT) {
  const std::unique_ptr<watched_opener> opener(static_cast<watched_opener*>(context));
  DWORD code = 0;
  if (!GetExitCodeProcess(opener->process, &code)) code = 0;  // reaps it
  CloseHandle(opener->process);
  CloseThreadpoolWait(wait);
  // A report whose thread is gone stays in the book: only its own thread may destroy it.
  if (opener->report_id != 0)
    PostMessageW(opener->report_window, opener_ended_message, WPARAM(opener->report_id), code != 0 ? 1 : 0);
}

}  // namespace

bool watch_opener(HANDLE process, std::function<void()> failed) noexcept {
  try {
    auto opener = std::make_unique<watched_opener>();
    opener->process = process;
    if (failed) {
      opener->report_window = report_window();
      if (opener->report_window != nullptr) opener->report_id = add_report(std::move(failed));
    }
    PTP_WAIT wait = CreateThreadpoolWait(&opener_ended, opener.get(), nullptr);
    if (wait == nullptr) {
      if (opener->report_id != 0) take_report(opener->report_id);
      return false;
    }
    SetThreadpoolWait(wait, process, nullptr);
    opener.release();  // the callback owns it now
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace tess::shell::detail
