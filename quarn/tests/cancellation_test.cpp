/*
 * Checks how a cancel spreads from a source to its tokens, their subscriptions, its child sources
 * and a coroutine tied to a token. A source stays cancelled: a second cancel runs no callback
 * again, and whatever is attached late learns of it at once, by an exception or by being cancelled
 * itself. A running coroutine notices only when it reaches an await.
 */
#include "quarn/cancellation.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "quarn/tests/test_support.hpp"

using namespace quarn::details;
using quarn_test::manual_event;

TEST(Cancellation, CancelRunsEachCallbackOnceAndMarksTokens) {
  cancellation_source source;
  cancellation_token a(source), b(source);
  int runs_a = 0, runs_b = 0;
  cancellation_subscription sub_a(a, [&] { ++runs_a; });
  cancellation_subscription sub_b(b, [&] { ++runs_b; });
  {
    // Ends with this block, before the cancel, so its callback must no longer be reachable from
    // the token.
    cancellation_subscription gone(a, [&] { ADD_FAILURE() << "a destroyed subscription ran"; });
  }
  source.body()->self_check();
  source.cancel();
  source.cancel();
  EXPECT_EQ(runs_a, 1);
  EXPECT_EQ(runs_b, 1);
  EXPECT_TRUE(a.is_cancelled());
  EXPECT_THROW(b.throw_if_cancelled(), operation_cancelled);
  EXPECT_THROW(cancellation_subscription(a, [] {}), operation_cancelled);
}

TEST(Cancellation, TokenOfACancelledSourceThrowsAndIsNotListed) {
  cancellation_source source;
  source.cancel();
  EXPECT_THROW(cancellation_token{source}, operation_cancelled);
  source.cancel();  // would walk a dangling entry if the failed token had been listed
  EXPECT_TRUE(source.is_cancelled());
}

TEST(Cancellation, ParentCancelsLiveChildrenAndSkipsFreedOnes) {
  cancellation_source parent;
  cancellation_source live;
  parent.body()->add_child(live.body());
  {
    // Goes out of scope after being added, so the parent's cancel below meets a child that no
    // longer has an owner here.
    cancellation_source freed;
    parent.body()->add_child(freed.body());
  }
  cancellation_token token(live);
  int runs = 0;
  cancellation_subscription sub(token, [&] { ++runs; });
  parent.cancel();
  EXPECT_TRUE(live.is_cancelled());
  EXPECT_EQ(runs, 1);

  cancellation_source late;
  parent.body()->add_child(late.body());  // added after the cancel: cancelled at once
  EXPECT_TRUE(late.is_cancelled());
  cancellation_source child_only;
  cancellation_source unrelated_parent;
  unrelated_parent.body()->add_child(child_only.body());
  child_only.cancel();
  EXPECT_FALSE(unrelated_parent.is_cancelled());  // cancellation flows down only
}

TEST(Cancellation, CoroutineWithATokenStopsAtItsNextAwait) {
  cancellation_source source;
  manual_event e;
  bool reached_end = false;
  auto f = [](cancellation_source source, manual_event& e, bool& end) -> future<> {
    cancellation_token token(source, co_await current_state);
    co_await e;
    // Never suspends, yet still counts as a cancellation point: the cancel came while the
    // coroutine was waiting in the await before it.
    co_await std::suspend_never{};
    end = true;
  }(source, e, reached_end);
  source.cancel();
  e.set();
  ASSERT_TRUE(f.ready());
  EXPECT_THROW(f.get(), operation_cancelled);
  EXPECT_FALSE(reached_end);

  std::atomic<std::uint8_t> flag{0};
  // While the flag is zero the second argument comes back unchanged, so the check can be wrapped
  // around a result.
  EXPECT_EQ(throw_if_cancelled(flag, 5), 5);
  flag = 1;
  EXPECT_THROW(throw_if_cancelled(flag, 5), operation_cancelled);
}
