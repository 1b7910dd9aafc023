/*
 * Checks that when_all finishes only after its last member has, and then rethrows the failure that
 * was recorded first, if there was one. The members wait at events fired by hand, so a test
 * decides the order in which they end. With no members, or with finished ones only, the result is
 * ready at once.
 */
#include "quarn/when_all.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "quarn/cancellation.hpp"
#include "quarn/tests/test_support.hpp"

using namespace quarn::details;
using quarn_test::manual_event;

namespace {
future<> finish(manual_event& e, const char* failure, int& done) {
  co_await e;
  // Counted ahead of the throw, so that failing members are part of the total.
  ++done;
  if (failure) throw std::runtime_error(failure);
}
}  // namespace

TEST(WhenAll, EmptyCompletesAtOnce) {
  for (std::size_t empty_entries : {0, 2}) {  // an empty entry counts as nothing
    auto all = when_all(std::vector<future<>>(empty_entries));
    EXPECT_TRUE(all.ready());
    EXPECT_NO_THROW(all.get());
  }
}

TEST(WhenAll, WaitsForEveryMemberAndRethrowsTheFirstRecordedFailure) {
  manual_event e[3];
  int done = 0;
  std::vector<future<>> parts;
  parts.push_back(finish(e[0], nullptr, done));
  parts.push_back(finish(e[1], "second", done));
  parts.push_back(finish(e[2], "third", done));
  auto all = when_all(when_all_state(parts));
  EXPECT_FALSE(parts[0]);  // moved in; the caller's entries are empty
  e[2].set();              // fails first
  e[1].set();
  EXPECT_FALSE(all.ready());
  e[0].set();
  ASSERT_TRUE(all.ready());
  EXPECT_EQ(done, 3);
  try {
    all.get();
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& error) {
    // The member at index 2 failed before the one at index 1: time decides, not the position in
    // the vector.
    EXPECT_STREQ(error.what(), "third");
  }
}

TEST(WhenAll, AlreadyFinishedMembersCompleteWithoutSuspending) {
  manual_event e;
  e.set();
  int done = 0;
  std::vector<future<>> parts;
  for (int i = 0; i < 5; ++i) parts.push_back(finish(e, nullptr, done));
  auto all = when_all(std::move(parts));
  EXPECT_TRUE(all.ready());
  EXPECT_EQ(done, 5);
}

TEST(WhenAll, AwaitingFromACancelledCoroutineThrows) {
  cancellation_source source;
  manual_event gate;
  auto f = [](cancellation_source source, manual_event& gate) -> future<> {
    cancellation_token token(source, co_await current_state);
    co_await gate;
    // An empty list would complete at once, so the exception can only come from the cancel,
    // noticed at this await.
    co_await when_all(std::vector<future<>>{});
  }(source, gate);
  source.cancel();
  gate.set();
  EXPECT_THROW(f.get(), operation_cancelled);
}
