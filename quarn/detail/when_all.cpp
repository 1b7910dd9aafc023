#include "quarn/when_all.hpp"

namespace quarn::details {

when_all_state::when_all_state(std::vector<future<>>& futures) : remaining(0) {
  members.reserve(futures.size());
  for (auto& f : futures)
    if (f) members.push_back(std::move(f));  // an empty entry has nothing to wait for
  remaining.store(static_cast<std::uint32_t>(members.size()), std::memory_order_relaxed);
}

when_all_state::when_all_state(when_all_state&& other) noexcept
    : first_failure(std::move(other.first_failure)),
      members(std::move(other.members)),
      remaining(other.remaining.load(std::memory_order_relaxed)),
      continuation(other.continuation),
      failed(other.failed.load(std::memory_order_relaxed)) {}

namespace {

// Finishing a member; the one that brings the count to 0 resumes the when_all coroutine on
// its own thread. Nothing of the state is touched after that.
void finish_member(when_all_state* state) {
  if (state->remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) state->continuation.resume();
}

fire_and_forget when_all_member(future<> f, when_all_state* state) {
  try {
    co_await f;
  } catch (...) {
    if (!state->failed.exchange(true, std::memory_order_acq_rel))
      state->first_failure = std::current_exception();
  }
  f.release();
  finish_member(state);
}

struct start_members {
  when_all_state* state;
  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> self) {
    state->continuation = self;
    state->remaining.fetch_add(1, std::memory_order_relaxed);  // held while the members start
    std::vector<future<>> members = std::move(state->members);
    for (auto& f : members) when_all_member(std::move(f), state);
    // Every member finished already: go on without suspending.
    return state->remaining.fetch_sub(1, std::memory_order_acq_rel) != 1;
  }
  void await_resume() const noexcept {}
};

}  // namespace

future<> when_all(when_all_state state) {
  if (state.members.empty()) co_return;
  co_await start_members{&state};
  if (state.first_failure) std::rethrow_exception(state.first_failure);
}

}  // namespace quarn::details
