// Helpers of the quarn tests: a single-threaded manual event and a frame-lifetime probe.
#pragma once

#include <atomic>
#include <chrono>
#include <coroutine>
#include <thread>
#include <utility>

namespace quarn_test {

// co_await suspends until set() is called; set() resumes the waiter on the calling thread.
struct manual_event {
  std::coroutine_handle<> waiter;
  bool signalled = false;

  bool await_ready() const noexcept { return signalled; }
  void await_suspend(std::coroutine_handle<> h) noexcept { waiter = h; }
  void await_resume() const noexcept {}
  void set() {
    signalled = true;
    if (auto h = std::exchange(waiter, nullptr)) h.resume();
  }
};

// Passed by value to a coroutine: its copy lives in the frame and counts the frame's end.
struct frame_probe {
  std::atomic<int>* freed;
  explicit frame_probe(std::atomic<int>* f) : freed(f) {}
  frame_probe(const frame_probe& o) : freed(o.freed) {}
  frame_probe(frame_probe&& o) noexcept : freed(std::exchange(o.freed, nullptr)) {}
  ~frame_probe() {
    if (freed) freed->fetch_add(1);
  }
};

// Polls `done` (set by other threads) until true; the tests bound it by ctest's time-out.
template <class F>
void wait_until(F done) {
  while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace quarn_test
