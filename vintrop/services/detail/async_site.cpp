/*
 * Keeps the window's outstanding futures behind a lock and, at closing, cancels and awaits them
 * while the UI thread goes on handling thread messages. drain_async_site starts
 * stop_all_coroutine, which cancels first and then awaits the futures on the thread pool; a thread
 * message announces the end and breaks the drain loop. A failure travels back to the drain's
 * caller through the stopping future. The private pool is separate from this: made on first
 * request, closed by its destructor.
 */
#include "vintrop/services/async_site.hpp"

#include <new>
#include <utility>

#include "platform/base/hresult.hpp"
#include "platform/window/messages.hpp"
#include "quarn/error.hpp"
#include "quarn/thread_pool.hpp"
#include "quarn/ui_return.hpp"
#include "quarn/when_all.hpp"
#include "vintrop/services/async_site_impl.hpp"

namespace vorn {

void async_site::track(quarn::details::future<> work) {
  std::lock_guard lock(lock_);
  pending_.push_back(std::move(work));
}

std::size_t async_site::pending() const {
  std::lock_guard lock(lock_);
  return pending_.size();
}

std::vector<quarn::details::future<>> async_site::take_pending() {
  std::lock_guard lock(lock_);
  return std::exchange(pending_, {});
}

namespace {

quarn::details::future<> stop_all_on_pool(async_site& scope, DWORD ui_thread_id, UINT done_message) {
  // Posting from a destructor wakes the drain loop on a normal end and on an exception alike.
  struct post_done {
    DWORD thread;
    UINT message;
    ~post_done() { PostThreadMessageW(thread, message, 0, 0); }
  } done{ui_thread_id, done_message};
  co_await quarn::details::resume_on_thread_pool{};
  std::vector<quarn::details::future<>> work = scope.take_pending();
  if (!work.empty()) co_await quarn::details::when_all(std::move(work));
}

}  // namespace

quarn::details::future<> stop_all_coroutine(async_site& scope, DWORD ui_thread_id, UINT done_message) {
  if (scope.pending() != 0) scope.source().cancel();
  return stop_all_on_pool(scope, ui_thread_id, done_message);
}

std::exception_ptr drain_async_site(async_site& scope, DWORD ui_thread_id) {
  const UINT stop_all = RegisterWindowMessageW(u"QVXWM_STOPALL");
  quarn::details::future<> stopping = stop_all_coroutine(scope, ui_thread_id, stop_all);
  MSG msg;
  const HWND thread_messages_only = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));
  for (;;) {
    const BOOL got = GetMessageW(&msg, thread_messages_only, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // for the outer loop
      break;
    }
    if (got == -1 || msg.message == stop_all) break;
    if (msg.message == quarn::details::ui_return_message()) continue;  // the hook has run it
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // The done message is sent while the coroutine's locals are destroyed, before its future
  // completes, and the loop can also end by WM_QUIT or an error. Without this wait the work could
  // still be using `scope` after the return.
  quarn::details::wait_for_future(stopping);
  try {
    stopping.get();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

}  // namespace vorn

namespace vintrop {

private_pool::~private_pool() {
  if (created_) CloseThreadpool(pool_);
}

PTP_POOL* private_pool::get() {
  if (created_) return &pool_;
  PTP_POOL pool = CreateThreadpool(nullptr);
  if (pool == nullptr) throw std::bad_alloc();
  if (!SetThreadpoolThreadMinimum(pool, 1)) {
    // Read before CloseThreadpool, which may overwrite the thread's last error.
    const DWORD error = GetLastError();
    CloseThreadpool(pool);
    quarn::details::throw_win32_error(error);
  }
  SetThreadpoolThreadMaximum(pool, 2);
  pool_ = pool;
  created_ = true;
  return &pool_;
}

}  // namespace vintrop
