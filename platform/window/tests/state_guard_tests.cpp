// The window system's state guards: calling out to user code, or taking locks out of order,
// while holding a part of the state is caught in debug builds.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/window/detail/state.hpp"

namespace {

using namespace tess::winsys::detail;

// The checks are debug assertions: a release build would run the faulty code for real.
#ifdef NDEBUG
#define SKIP_UNLESS_DEBUG() GTEST_SKIP() << "debug-build check"
#else
#define SKIP_UNLESS_DEBUG() (void)0
#endif

TEST(StateGuards, CallingOutWhileHoldingALockIsCaught) {
  SKIP_UNLESS_DEBUG();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto windows = state().windows.lock();
        call_out("test procedure", [] { return 0; });
      },
      "holding a window-system lock");
}

TEST(StateGuards, LocksTakenOutOfOrderOrTwiceAreCaught) {
  SKIP_UNLESS_DEBUG();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto input = state().input.lock();
        auto windows = state().windows.lock();
      },
      "out of order");
  EXPECT_DEATH(
      {
        auto input = state().input.lock();
        auto again = state().input.lock();
      },
      "taken twice");
}

TEST(StateGuards, CallOutWithoutLocksReportsAnExceptionAndAnswersZero) {
  static std::string reported;
  tess::set_window_exception_reporter([](const char* what) { reported = what; });
  int answer = call_out("test procedure", []() -> int { throw std::runtime_error("boom"); });
  tess::set_window_exception_reporter(nullptr);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(reported, "test procedure: boom");
}

}  // namespace
