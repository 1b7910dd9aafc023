#include "vintrop/services/idle_queue.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quarn/future.hpp"

namespace {

// Hooks over plain flags; posted runners wait in `posted` until the test runs them.
struct fake_window {
  bool closing = false;
  bool enabled = true;
  std::vector<std::function<void()>> posted;
  vintrop::idle_queue queue{{[this] { return closing; }, [this] { return enabled; },
                             [this](std::function<void()> runner) { posted.push_back(std::move(runner)); }}};

  void run_posted() {
    auto runners = std::move(posted);
    posted.clear();
    for (auto& r : runners) r();
  }
};

TEST(idle_queue, ItemsWaitForTheLastModalSectionAndForTheWindowToBeEnabled) {
  fake_window w;
  std::vector<std::string> ran;
  w.queue.enter_modal_section();
  w.queue.enter_modal_section();
  w.queue.run_when_idle([&](bool cancelled) { ran.push_back(cancelled ? "a cancelled" : "a"); });
  EXPECT_TRUE(w.posted.empty());
  w.queue.leave_modal_section();
  EXPECT_TRUE(w.posted.empty());  // one section still open
  w.queue.leave_modal_section();
  ASSERT_EQ(w.posted.size(), 1u);
  w.run_posted();
  EXPECT_EQ(ran, std::vector<std::string>{"a"});

  w.enabled = false;
  w.queue.run_when_idle([&](bool) { ran.push_back("b"); });
  EXPECT_TRUE(w.posted.empty());
  w.queue.on_enable(false);
  EXPECT_TRUE(w.posted.empty());
  w.enabled = true;
  w.queue.on_enable(true);
  w.run_posted();
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(w.queue.size(), 0u);

  // A runner stops when the window is disabled by an item (a dialog) and the rest waits.
  w.queue.enter_modal_section();
  w.queue.run_when_idle([&](bool) {
    ran.push_back("c");
    w.enabled = false;
  });
  w.queue.run_when_idle([&](bool) { ran.push_back("d"); });
  w.queue.leave_modal_section();
  w.run_posted();
  EXPECT_EQ(ran.back(), "c");
  EXPECT_EQ(w.queue.size(), 1u);
  // An unbalanced leave does not wrap the count around.
  w.queue.leave_modal_section();
  EXPECT_EQ(w.queue.modal_count(), 0u);
}

TEST(idle_queue, TheQueueOwnsItsItemsAndClosingRunsEachOnceCancelled) {
  fake_window w;
  std::vector<std::string> ran;
  w.queue.enter_modal_section();
  {
    // The caller's callable and state go out of scope; the queue keeps its own copies.
    auto payload = std::make_shared<std::string>("first");
    w.queue.run_when_idle(
        [&ran, payload](bool cancelled) { ran.push_back(*payload + (cancelled ? "!" : "")); });
  }
  w.queue.run_when_idle([&](bool cancelled) {
    ran.push_back(cancelled ? "second!" : "second");
    w.queue.run_when_idle([&](bool c) { ran.push_back(c ? "nested!" : "nested"); });
  });
  w.closing = true;
  w.queue.cancel_all();
  EXPECT_EQ(ran, (std::vector<std::string>{"first!", "second!", "nested!"}));
  EXPECT_EQ(w.queue.size(), 0u);
  // After the close began, items run at once, cancelled.
  w.queue.run_when_idle([&](bool cancelled) { ran.push_back(cancelled ? "late!" : "late"); });
  EXPECT_EQ(ran.back(), "late!");
  EXPECT_TRUE(w.posted.empty());
}

quarn::details::future<> idle_waiter(vintrop::idle_queue& queue, std::string& state) {
  state = "waiting";
  try {
    co_await vintrop::wait_ui_idle(queue);
    state = "idle";
  } catch (const quarn::details::operation_cancelled&) {
    state = "cancelled";
  }
}

TEST(idle_queue, WaitUiIdleResumesWhenIdleOrEndsCancelledAtClose) {
  fake_window w;
  std::string first, second;
  auto f1 = idle_waiter(w.queue, first);
  EXPECT_EQ(first, "waiting");
  w.run_posted();
  EXPECT_EQ(first, "idle");

  w.queue.enter_modal_section();
  auto f2 = idle_waiter(w.queue, second);
  w.closing = true;
  w.queue.cancel_all();
  EXPECT_EQ(second, "cancelled");
  EXPECT_TRUE(f2.ready());
}

}  // namespace
