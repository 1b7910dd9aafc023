// IAsyncSite: the main window's asynchronous work (its async scope, which owns the futures of
// work that must end before the window goes) and its private thread pool of one to two threads.
// Implemented by async_site_impl.hpp.
#pragma once

#include <exception>
#include <mutex>
#include <vector>

#include "platform/base/guid.hpp"
#include "platform/base/threadpool.hpp"
#include "quarn/cancellation.hpp"
#include "quarn/future.hpp"
#include "vorn/core/base/com/object.hpp"

namespace vorn {

// Outstanding work of the window: a cancellation source handed to the work and the futures of
// that work. Safe from any thread.
class async_site {
 public:
  async_site() = default;
  async_site(const async_site&) = delete;
  async_site& operator=(const async_site&) = delete;

  const quarn::details::cancellation_source& source() const noexcept { return source_; }
  // Takes ownership of the work's future.
  void track(quarn::details::future<> work);
  std::size_t pending() const;
  // Moves the pending futures out.
  std::vector<quarn::details::future<>> take_pending();

 private:
  quarn::details::cancellation_source source_;
  mutable std::mutex lock_;
  std::vector<quarn::details::future<>> pending_;
};

// Cancels the scope's source when work is pending, then on the thread pool awaits every pending
// future and rethrows the first failure; posts `done_message` to `ui_thread_id` in every case.
quarn::details::future<> stop_all_coroutine(async_site& scope, DWORD ui_thread_id, UINT done_message);

// The drain of the window's destroy work: registers "QVXWM_STOPALL", starts stop_all_coroutine
// and runs a nested loop of thread messages (window messages stay queued) until it is posted or
// WM_QUIT arrives (reposted for the outer loop). Call while the UI-return hook is installed: it
// runs each "QVXWM_UIRETURN" continuation once, and the loop does not run it again.
// Returns the first failure of the work (null when none). Cancel first: work parked in the idle
// queue or waiting for the UI thread must have been released before (idle_queue::cancel_all).
std::exception_ptr drain_async_site(async_site& scope, DWORD ui_thread_id);

}  // namespace vorn

struct IAsyncSite : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{A13FB36F-CEF5-4896-B193-4F9B721FBEFE}");

  virtual vorn::async_site* async_scope() = 0;
  // The scope takes ownership of the future.
  virtual void track(quarn::details::future<> work) = 0;
  // The window's private pool, created on first use (1 to 2 threads; std::bad_alloc or an
  // HRESULT error when it cannot be made). For the UI thread.
  virtual PTP_POOL* private_thread_pool() = 0;

 protected:
  ~IAsyncSite() = default;
};
