#include "vuvurizo/tree/device_tree.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace vuvurizo::tree {
namespace {

const std::u16string sep(1, path_separator);

struct recording_listener : tree_listener {
  std::vector<tree_event> events;
  std::function<void(const tree_event&)> also;
  void on_tree_changed(const tree_event& event) override {
    events.push_back(event);
    if (also) also(event);
  }
};

TEST(DeviceTree, NodesByPathFindAndList) {
  auto tree = device_tree::create();
  auto [serial, created] = tree->get_node(u"My Computer" + sep + u"Serial", true);
  ASSERT_TRUE(serial);
  EXPECT_TRUE(created);
  EXPECT_FALSE(tree->get_node(u"My Computer" + sep + u"Serial", true).second);
  EXPECT_EQ(tree->get_node(u"My Computer" + sep + u"Nothing", false).first, nullptr);
  EXPECT_EQ(serial->path(), u"My Computer" + sep + u"Serial");

  auto com7 = tree->create_child(u"COM7", serial).lock();
  auto com3 = tree->create_child(u"COM3", serial).lock();
  EXPECT_EQ(tree->create_child(u"COM7", serial).lock(), com7);  // same name: the same node
  EXPECT_EQ(com7->parent(), serial);
  EXPECT_EQ(tree->find(u"COM3"), com3);
  EXPECT_EQ(tree->find(u"My Computer" + sep + u"Serial" + sep + u"COM7"), com7);
  EXPECT_EQ(tree->find(u"COM9"), nullptr);

  auto below = tree->list(nullptr);
  ASSERT_EQ(below.size(), 4u);
  EXPECT_EQ(below[1], serial);
  EXPECT_EQ(below[2], com7);
  EXPECT_EQ(below[3], com3);
  EXPECT_EQ(tree->list(serial).size(), 2u);
  EXPECT_TRUE(tree->self_check());
}

TEST(DeviceTree, PropertiesByIdWithChangeEvents) {
  auto tree = device_tree::create();
  auto listener = std::make_shared<recording_listener>();
  tree->add_listener(listener);
  auto node = tree->get_node(u"COM1", true).first;
  auto value = std::make_shared<int>(7);
  node->set_property(42, value);
  EXPECT_EQ(node->get_property(42), value);
  EXPECT_TRUE(node->has_property(42));
  EXPECT_TRUE(node->remove_property(42));
  EXPECT_FALSE(node->remove_property(42));  // nothing to remove, nothing reported
  EXPECT_FALSE(node->has_property(42));

  ASSERT_EQ(listener->events.size(), 2u);
  EXPECT_EQ(listener->events[0].kind, change_kind::property_changed);
  EXPECT_EQ(listener->events[0].node, node);
  EXPECT_EQ(listener->events[0].property, 42u);
  EXPECT_EQ(listener->events[0].flags, change_flags::actionable);
  EXPECT_EQ(listener->events[1].flags, change_flags::actionable | change_flags::removed);
}

TEST(DeviceTree, RemovalReportsEveryNodeChildrenFirstAndEndsChanges) {
  auto tree = device_tree::create();
  auto listener = std::make_shared<recording_listener>();
  auto port = tree->get_node(u"My Computer" + sep + u"Serial" + sep + u"COM4", true).first;
  auto serial = port->parent();
  tree->add_listener(listener);
  EXPECT_TRUE(tree->remove(u"Serial"));
  EXPECT_FALSE(tree->remove(u"Serial"));
  ASSERT_EQ(listener->events.size(), 2u);
  EXPECT_EQ(listener->events[0].kind, change_kind::node_removed);
  EXPECT_EQ(listener->events[0].node, port);
  EXPECT_EQ(listener->events[1].node, serial);
  EXPECT_TRUE(port->removed());
  EXPECT_EQ(tree->find(u"COM4"), nullptr);
  // A removed node a client still holds takes no properties and reports nothing.
  port->set_property(1, std::make_shared<int>(1));
  EXPECT_FALSE(port->has_property(1));
  EXPECT_EQ(listener->events.size(), 2u);
  EXPECT_TRUE(tree->self_check());
}

TEST(DeviceTree, EventFilterActsOnlyOnActionableChangesAndRemovals) {
  struct filter_case {
    change_kind kind;
    uint32_t flags;
    bool ignored;
  };
  const filter_case cases[] = {
      {change_kind::property_changed, 0, true},
      {change_kind::property_changed, change_flags::actionable, false},
      {change_kind::property_changed, change_flags::actionable | change_flags::loaded, true},
      {change_kind::property_changed, change_flags::actionable | change_flags::removed, false},
      {change_kind::property_changed, change_flags::removed, true},
      {change_kind::node_removed, 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(device_node::ignore_event(c.kind, c.flags), c.ignored)
        << static_cast<int>(c.kind) << " flags " << c.flags;
}

TEST(DeviceTree, ListenersMayChangeTheTreeAndTheListenerListFromInsideACall) {
  auto tree = device_tree::create();
  auto node = tree->get_node(u"COM1", true).first;
  auto first = std::make_shared<recording_listener>();
  auto second = std::make_shared<recording_listener>();
  auto late = std::make_shared<recording_listener>();
  // The first listener answers a change with another change, removes the second listener and
  // adds a third: the call in progress still reaches the second, the new one only hears later
  // events.
  first->also = [&](const tree_event& event) {
    if (event.property == 1) {
      tree->remove_listener(second.get());
      tree->add_listener(late);
      event.node->set_property(2, std::make_shared<int>(2));
    }
  };
  tree->add_listener(first);
  tree->add_listener(second);
  node->set_property(1, std::make_shared<int>(1));

  ASSERT_EQ(first->events.size(), 2u);
  EXPECT_EQ(first->events[1].property, 2u);
  ASSERT_EQ(second->events.size(), 1u);
  EXPECT_EQ(second->events[0].property, 1u);
  ASSERT_EQ(late->events.size(), 1u);
  EXPECT_EQ(late->events[0].property, 2u);
  EXPECT_TRUE(node->has_property(2));
}

}  // namespace
}  // namespace vuvurizo::tree
