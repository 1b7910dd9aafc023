// IDelayedSite: calls that run later on the UI thread (deferred calls), deferred coroutine
// continuations and long operations behind the progress dialog. The main window implements it
// (delayed_impl.hpp); extensions reach it by QueryInterface on any site interface.
#pragma once

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/base/guid.hpp"
#include "quarn/cancellation.hpp"
#include "quarn/future.hpp"
#include "vorn/core/base/com/object.hpp"

namespace vorn::services {

// A deferred call's handle: a number never used again in the process; 0 is no call.
using delayed_handle = std::uint64_t;

struct IDelayedSite : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{5F750CCA-73A8-42D2-A01B-0769426AC2E5}");

  // wait = false: queues `call` for the UI thread and returns its handle (0 when the window
  // cannot take it). wait = true: on the UI thread runs it at once; from another thread queues
  // it and blocks until it has run, rethrowing its exception (operation_cancelled once the
  // window's work is cancelled; HRESULT_FROM_WIN32(ERROR_POSSIBLE_DEADLOCK) while the UI thread
  // is in a block wait); returns 0.
  virtual delayed_handle post(std::function<void()> call, bool wait) = 0;
  // The same as post.
  virtual delayed_handle post_again(std::function<void()> call, bool wait) = 0;
  // The call, when not yet run, is dropped (freed when its message arrives). Any thread.
  virtual void cancel(delayed_handle handle) = 0;
  // Resumes `frame` on the UI thread; false once the window is closing (nothing is posted).
  virtual bool post_coroutine(std::coroutine_handle<> frame) = 0;
  // Waits for `operation` on the UI thread behind the progress dialog owned by the main window.
  virtual void run_with_progress(quarn::details::future_base operation, std::u16string text,
                                 const quarn::details::cancellation_source* cancel, std::int64_t delay,
                                 const std::atomic<std::int32_t>* progress) = 0;

 protected:
  ~IDelayedSite() = default;
};

}  // namespace vorn::services
