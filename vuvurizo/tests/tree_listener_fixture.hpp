// A device-tree listener for tests: records what it hears and can act from inside a call.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vuvurizo/tree/device_tree.hpp"

namespace vuvurizo::devices {

// One OnTreeChanged call with its arguments as they came; node is a raw pointer and does not keep
// the node alive.
struct heard {
  ::tree::device_tree_node* node;
  std::uint32_t kind;
  std::uint32_t flags;
  properties::property_id property;
};

class recording_listener_impl
    : public vorn::com::details::object<recording_listener_impl, ::tree::IDeviceTreeListener> {
 public:
  std::vector<heard> changes;
  std::vector<std::pair<::tree::device_tree_node*, ::tree::device_tree_node*>> created;
  std::function<void(const heard&)> also;
  // Counts OnTreeChanged calls only, even with record off; atomic, so another thread can read it
  // while calls arrive.
  std::atomic<int> calls{0};
  // When false, both vectors stay untouched; they have no lock of their own, unlike the atomic
  // count.
  bool record = true;

  void OnNodeCreated(::tree::device_tree_node* node, ::tree::device_tree_node* parent) override {
    if (record) created.emplace_back(node, parent);
  }
  void OnTreeClearing() override {}
  void OnTreeChanged(::tree::device_tree_node* node, std::uint32_t kind, std::uint32_t flags,
                     properties::property_id property) override {
    ++calls;
    heard event{node, kind, flags, property};
    if (record) changes.push_back(event);
    // Runs after the push, so a nested call is recorded after the one that caused it; it gets the
    // local copy, which stays valid when nested calls make the vector reallocate.
    if (also) also(event);
  }
  void OnTreeLoaded() override {}
};
using recording_listener = vorn::com::details::value<recording_listener_impl>;

// A property of a test class.
template <properties::property_id Id>
struct test_property : properties::prop<test_property<Id>, Id, 0> {
  explicit test_property(int v = 0) : value(v) {}
  int value;
};

}  // namespace vuvurizo::devices
