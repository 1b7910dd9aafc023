/*
 * Checks three ends of a wait on auto_cancel_timer: the time runs out, a cancel arrives during the
 * wait, or the source was cancelled before the coroutine began.
 */
#include "quarn/auto_cancel_timer.hpp"

#include <gtest/gtest.h>

#include "quarn/future.hpp"

using namespace quarn::details;

namespace {
future<int> wait_on(cancellation_source source, std::int64_t due_100ns) {
  cancellation_token token(source, co_await current_state);
  auto_cancel_timer timer(token);
  co_await timer.wait(due_100ns);
  co_return 1;
}
}  // namespace

TEST(AutoCancelTimer, ElapsesOrEndsWithTimerCancelled) {
  cancellation_source source;
  auto short_wait = wait_on(source, 10'000);  // 1 ms
  wait_for_future(short_wait);
  EXPECT_EQ(short_wait.get(), 1);

  auto long_wait = wait_on(source, 3'000'000'000);  // 300 s: only the cancel ends it
  source.cancel();
  wait_for_future(long_wait);
  EXPECT_THROW(long_wait.get(), timer_cancelled);

  // The source stays cancelled, so creating the token already throws and no timer is made; hence
  // the other exception type.
  auto on_cancelled = wait_on(source, 10'000);
  EXPECT_THROW(on_cancelled.get(), operation_cancelled);
}
