/*
 * Checks that a shared_state accepts one outcome, value or failure, and refuses later ones, and
 * that a coroutine awaiting it gets that outcome whether it was set beforehand or comes later from
 * another thread.
 */
#include "quarn/shared_state.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "quarn/future.hpp"

using namespace quarn::details;

TEST(SharedState, CompletesOnceAndResumesTheWaiter) {
  auto ready = make_shared_state<int>();
  EXPECT_TRUE(ready->set_value(4));
  EXPECT_FALSE(ready->set_value(5));  // completed already
  EXPECT_FALSE(ready->fail(make_hresult_exception(E_FAIL)));
  auto got = [](std::shared_ptr<shared_state<int>> s) -> future<int> { co_return co_await *s; }(ready);
  ASSERT_TRUE(got.ready());  // already complete: no suspension
  EXPECT_EQ(got.get(), 4);

  auto later = make_shared_state<>();
  auto waited = [](std::shared_ptr<shared_state<>> s) -> future<> { co_await *s; }(later);
  EXPECT_FALSE(waited.ready());
  std::thread([&] { later->fail(make_hresult_exception(E_ACCESSDENIED)); }).join();
  // The join covers only the thread that called fail; the coroutine may be resumed elsewhere, so
  // its own end is waited for.
  wait_for_future(waited);
  EXPECT_THROW(waited.get(), hresult_error);
}
