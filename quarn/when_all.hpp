// when_all: a future that completes when every member future has finished, rethrowing the
// failure recorded first (members are not cancelled by a failure; all are waited for).
//
//   std::vector<quarn::details::future<>> parts = ...;
//   co_await quarn::details::when_all(quarn::details::when_all_state(parts));
#pragma once

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <vector>

#include "quarn/future.hpp"

namespace quarn::details {

struct when_all_state {
  // Moves the futures in; the caller's vector keeps empty entries.
  explicit when_all_state(std::vector<future<>>& futures);
  explicit when_all_state(std::vector<future<>>&& futures) : when_all_state(futures) {}
  when_all_state(when_all_state&& other) noexcept;

  std::exception_ptr first_failure;
  std::vector<future<>> members;
  // Members not finished yet, plus one for the when_all coroutine while it starts them.
  std::atomic<std::uint32_t> remaining;
  std::coroutine_handle<> continuation;
  std::atomic<bool> failed{false};
};

future<> when_all(when_all_state state);
inline future<> when_all(std::vector<future<>> futures) { return when_all(when_all_state(futures)); }

}  // namespace quarn::details
