// The device tree: named nodes in a hierarchy (paths separated by U+FFFF), each with properties
// by 64-bit id, and listeners told of property changes and removed nodes. Thread-safe: one lock
// guards the tree; listeners run on the thread that made the change, on a copy of the listener
// list and with no lock held, so they may change the tree themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vuvurizo::tree {

inline constexpr char16_t path_separator = u'\uFFFF';

using property_id = uint64_t;
// Properties are the clients' objects; the tree keeps them without looking inside.
using property_ptr = std::shared_ptr<void>;

class device_tree;
class device_node;
using node_ptr = std::shared_ptr<device_node>;

enum class change_kind : int { property_changed = 1, node_removed = 2 };

// Flags of a property change: bit 0 the change is one a client acts on, bit 1 it came from
// loading stored properties, bit 2 the property was removed.
namespace change_flags {
inline constexpr uint32_t actionable = 1;
inline constexpr uint32_t loaded = 2;
inline constexpr uint32_t removed = 4;
}  // namespace change_flags

struct tree_event {
  change_kind kind;
  node_ptr node;
  property_id property = 0;  // property_changed only
  uint32_t flags = 0;        // property_changed only
};

class tree_listener {
 public:
  virtual ~tree_listener() = default;
  virtual void on_tree_changed(const tree_event& event) = 0;
};

class device_node : public std::enable_shared_from_this<device_node> {
 public:
  const std::u16string& name() const { return name_; }
  std::u16string path() const;
  node_ptr parent() const;
  bool removed() const;

  property_ptr get_property(property_id id) const;
  bool has_property(property_id id) const;
  void set_property(property_id id, property_ptr value);
  // False when the node had no such property.
  bool remove_property(property_id id);

  // True when a listener should pass over an event of this kind and flags: only changes with
  // bit 0 set and bit 1 clear are acted on; removals always are.
  static bool ignore_event(change_kind kind, uint32_t flags);

  device_node(std::weak_ptr<device_tree> tree, std::weak_ptr<device_node> parent, std::u16string name)
      : tree_(std::move(tree)), parent_(std::move(parent)), name_(std::move(name)) {}

 private:
  friend class device_tree;
  std::weak_ptr<device_tree> tree_;
  std::weak_ptr<device_node> parent_;  // guarded by the tree's lock
  std::u16string name_;
  // Guarded by the tree's lock:
  std::vector<node_ptr> children_;
  std::unordered_map<property_id, property_ptr> properties_;
  bool removed_ = false;
};

class device_tree : public std::enable_shared_from_this<device_tree> {
 public:
  static std::shared_ptr<device_tree> create();

  // The node at `path`; with `create`, missing nodes on the way are made. Answers the node (null
  // when absent and not created) and whether it was made now.
  std::pair<node_ptr, bool> get_node(std::u16string_view path, bool create);
  // A new child of `parent` (of the top level when null); an existing child of that name is
  // answered as it is.
  std::weak_ptr<device_node> create_child(std::u16string_view name, const node_ptr& parent);
  // A node by path (when the name holds U+FFFF) or else the first node of that name, breadth first.
  node_ptr find(std::u16string_view name) const;
  // Every node below `node` (below the top when null), depth first in creation order.
  std::vector<node_ptr> list(const node_ptr& node) const;
  // Removes the node found by `find(name)` with everything below it; listeners hear of each
  // removed node, children first. False when there is no such node.
  bool remove(std::u16string_view name);

  void add_listener(std::shared_ptr<tree_listener> listener);
  void remove_listener(const tree_listener* listener);

  // Debug self-check: parents and children agree, no removed node is reachable.
  bool self_check() const;

 private:
  friend class device_node;
  device_tree() = default;
  node_ptr find_locked(std::u16string_view name) const;
  node_ptr child_locked(const device_node& parent, std::u16string_view name) const;
  void notify(const tree_event& event);

  mutable std::mutex mutex_;
  node_ptr root_;  // unnamed; its children are the top level
  std::vector<std::shared_ptr<tree_listener>> listeners_;
};

}  // namespace vuvurizo::tree
