/*
 * Checks that several coroutines can await one shared_future_impl and get the same value or the
 * same error, whether they suspend before the producer ends or arrive afterwards.
 */
#include "quarn/shared_future.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "quarn/tests/test_support.hpp"

using namespace quarn::details;
using quarn_test::manual_event;

namespace {
future<std::string> produce(manual_event& e, bool fail) {
  co_await e;
  if (fail) throw std::runtime_error("failed");
  co_return std::string("shared");
}

// Turns a failure into text, so one comparison serves both outcomes. The shared_ptr is taken by
// value and lives in the coroutine frame, which keeps the shared future alive while the read is
// suspended.
template <class T>
future<std::string> read(std::shared_ptr<shared_future_impl<T>> shared) {
  try {
    co_return co_await *shared;
  } catch (const std::runtime_error& e) {
    co_return std::string("error: ") + e.what();
  }
}
}  // namespace

TEST(SharedFuture, EveryAwaiterSeesTheSameOutcome) {
  for (bool fail : {false, true}) {
    manual_event e;
    auto shared = std::make_shared<shared_future_impl<std::string>>(produce(e, fail));
    auto a = read(shared);
    auto b = read(shared);
    EXPECT_FALSE(a.ready());
    e.set();
    wait_for_future(a);
    wait_for_future(b);
    const std::string want = fail ? "error: failed" : "shared";
    EXPECT_EQ(a.get(), want);
    EXPECT_EQ(b.get(), want);
    auto late = read(shared);  // after completion: goes on at once
    EXPECT_TRUE(late.ready());
    EXPECT_EQ(late.get(), want);
  }
}
