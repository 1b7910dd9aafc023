/*
 * Drives a device tree through creation, lookup, properties, removal and change events, and
 * compares its answers with what a recording listener heard. Each test builds its own tree, so no
 * state passes from one to the next. Events are checked by index, which makes the order of the
 * calls in a test part of what it asserts. The last test goes through the service object, which
 * wraps a tree behind an interface, instead of calling the tree directly.
 */
#include <gtest/gtest.h>

#include "vuvurizo/tests/tree_listener_fixture.hpp"

namespace vuvurizo::devices {
namespace {

// A one-unit string rather than a bare character: adding a character to a literal would be pointer
// arithmetic, not concatenation.
const std::u16string sep(1, ::tree::path_separator);
using vorn::com::details::make_value;

TEST(DeviceTree, NodesByPathFindAndList) {
  auto tree = device_tree::create();
  auto listener = make_value<recording_listener_impl>();
  tree->add_listener(listener.get());
  // The flag `true` also creates missing levels on the way, so this one call makes two nodes, "My
  // Computer" and "Serial". The pair's second value tells whether the last one is new.
  auto [serial, created] = tree->get_node(u"My Computer" + sep + u"Serial", true);
  ASSERT_TRUE(serial);
  EXPECT_TRUE(created);
  EXPECT_FALSE(tree->get_node(u"My Computer" + sep + u"Serial", true).second);
  EXPECT_EQ(tree->get_node(u"My Computer" + sep + u"Nothing", false).first, nullptr);
  EXPECT_EQ(serial->path(), u"My Computer" + sep + u"Serial");

  auto com7 = tree->create_child(u"COM7", serial.get());
  auto com3 = tree->create_child(u"COM3", serial.get());
  EXPECT_EQ(tree->create_child(u"COM7", serial.get()), com7);  // same name: the same node
  EXPECT_EQ(com7->parent(), serial);
  // `find` takes a bare name at any depth as well as a whole path.
  EXPECT_EQ(tree->find(u"COM3"), com3);
  EXPECT_EQ(tree->find(u"My Computer" + sep + u"Serial" + sep + u"COM7"), com7);
  EXPECT_EQ(tree->find(u"COM9"), nullptr);

  // Listeners hear each created node with its parent (null at the top).
  ASSERT_EQ(listener->created.size(), 4u);
  // Entry 0 is "My Computer", made on the way to "Serial". The repeated calls for "Serial" and
  // COM7 add no entries, which is why the count is 2 + 2 = 4.
  EXPECT_EQ(listener->created[0].second, nullptr);
  EXPECT_EQ(listener->created[1].first, serial.get());
  EXPECT_EQ(listener->created[2].second, serial.get());

  // The deep listing puts a parent before its children and keeps siblings in order of creation:
  // COM7 comes before COM3, so nothing is sorted by name.
  auto below = tree->list(nullptr, true);
  ASSERT_EQ(below.size(), 4u);
  EXPECT_EQ(below[1], serial);
  EXPECT_EQ(below[2], com7);
  EXPECT_EQ(below[3], com3);
  EXPECT_EQ(tree->list(nullptr, false).size(), 1u);
  EXPECT_EQ(tree->list(serial.get(), false).size(), 2u);
  EXPECT_TRUE(tree->self_check());
}

TEST(DeviceTree, PropertiesByIdWithChangeEvents) {
  auto tree = device_tree::create();
  auto listener = make_value<recording_listener_impl>();
  tree->add_listener(listener.get());
  auto node = tree->get_node(u"COM1", true).first;
  auto value = std::make_shared<test_property<42>>(7);
  node->set_property(42, value);
  EXPECT_EQ(node->get_property(42), value);
  EXPECT_EQ(node->find_property(42), value);
  node->remove_property(42);
  node->remove_property(42);  // nothing to remove, nothing reported
  EXPECT_EQ(node->find_property(42), nullptr);

  ASSERT_EQ(listener->changes.size(), 2u);
  EXPECT_EQ(listener->changes[0].kind, ::tree::change_property);
  EXPECT_EQ(listener->changes[0].node, node.get());
  EXPECT_EQ(listener->changes[0].property, 42u);
  // Setting is reported with 0x1 and removing with 0x5, which is 0x1 plus 0x4. The filter test
  // below lets both through.
  EXPECT_EQ(listener->changes[0].flags, 0x1u);
  EXPECT_EQ(listener->changes[1].flags, 0x5u);
}

TEST(DeviceTree, RemovalReportsEveryNodeChildrenFirstAndEndsChanges) {
  auto tree = device_tree::create();
  auto listener = make_value<recording_listener_impl>();
  auto port = tree->get_node(u"My Computer" + sep + u"Serial" + sep + u"COM4", true).first;
  // Held from before the removal, so that the events' raw node pointers can still be compared with
  // living nodes.
  auto serial = port->parent();
  tree->add_listener(listener.get());
  EXPECT_TRUE(tree->remove(u"Serial"));
  EXPECT_FALSE(tree->remove(u"Serial"));
  ASSERT_EQ(listener->changes.size(), 2u);
  // "My Computer" lies above the removed node, so it stays and is not reported.
  EXPECT_EQ(listener->changes[0].kind, ::tree::change_node_removed);
  EXPECT_EQ(listener->changes[0].node, port.get());
  EXPECT_EQ(listener->changes[1].node, serial.get());
  EXPECT_TRUE(port->removed());
  EXPECT_EQ(tree->find(u"COM4"), nullptr);
  // A removed node that a client still holds takes no properties and reports nothing.
  port->set_property(1, std::make_shared<test_property<1>>());
  EXPECT_EQ(port->find_property(1), nullptr);
  EXPECT_EQ(listener->changes.size(), 2u);
  EXPECT_EQ(tree->create_child(u"late", port.get()), nullptr);
  EXPECT_TRUE(tree->self_check());
}

TEST(DeviceTree, EventFilterActsOnlyOnPropertyChangesThatAreNotInternal) {
  struct filter_case {
    std::uint32_t kind;
    std::uint32_t flags;
    bool ignored;
  };
  // For a property change, the rows pass only with 0x1 set and 0x2 clear: 0x5 passes, 0x3 has 0x2
  // and 0x4 lacks 0x1. A removal passes even with flags 0.
  const filter_case cases[] = {
      {::tree::change_property, 0, true},   {::tree::change_property, 0x1, false},
      {::tree::change_property, 0x3, true}, {::tree::change_property, 0x5, false},
      {::tree::change_property, 0x4, true}, {::tree::change_node_removed, 0, false},
  };
  auto tree = device_tree::create();
  auto node = tree->get_node(u"COM1", true).first;
  for (const auto& c : cases)
    EXPECT_EQ(node->ignore(c.kind, c.flags), c.ignored) << c.kind << " flags " << c.flags;
}

TEST(DeviceTree, ListenersMayChangeTheTreeAndTheListenerListFromInsideACall) {
  auto tree = device_tree::create();
  auto node = tree->get_node(u"COM1", true).first;
  auto first = make_value<recording_listener_impl>();
  auto second = make_value<recording_listener_impl>();
  auto late = make_value<recording_listener_impl>();
  // The first listener answers a change with another change, removes the second listener and
  // adds a third: the call in progress still reaches the second, the new one only hears later
  // events.
  first->also = [&](const heard& event) {
    // The nested change of property 2 enters this function again; the check for 1 ends the
    // recursion there.
    if (event.property == 1) {
      tree->remove_listener(second.get());
      tree->add_listener(late.get());
      event.node->set_property(2, std::make_shared<test_property<2>>());
    }
  };
  tree->add_listener(first.get());
  tree->add_listener(second.get());
  node->set_property(1, std::make_shared<test_property<1>>());

  // Trace: `first` hears 1 and, still inside that call, sets 2, which reaches `first` and `late`.
  // The outer call then goes on to `second` with 1. So `second` never hears 2, and `late` never
  // hears 1.
  ASSERT_EQ(first->changes.size(), 2u);
  EXPECT_EQ(first->changes[1].property, 2u);
  ASSERT_EQ(second->changes.size(), 1u);
  EXPECT_EQ(second->changes[0].property, 1u);
  ASSERT_EQ(late->changes.size(), 1u);
  EXPECT_EQ(late->changes[0].property, 2u);
  EXPECT_NE(node->find_property(2), nullptr);
}

TEST(DeviceTree, ServiceObjectAnswersForItsOwnNodesOnly) {
  auto tree = vorn::com::details::make_value<device_tree_object>(device_tree::create());
  ::tree::IDeviceTree* service = tree.get();
  auto [ports, created] = service->get_or_create(u"Ports", true);
  EXPECT_TRUE(created);
  // The service returns a weak pointer, which has to be locked before use. An expired one, as for
  // the foreign parent below, means that no node was made.
  auto child = service->create_child(u"COM2", ports.get()).lock();
  ASSERT_TRUE(child);
  EXPECT_EQ(service->find(u"COM2"), child);
  EXPECT_EQ(service->list_below(ports.get(), false).size(), 1u);
  // A node of another tree is no parent here.
  auto other = device_tree::create()->get_node(u"Else", true).first;
  EXPECT_TRUE(service->create_child(u"x", other.get()).expired());
  service->remove(u"Ports");
  EXPECT_EQ(service->find(u"COM2"), nullptr);
}

}  // namespace
}  // namespace vuvurizo::devices
