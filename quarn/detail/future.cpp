#include "quarn/future.hpp"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <typeinfo>

namespace quarn::details {

void state_base::release() noexcept {
  if (refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  auto guard = spin_flag_lock(spin);
  attached = 0;
  const std::coroutine_handle<> finished = self;
  guard.unlock();
  if (finished) finished.destroy();  // the coroutine is parked at its final suspension
}

void state_base::store_exception() noexcept {
  auto guard = spin_flag_lock(spin);
  index = 255;
  error = std::current_exception();
  index = 1;
  guard.keep();
}

std::coroutine_handle<> state_base::final_awaiter::await_suspend(std::coroutine_handle<> frame) noexcept {
  // Entered with the spin flag held by the result's producer. Nothing of the frame is touched
  // after the flag is released: a release on another thread may free it at once.
  state_base* s = state;
  const std::coroutine_handle<> next = std::exchange(s->continuation, nullptr);
  if (s->attached == 0) {
    spin_flag_unlock(s->spin);
    frame.destroy();  // nobody can read the result any more
  } else {
    s->self = frame;
    spin_flag_unlock(s->spin);
  }
  return next ? next : std::noop_coroutine();
}

void fire_and_forget_escaped() noexcept {
  try {
    throw;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quarn: an exception escaped a fire_and_forget coroutine: %s (%s)\n", e.what(),
                 typeid(e).name());
  } catch (...) {
    std::fprintf(stderr, "quarn: an exception escaped a fire_and_forget coroutine\n");
  }
  std::fflush(stderr);
  std::terminate();
}

bool future_base::ready() const noexcept { return state_->ready(); }

namespace {

struct completion_signal {
  std::mutex lock;
  std::condition_variable cv;
  bool done = false;
};

fire_and_forget start_completion_waiter(future_base f, completion_signal* signal) {
  co_await f;  // completion only; the result stays for the waiter's caller
  // Let go before waking the caller: its future is then the only one and takes the result,
  // and the state goes with it on the caller's thread.
  f.release();
  std::lock_guard lock(signal->lock);
  signal->done = true;
  signal->cv.notify_all();  // under the lock: the waiter cannot leave (and free signal) before
}

}  // namespace

void wait_for_future(const future_base& f) {
  if (f.ready()) return;
  completion_signal signal;
  start_completion_waiter(f, &signal);
  std::unique_lock lock(signal.lock);
  signal.cv.wait(lock, [&] { return signal.done; });
}

}  // namespace quarn::details
