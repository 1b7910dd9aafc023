#include "quarn/future.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "quarn/tests/test_support.hpp"
#include "quarn/thread_pool.hpp"

using namespace quarn::details;
using quarn_test::frame_probe;
using quarn_test::manual_event;

namespace {

future<int> value_after(manual_event& e, int v, frame_probe) {
  co_await e;
  co_return v;
}

future<std::string> immediate(std::string s) { co_return s; }

struct marked_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};
future<> throws_after(manual_event& e) {
  co_await e;
  throw marked_error("boom");
}

const marked_error* caught_from(future<> f) {
  try {
    f.get();
  } catch (const marked_error& e) {
    return &e;
  }
  return nullptr;
}

future<> awaits(future<int> f, int* out) { *out = co_await f; }

}  // namespace

TEST(Future, FrameIsFreedByWhicheverEndsLast) {
  // The future goes first: the coroutine runs on and frees its frame at its end.
  {
    std::atomic<int> freed{0};
    manual_event e;
    { auto f = value_after(e, 1, frame_probe(&freed)); }
    EXPECT_EQ(freed, 0);
    e.set();
    EXPECT_EQ(freed, 1);
  }
  // The coroutine goes first: it parks, and the last future's release frees the frame.
  {
    std::atomic<int> freed{0};
    manual_event e;
    auto f = value_after(e, 2, frame_probe(&freed));
    auto copy = f;
    e.set();
    EXPECT_TRUE(f.ready());
    EXPECT_EQ(freed, 0);
    f.release();
    EXPECT_EQ(freed, 0);
    EXPECT_EQ(copy.get(), 2);
    copy.release();
    EXPECT_EQ(freed, 1);
  }
}

TEST(Future, AwaitingAFinishedFutureDoesNotSuspend) {
  int out = 0;
  manual_event e;
  e.set();
  auto producer = value_after(e, 7, frame_probe(nullptr));
  auto consumer = awaits(std::move(producer), &out);
  EXPECT_TRUE(consumer.ready());  // went on inside the call: it never suspended
  EXPECT_EQ(out, 7);
}

TEST(Future, AwaiterResumesWhenTheProducerFinishes) {
  int out = 0;
  manual_event e;
  auto consumer = awaits(value_after(e, 9, frame_probe(nullptr)), &out);
  EXPECT_FALSE(consumer.ready());
  e.set();  // the producer resumes its awaiter on this thread
  EXPECT_TRUE(consumer.ready());
  EXPECT_EQ(out, 9);
}

TEST(Future, AwaiterGetsTheSameExceptionObject) {
  manual_event e;
  auto producer = throws_after(e);
  auto consumer = [](future<> f) -> future<const marked_error*> {
    try {
      co_await f;
    } catch (const marked_error& caught) {
      co_return &caught;
    }
    co_return nullptr;
  }(producer);
  e.set();
  ASSERT_TRUE(consumer.ready());
  const marked_error* seen = consumer.get();
  ASSERT_NE(seen, nullptr);
  EXPECT_STREQ(seen->what(), "boom");
  EXPECT_EQ(caught_from(producer), seen);  // the stored object itself, not a copy
}

TEST(Future, OnlyFutureMovesTheValueOutWhileCopiesShareIt) {
  auto f = immediate(std::string(100, 'x'));
  auto copy = f;
  EXPECT_EQ(f.get().size(), 100u);  // two futures: copied
  EXPECT_EQ(copy.get().size(), 100u);
  f.release();
  EXPECT_EQ(copy.get().size(), 100u);  // the only one: moved out
}

TEST(Future, OnlyFutureTakesTheExceptionAndASecondReadSaysSo) {
  manual_event e;
  auto f = throws_after(e);
  auto copy = f;
  e.set();
  EXPECT_THROW(f.get(), marked_error);  // two futures: both see the stored exception
  EXPECT_THROW(copy.get(), marked_error);
  f.release();
  try {
    copy.get();  // the only one: the exception moves to this handler
  } catch (const marked_error&) {
  }
  EXPECT_THROW(copy.get(), std::logic_error);
  EXPECT_THROW(copy.get(), std::logic_error);
}

TEST(Future, CancelRequestedFlagThrowsAtTheNextAwait) {
  manual_event e;
  state_base* self = nullptr;
  auto f = [](manual_event& e, state_base** self) -> future<int> {
    *self = co_await current_state;
    co_await e;
    co_await std::suspend_never{};  // a cancellation point
    co_return 1;
  }(e, &self);
  ASSERT_NE(self, nullptr);
  self->cancel_requested = 1;
  e.set();
  ASSERT_TRUE(f.ready());
  EXPECT_THROW(f.get(), operation_cancelled);
}

TEST(Future, WaitForFutureBlocksUntilPoolWorkEnds) {
  auto f = []() -> future<int> {
    co_await resume_on_thread_pool{};
    co_return 5;
  }();
  wait_for_future(f);
  EXPECT_EQ(f.get(), 5);

  auto failing = []() -> future<> {
    co_await resume_on_thread_pool{};
    throw_hresult(E_ACCESSDENIED);
  }();
  wait_for_future(failing);  // does not rethrow by itself
  EXPECT_THROW(failing.get(), hresult_error);
}

TEST(FireAndForgetDeathTest, AnEscapingExceptionEndsTheProcessWithAReport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto body = [](manual_event& e) -> fire_and_forget {
    co_await e;
    throw marked_error("lost on purpose");
  };
  EXPECT_DEATH(
      {
        manual_event e;
        body(e);
        e.set();  // the body throws on this thread, after its first suspension
      },
      "exception escaped a fire_and_forget coroutine: lost on purpose");
}
