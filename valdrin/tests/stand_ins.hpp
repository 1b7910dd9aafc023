// Stand-ins for the outside components: a device tree that reports synchronously on the
// calling thread (to a copy of its listener list, so listeners may change properties while
// they are told of a change).
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "valdrin/outside/interfaces.hpp"
#include "vorn/core/base/com/value.hpp"

namespace valdrin_test {

// Declared ahead because a node holds a reference to its tree while the tree's functions create
// nodes; the two node functions that call report() are therefore defined below the tree.
class stand_in_tree;

// A named property map that reports its changes through its tree. The tree is held by plain
// reference, so a node kept in a shared_ptr beyond the tree's life must not be changed any more.
class stand_in_node : public tree::device_tree_node {
 public:
  stand_in_node(stand_in_tree& owner, std::u16string name) : owner_(owner), name_(std::move(name)) {}
  std::shared_ptr<properties::base> get_property(properties::property_id id) override {
    auto it = properties_.find(id);
    return it == properties_.end() ? nullptr : it->second;
  }
  std::shared_ptr<properties::base> find_property(properties::property_id id) override {
    return get_property(id);
  }
  void set_property(properties::property_id id, std::shared_ptr<properties::base> value) override;
  void remove_property(properties::property_id id) override;
  bool ignore(std::uint32_t, std::uint32_t) override { return false; }
  const std::u16string& name() const noexcept { return name_; }

 private:
  stand_in_tree& owner_;
  std::u16string name_;
  std::map<properties::property_id, std::shared_ptr<properties::base>> properties_;
};

class stand_in_tree : public vorn::com::details::object<stand_in_tree, tree::IDeviceTree> {
 public:
  // Gives the node and whether this call made it: a second call with the same path returns the
  // same node and false, and an unknown path without `create` returns null and false. Listeners
  // are not told of a new node.
  std::pair<std::shared_ptr<tree::device_tree_node>, bool> get_or_create(std::u16string_view path,
                                                                         bool create) override {
    if (auto node = find(path)) return {node, false};
    if (!create) return {nullptr, false};
    auto node = std::make_shared<stand_in_node>(*this, std::u16string(path));
    nodes_.push_back(node);
    return {node, true};
  }
  // The parent is ignored, so one name under two parents is one node. The weak_ptr stays good
  // because nodes_ owns the node until remove().
  std::weak_ptr<tree::device_tree_node> create_child(std::u16string_view name,
                                                     tree::device_tree_node*) override {
    return get_or_create(name, true).first;
  }
  // Listeners are told before the node leaves nodes_, so they can still find it by name.
  void remove(std::u16string_view name) override {
    auto node = find(name);
    if (!node) return;
    report(node.get(), tree::change_node_removed, 0, 0);
    std::erase(nodes_, node);
  }
  std::shared_ptr<tree::device_tree_node> find(std::u16string_view name) override {
    for (const auto& n : nodes_)
      if (n->name() == name) return n;
    return nullptr;
  }
  std::vector<std::shared_ptr<tree::device_tree_node>> list_below(tree::device_tree_node*, bool) override {
    return {nodes_.begin(), nodes_.end()};
  }
  void add_listener(tree::IDeviceTreeListener* listener) override {
    listeners_.push_back(vorn::com::details::com_ptr<tree::IDeviceTreeListener>(listener));
  }
  // Compares by address and drops each entry of a listener that was added twice.
  void remove_listener(tree::IDeviceTreeListener* listener) override {
    std::erase_if(listeners_, [&](const auto& l) { return l.get() == listener; });
  }

  // Since a copy is walked, a listener removed during the round is still called in it, and an
  // added one first hears of the next change. A change made by a listener is reported in full
  // before the remaining listeners hear of the outer one.
  void report(tree::device_tree_node* node, std::uint32_t kind, std::uint32_t flags,
              properties::property_id id) {
    const auto listeners = listeners_;
    for (const auto& l : listeners) l->OnTreeChanged(node, kind, flags, id);
  }
  std::size_t listener_count() const noexcept { return listeners_.size(); }

 private:
  std::vector<std::shared_ptr<stand_in_node>> nodes_;
  std::vector<vorn::com::details::com_ptr<tree::IDeviceTreeListener>> listeners_;
};

// Stores before reporting, so a listener that reads the property sees the new value. Setting an
// equal value reports as well.
inline void stand_in_node::set_property(properties::property_id id, std::shared_ptr<properties::base> value) {
  properties_[id] = std::move(value);
  owner_.report(this, tree::change_property, tree::flag_property, id);
}

// Removing an id that is not stored stays silent.
inline void stand_in_node::remove_property(properties::property_id id) {
  if (properties_.erase(id) != 0)
    owner_.report(this, tree::change_property, tree::flag_property | tree::flag_removed, id);
}

}  // namespace valdrin_test
