// The device tree behind the device tree service: named nodes in a hierarchy (paths separated
// by U+FFFF), each with properties by 64-bit id, and listeners told of created nodes, property
// changes and removed nodes. Thread-safe: one lock guards the tree; listeners run on the thread
// that made the change, on a copy of the listener list and with no lock held, so they may change
// the tree and the listener list themselves.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "valdrin/outside/interfaces.hpp"

namespace vuvurizo::devices {

using property_ptr = std::shared_ptr<properties::base>;
using listener_ptr = vorn::com::details::com_ptr<::tree::IDeviceTreeListener>;

class device_tree;

class device_node final : public ::tree::device_tree_node, public std::enable_shared_from_this<device_node> {
 public:
  device_node(std::weak_ptr<device_tree> tree, std::weak_ptr<device_node> parent, std::u16string name)
      : tree_(std::move(tree)), name_(std::move(name)), parent_(std::move(parent)) {}

  std::shared_ptr<properties::base> get_property(properties::property_id id) override;
  std::shared_ptr<properties::base> find_property(properties::property_id id) override {
    return get_property(id);
  }
  void set_property(properties::property_id id, std::shared_ptr<properties::base> value) override;
  void remove_property(properties::property_id id) override;
  // Only changes with bit 0 set and bit 1 clear are acted on; removals of nodes always are.
  bool ignore(std::uint32_t kind, std::uint32_t flags) override;

  const std::u16string& name() const { return name_; }
  std::u16string path() const;
  std::shared_ptr<device_node> parent() const;
  bool removed() const;

 private:
  friend class device_tree;
  std::weak_ptr<device_tree> tree_;
  std::u16string name_;
  // Guarded by the tree's lock:
  std::weak_ptr<device_node> parent_;
  std::vector<std::shared_ptr<device_node>> children_;
  std::unordered_map<properties::property_id, property_ptr> properties_;
  bool removed_ = false;
};

using node_ptr = std::shared_ptr<device_node>;

class device_tree : public std::enable_shared_from_this<device_tree> {
 public:
  static std::shared_ptr<device_tree> create();

  // The node at `path`; with `create`, missing nodes on the way are made. Answers the node (null
  // when absent and not created) and whether the last one was made now.
  std::pair<node_ptr, bool> get_node(std::u16string_view path, bool create);
  // A child of `parent` (of the top level when null); an existing child of that name is answered
  // as it is. Null when the parent was removed.
  node_ptr create_child(std::u16string_view name, device_node* parent);
  // A node by path (when the name holds U+FFFF) or else the first node of that name, breadth first.
  node_ptr find(std::u16string_view name) const;
  // The children of `node` (of the top when null), or every node below it depth first.
  std::vector<node_ptr> list(device_node* node, bool all_levels) const;
  // Removes the node found by `find(name)` with everything below it; listeners hear of each
  // removed node, children first. False when there is no such node.
  bool remove(std::u16string_view name);

  void add_listener(::tree::IDeviceTreeListener* listener);
  void remove_listener(::tree::IDeviceTreeListener* listener);

  // Debug self-check: parents and children agree, no removed node is reachable.
  bool self_check() const;

 private:
  friend class device_node;
  device_tree() = default;
  node_ptr find_locked(std::u16string_view name) const;
  node_ptr child_locked(const device_node& parent, std::u16string_view name) const;
  std::vector<listener_ptr> listeners() const;
  void notify_changed(device_node& node, std::uint32_t kind, std::uint32_t flags, properties::property_id id);
  void notify_created(const std::vector<std::pair<node_ptr, node_ptr>>& created);

  mutable std::mutex mutex_;
  node_ptr root_;  // unnamed; its children are the top level
  std::vector<listener_ptr> listeners_;
};

// The device tree as the COM object that the device tree service answers.
class device_tree_object : public vorn::com::details::object<device_tree_object, ::tree::IDeviceTree> {
 public:
  explicit device_tree_object(std::shared_ptr<device_tree> tree) : tree_(std::move(tree)) {}

  std::pair<std::shared_ptr<::tree::device_tree_node>, bool> get_or_create(std::u16string_view path,
                                                                           bool create) override;
  std::weak_ptr<::tree::device_tree_node> create_child(std::u16string_view name,
                                                       ::tree::device_tree_node* parent) override;
  void remove(std::u16string_view name) override { tree_->remove(name); }
  std::shared_ptr<::tree::device_tree_node> find(std::u16string_view name) override {
    return tree_->find(name);
  }
  std::vector<std::shared_ptr<::tree::device_tree_node>> list_below(::tree::device_tree_node* node,
                                                                    bool all_levels) override;
  void add_listener(::tree::IDeviceTreeListener* listener) override { tree_->add_listener(listener); }
  void remove_listener(::tree::IDeviceTreeListener* listener) override { tree_->remove_listener(listener); }

  const std::shared_ptr<device_tree>& tree() const { return tree_; }

 private:
  std::shared_ptr<device_tree> tree_;
};

}  // namespace vuvurizo::devices
