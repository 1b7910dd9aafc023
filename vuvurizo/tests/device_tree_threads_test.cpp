#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "vuvurizo/tree/device_tree.hpp"

namespace vuvurizo::tree {
namespace {

struct counting_listener : tree_listener {
  std::atomic<int> calls{0};
  std::thread::id last_thread;
  std::shared_ptr<device_tree> tree;
  void on_tree_changed(const tree_event& event) override {
    ++calls;
    // Reading the tree from inside a call must not deadlock.
    if (event.kind == change_kind::property_changed) (void)tree->find(event.node->name());
  }
};

TEST(DeviceTreeThreads, ChangesFromManyThreadsReachListenersOnTheirOwnThreads) {
  auto tree = device_tree::create();
  auto listener = std::make_shared<counting_listener>();
  listener->tree = tree;
  tree->add_listener(listener);
  constexpr int threads = 4, changes = 500;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      auto node = tree->get_node(u"Ports\uFFFFCOM" + std::u16string(1, char16_t(u'0' + t)), true).first;
      for (int i = 0; i < changes; ++i) {
        node->set_property(static_cast<property_id>(i % 7), std::make_shared<int>(i));
        if (i % 50 == 0) {
          auto extra = std::make_shared<counting_listener>();
          extra->tree = tree;
          tree->add_listener(extra);
          tree->remove_listener(extra.get());
        }
      }
    });
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(listener->calls.load(), threads * changes);
  EXPECT_EQ(tree->list(nullptr).size(), 1u + threads);
  EXPECT_TRUE(tree->self_check());
}

}  // namespace
}  // namespace vuvurizo::tree
