/*
 * Checks that drain leaves the cancellation source untouched when no work was added, and otherwise
 * cancels it and returns only after the added coroutines have ended.
 */
#include "quarn/async_scope.hpp"

#include <gtest/gtest.h>

#include "quarn/thread_pool.hpp"

using namespace quarn::details;

TEST(AsyncScope, DrainWithoutWorkLeavesTheSourceAlone) {
  async_scope scope;
  scope.drain();
  EXPECT_FALSE(scope.source().is_cancelled());
}

TEST(AsyncScope, DrainCancelsAndWaitsForAllWork) {
  std::atomic<int> ended{0};
  {
    async_scope scope;
    for (int i = 0; i < 4; ++i)
      scope.add([](cancellation_source source, std::atomic<int>& ended) -> future<> {
        cancellation_token token(source, co_await current_state);
        // The loop below has no exit of its own, so this destructor runs only when an await
        // throws; the count reaches 4 once all four bodies have unwound.
        struct count_end {
          std::atomic<int>& n;
          ~count_end() { ++n; }
        } guard{ended};
        for (;;) co_await resume_on_thread_pool{};  // stops at the first await after the cancel
      }(scope.source(), ended));
    scope.drain();
    EXPECT_TRUE(scope.source().is_cancelled());
    EXPECT_EQ(ended, 4);
  }
}
