/*
 * Checks both routes an item can take through async_queue: stored until a pop takes it, or passed
 * straight to a consumer that is already suspended. The return value of push tells the routes
 * apart: the queue length after the call, or zero when nothing was stored. The consumer coroutine
 * starts running inside the call that creates it, so its readiness right afterwards shows whether
 * pop suspended.
 */
#include "quarn/async_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "quarn/future.hpp"
#include "quarn/tests/test_support.hpp"

using namespace quarn::details;
using item = async_queue::item;

namespace {
future<std::vector<item>> consume(async_queue& q, std::size_t n) {
  std::vector<item> got;
  while (got.size() < n) got.push_back(co_await q.pop());
  co_return got;
}
}  // namespace

TEST(AsyncQueue, QueuesInOrderWithoutAConsumer) {
  async_queue q;
  EXPECT_EQ(q.push({1}), 1u);
  EXPECT_EQ(q.push({2}), 2u);
  EXPECT_EQ(q.push({}), 3u);  // the end-of-stream marker is an ordinary item
  auto got = consume(q, 3);
  ASSERT_TRUE(got.ready());  // items were there: no suspension
  EXPECT_EQ(got.get(), (std::vector<item>{{1}, {2}, {}}));
  EXPECT_EQ(q.size(), 0u);
}

TEST(AsyncQueue, PushHandsTheItemToTheWaitingConsumer) {
  async_queue q;
  auto got = consume(q, 1);
  EXPECT_FALSE(got.ready());
  EXPECT_EQ(q.push({7, 8}), 0u);  // handed over, not queued
  wait_for_future(got);           // resumed on the pool
  EXPECT_EQ(got.get(), (std::vector<item>{{7, 8}}));
}

TEST(AsyncQueue, AStoredFailureWakesTheConsumerAndDropsLaterPushes) {
  async_queue q;
  auto got = consume(q, 2);
  // Satisfies the first of the two pops only. The second one meets the failure, whichever of the
  // two comes first.
  q.push({1});
  q.fail(std::make_exception_ptr(operation_cancelled()));
  q.fail(make_hresult_exception(E_FAIL));  // the first failure stays
  wait_for_future(got);
  EXPECT_THROW(got.get(), operation_cancelled);
  EXPECT_EQ(q.push({2}), 0u);
  EXPECT_THROW(consume(q, 1).get(), operation_cancelled);
}
