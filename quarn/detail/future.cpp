#include "quarn/future.hpp"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <typeinfo>

#include "platform/base/futex_word.hpp"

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

fire_and_forget start_completion_waiter(future_base f, std::atomic<std::uint32_t>* done) {
  co_await f;  // completion only; the result stays for the waiter's caller
  // Let go before waking the caller: its future is then the only one and takes the result,
  // and the state goes with it on the caller's thread.
  f.release();
  tess::signal_completion(*done);
}

}  // namespace

void wait_for_future(const future_base& f) {
  if (f.ready()) return;
  std::atomic<std::uint32_t> done{0};
  start_completion_waiter(f, &done);
  tess::wait_for_completion(done);
}

}  // namespace quarn::details
