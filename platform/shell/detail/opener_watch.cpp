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

constexpr UINT opener_failed_message = WM_USER + 1;

// Reports posted to their threads and not yet run, by the id their message carries.
std::mutex reports_mutex;
std::map<std::uint64_t, std::function<void()>> posted_reports;
std::uint64_t last_report_id = 0;

struct watched_opener {
  HANDLE process = nullptr;
  HWND report_window = nullptr;
  std::function<void()> failed;
};

LRESULT report_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg != opener_failed_message) return DefWindowProcW(hwnd, msg, wparam, lparam);
  std::function<void()> failed;
  {
    std::lock_guard lock(reports_mutex);
    const auto found = posted_reports.find(std::uint64_t(wparam));
    if (found == posted_reports.end()) return 0;
    failed = std::move(found->second);
    posted_reports.erase(found);
  }
  try {
    failed();
  } catch (...) {
  }
  return 0;
}

// The calling thread's window for the reports of its openers.
HWND report_window() {
  thread_local HWND window = nullptr;
  return thread_window(window, u"TessOpenerReports", &report_window_proc);
}

void post_report(HWND window, std::function<void()> failed) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(reports_mutex);
    id = ++last_report_id;
    posted_reports.emplace(id, std::move(failed));
  }
  if (PostMessageW(window, opener_failed_message, WPARAM(id), 0)) return;
  std::function<void()> dropped;  // destroyed outside the lock
  std::lock_guard lock(reports_mutex);
  if (auto found = posted_reports.find(id); found != posted_reports.end()) {
    dropped = std::move(found->second);
    posted_reports.erase(found);
  }
}

void opener_ended(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WAIT wait, TP_WAIT_RESULT) {
  std::unique_ptr<watched_opener> opener(static_cast<watched_opener*>(context));
  DWORD code = 0;
  if (!GetExitCodeProcess(opener->process, &code)) code = 0;  // reaps it
  CloseHandle(opener->process);
  CloseThreadpoolWait(wait);
  if (code != 0 && opener->failed && opener->report_window != nullptr)
    post_report(opener->report_window, std::move(opener->failed));
}

}  // namespace

bool watch_opener(HANDLE process, std::function<void()> failed) noexcept {
  try {
    auto opener = std::make_unique<watched_opener>();
    opener->process = process;
    if (failed) {
      opener->report_window = report_window();
      opener->failed = std::move(failed);
    }
    PTP_WAIT wait = CreateThreadpoolWait(&opener_ended, opener.get(), nullptr);
    if (wait == nullptr) return false;
    opener.release();  // the callback owns it now
    SetThreadpoolWait(wait, process, nullptr);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace tess::shell::detail
