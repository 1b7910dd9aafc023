// async_scope: the outstanding asynchronous work of an owner (futures of nothing) and the
// cancellation source handed to it. drain() cancels the source and blocks until all of the work
// has ended; the destructor drains.
#pragma once

#include <mutex>
#include <vector>

#include "quarn/cancellation.hpp"
#include "quarn/future.hpp"

namespace quarn::details {

class async_scope {
 public:
  async_scope() = default;
  ~async_scope() { drain(); }
  async_scope(const async_scope&) = delete;
  async_scope& operator=(const async_scope&) = delete;

  void add(future<> work);
  const cancellation_source& source() const noexcept { return source_; }

  // With nothing outstanding, returns without cancelling. Otherwise cancels the source, runs the
  // continuations already posted to this thread (pump_ui_returns), waits for every future
  // (failures are dropped) and forgets them. Call on the UI thread only after its message loop
  // (and hook) has ended.
  void drain();

 private:
  cancellation_source source_;
  std::mutex lock_;
  std::vector<future<>> work_;
};

}  // namespace quarn::details
