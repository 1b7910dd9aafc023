/*
 * Four threads change properties on their own nodes of one shared tree while a listener counts the
 * calls and reads the tree from inside each. The totals are compared only after all workers have
 * joined.
 */
#include <gtest/gtest.h>

#include <thread>

#include "vuvurizo/tests/tree_listener_fixture.hpp"

namespace vuvurizo::devices {
namespace {

TEST(DeviceTreeThreads, ChangesFromManyThreadsReachEveryListenerWithoutLocksHeld) {
  auto tree = device_tree::create();
  auto listener = vorn::com::details::make_value<recording_listener_impl>();
  listener->record = false;
  // Reading the tree from inside a call must not deadlock.
  listener->also = [&](const heard&) { (void)tree->find(u"COM0"); };
  tree->add_listener(listener.get());
  constexpr int threads = 4, changes = 500;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      auto node = tree->get_node(u"Ports\uFFFFCOM" + std::u16string(1, char16_t(u'0' + t)), true).first;
      for (int i = 0; i < changes; ++i) {
        node->set_property(static_cast<properties::property_id>(i % 7),
                           std::make_shared<test_property<1>>(i));
        // Ten times per thread, a listener joins and leaves while other threads may be sending
        // changes.
        if (i % 50 == 0) {
          auto extra = vorn::com::details::make_value<recording_listener_impl>();
          extra->record = false;
          tree->add_listener(extra.get());
          tree->remove_listener(extra.get());
        }
      }
    });
  for (auto& worker : workers) worker.join();
  // 4 * 500 = 2000: setting an id again, as `i % 7` does, still counts as a change.
  EXPECT_EQ(listener->calls.load(), threads * changes);
  // One "Ports" node shared by all threads, plus four ports.
  EXPECT_EQ(tree->list(nullptr, true).size(), 1u + threads);
  EXPECT_TRUE(tree->self_check());
}

}  // namespace
}  // namespace vuvurizo::devices
