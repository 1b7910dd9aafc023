/*
 * Keeps a tree of named nodes with properties and tells registered listeners about changes. One
 * mutex in the tree guards the links, removal flags, properties and listener list, so node methods
 * first lock their weak link to the tree and fall back to a default if it is gone. Changes are
 * made under the mutex, and listeners are called after it is released. The root is internal:
 * callers and listeners see null in its place. The device_tree_object methods at the end adapt the
 * tree to the ::tree interface types.
 */
#include "vuvurizo/tree/device_tree.hpp"

#include <algorithm>
#include <cassert>
#include <deque>

namespace vuvurizo::devices {

using ::tree::path_separator;

// Climbs the weak parent links and prepends each name, stopping before the root so that its empty
// name adds no leading separator. Once the tree is gone, only the node's own name is left.
std::u16string device_node::path() const {
  auto tree = tree_.lock();
  if (!tree) return name_;
  std::lock_guard lock(tree->mutex_);
  std::u16string path = name_;
  for (node_ptr up = parent_.lock(); up && up != tree->root_; up = up->parent_.lock())
    path = up->name_ + path_separator + path;
  return path;
}

node_ptr device_node::parent() const {
  auto tree = tree_.lock();
  if (!tree) return nullptr;
  std::lock_guard lock(tree->mutex_);
  node_ptr up = parent_.lock();
  return up == tree->root_ ? nullptr : up;
}

bool device_node::removed() const {
  auto tree = tree_.lock();
  if (!tree) return true;
  std::lock_guard lock(tree->mutex_);
  return removed_;
}

std::shared_ptr<properties::base> device_node::get_property(properties::property_id id) {
  auto tree = tree_.lock();
  if (!tree) return nullptr;
  std::lock_guard lock(tree->mutex_);
  auto it = properties_.find(id);
  return it == properties_.end() ? nullptr : it->second;
}

void device_node::set_property(properties::property_id id, std::shared_ptr<properties::base> value) {
  auto tree = tree_.lock();
  if (!tree) return;
  // Declared outside the locked block so that the old value's destructor, which may be arbitrary
  // code, does not run under the mutex.
  property_ptr replaced;  // released after the lock
  {
    std::lock_guard lock(tree->mutex_);
    if (removed_) return;
    replaced = std::exchange(properties_[id], std::move(value));
  }
  tree->notify_changed(*this, ::tree::change_property, ::tree::flag_property, id);
}

void device_node::remove_property(properties::property_id id) {
  auto tree = tree_.lock();
  if (!tree) return;
  property_ptr removed;
  {
    std::lock_guard lock(tree->mutex_);
    auto it = properties_.find(id);
    if (it == properties_.end() || removed_) return;
    removed = std::move(it->second);
    properties_.erase(it);
  }
  tree->notify_changed(*this, ::tree::change_property, ::tree::flag_property | ::tree::flag_removed, id);
}

// True only for property changes that lack flag_property or carry flag_internal; any other kind of
// change is never ignored.
bool device_node::ignore(std::uint32_t kind, std::uint32_t flags) {
  if (kind != ::tree::change_property) return false;
  return !(flags & ::tree::flag_property) || (flags & ::tree::flag_internal);
}

std::shared_ptr<device_tree> device_tree::create() {
  std::shared_ptr<device_tree> tree(new device_tree());
  // The root is made here, not in the constructor, because it needs a weak pointer to a tree that
  // a shared_ptr already owns.
  tree->root_ = std::make_shared<device_node>(tree, std::weak_ptr<device_node>(), std::u16string());
  return tree;
}

// The caller must hold mutex_.
node_ptr device_tree::child_locked(const device_node& parent, std::u16string_view name) const {
  for (const auto& child : parent.children_)
    if (child->name_ == name) return child;
  return nullptr;
}

// Walks the path one part at a time from the root. With create set, missing parts are added on the
// way: if only a exists, a path of a, b, c records (b, a) and (c, b) and returns c with true. An
// empty path is a single empty part, so it means a child with an empty name, not the root.
std::pair<node_ptr, bool> device_tree::get_node(std::u16string_view path, bool create) {
  std::vector<std::pair<node_ptr, node_ptr>> created;
  node_ptr node;
  {
    std::lock_guard lock(mutex_);
    node = root_;
    size_t start = 0;
    for (;;) {
      size_t end = path.find(path_separator, start);
      std::u16string_view part =
          path.substr(start, end == std::u16string_view::npos ? path.npos : end - start);
      node_ptr next = child_locked(*node, part);
      if (!next) {
        if (!create) return {nullptr, false};
        next = std::make_shared<device_node>(weak_from_this(), node, std::u16string(part));
        node->children_.push_back(next);
        created.emplace_back(next, node == root_ ? nullptr : node);
      }
      node = next;
      if (end == std::u16string_view::npos) break;
      start = end + 1;
    }
  }
  notify_created(created);
  // A new node has no children, so once one part is created all later ones are too; the flag
  // therefore says whether the final node is new.
  bool made_now = !created.empty() && created.back().first == node;
  return {node, made_now};
}

node_ptr device_tree::create_child(std::u16string_view name, device_node* parent) {
  node_ptr child;
  {
    std::lock_guard lock(mutex_);
    device_node& under = parent ? *parent : *root_;
    // A child hung under a removed node, or one of another tree, would be unreachable from this
    // root.
    if (under.removed_ || (parent && parent->tree_.lock().get() != this)) return nullptr;
    if (node_ptr existing = child_locked(under, name)) return existing;
    child = std::make_shared<device_node>(weak_from_this(), under.shared_from_this(), std::u16string(name));
    under.children_.push_back(child);
  }
  notify_created({{child, parent ? parent->shared_from_this() : nullptr}});
  return child;
}

// A name with a separator is followed as an exact path from the root. The caller must hold mutex_.
node_ptr device_tree::find_locked(std::u16string_view name) const {
  if (name.find(path_separator) != std::u16string_view::npos) {
    node_ptr node = root_;
    size_t start = 0;
    for (;;) {
      size_t end = name.find(path_separator, start);
      node =
          child_locked(*node, name.substr(start, end == std::u16string_view::npos ? name.npos : end - start));
      if (!node || end == std::u16string_view::npos) return node;
      start = end + 1;
    }
  }
  // A bare name is searched breadth first, so the node nearest the root wins when several share
  // it.
  std::deque<node_ptr> queue(root_->children_.begin(), root_->children_.end());
  while (!queue.empty()) {
    node_ptr node = std::move(queue.front());
    queue.pop_front();
    if (node->name_ == name) return node;
    queue.insert(queue.end(), node->children_.begin(), node->children_.end());
  }
  return nullptr;
}

node_ptr device_tree::find(std::u16string_view name) const {
  std::lock_guard lock(mutex_);
  return find_locked(name);
}

std::vector<node_ptr> device_tree::list(device_node* node, bool all_levels) const {
  std::lock_guard lock(mutex_);
  const device_node& top = node ? *node : *root_;
  if (!all_levels) return top.children_;
  std::vector<node_ptr> out;
  // Children are pushed in reverse so that the first is popped first. For a (with children b, c)
  // followed by d, the result is a, b, c, d: parents before children, siblings in order.
  std::vector<node_ptr> stack(top.children_.rbegin(), top.children_.rend());
  while (!stack.empty()) {
    node_ptr next = std::move(stack.back());
    stack.pop_back();
    out.push_back(next);
    stack.insert(stack.end(), next->children_.rbegin(), next->children_.rend());
  }
  return out;
}

bool device_tree::remove(std::u16string_view name) {
  std::vector<node_ptr> removed;
  {
    std::lock_guard lock(mutex_);
    node_ptr node = find_locked(name);
    if (!node) return false;
    // Only the top node is unlinked from its parent; the links inside the subtree stay. The
    // removed vector keeps all its nodes alive until the listeners have been told.
    if (node_ptr parent = node->parent_.lock()) std::erase(parent->children_, node);
    std::vector<node_ptr> stack{node};
    while (!stack.empty()) {
      node_ptr next = stack.back();
      stack.pop_back();
      removed.push_back(next);
      stack.insert(stack.end(), next->children_.begin(), next->children_.end());
    }
    // Children first, so that a listener never sees a removed node under a live one.
    std::reverse(removed.begin(), removed.end());
    for (const auto& gone : removed) gone->removed_ = true;
  }
  // self_check takes mutex_ itself, so it has to run after the block above has released it.
  assert(self_check());
  for (const auto& gone : removed) notify_changed(*gone, ::tree::change_node_removed, 0, 0);
  return true;
}

// Adding the same listener twice makes two entries and two calls per change; remove_listener drops
// one entry at a time.
void device_tree::add_listener(::tree::IDeviceTreeListener* listener) {
  if (!listener) return;
  std::lock_guard lock(mutex_);
  listeners_.emplace_back(listener);
}

void device_tree::remove_listener(::tree::IDeviceTreeListener* listener) {
  listener_ptr held;  // released after the lock: the listener may go away with it
  std::lock_guard lock(mutex_);
  auto it =
      std::find_if(listeners_.begin(), listeners_.end(), [&](const auto& l) { return l.get() == listener; });
  if (it == listeners_.end()) return;
  held = std::move(*it);
  listeners_.erase(it);
}

// Returns a copy, so callbacks may add or remove listeners without upsetting the loop. A listener
// removed during a notification can still be called from a copy taken earlier.
std::vector<listener_ptr> device_tree::listeners() const {
  std::lock_guard lock(mutex_);
  return listeners_;
}

void device_tree::notify_changed(device_node& node, std::uint32_t kind, std::uint32_t flags,
                                 properties::property_id id) {
  for (const auto& listener : listeners()) listener->OnTreeChanged(&node, kind, flags, id);
}

// Expects parents ahead of their children, the order in which get_node records them, so listeners
// hear of a parent first.
void device_tree::notify_created(const std::vector<std::pair<node_ptr, node_ptr>>& created) {
  if (created.empty()) return;
  auto copy = listeners();
  for (const auto& [node, parent] : created)
    for (const auto& listener : copy) listener->OnNodeCreated(node.get(), parent.get());
}

// Checks that no node reachable from the root is marked removed and that each child's parent link
// points back to the node listing it.
bool device_tree::self_check() const {
  std::lock_guard lock(mutex_);
  std::vector<node_ptr> stack{root_};
  while (!stack.empty()) {
    node_ptr node = stack.back();
    stack.pop_back();
    if (node->removed_) return false;
    for (const auto& child : node->children_) {
      if (child->parent_.lock() != node) return false;
      stack.push_back(child);
    }
  }
  return true;
}

std::pair<std::shared_ptr<::tree::device_tree_node>, bool> device_tree_object::get_or_create(
    std::u16string_view path, bool create) {
  auto [node, created] = tree_->get_node(path, create);
  return {node, created};
}

std::weak_ptr<::tree::device_tree_node> device_tree_object::create_child(std::u16string_view name,
                                                                         ::tree::device_tree_node* parent) {
  auto* own = dynamic_cast<device_node*>(parent);
  // The cast gives null both for a null parent, which means top level, and for a node of a foreign
  // type, which is refused here.
  if (parent && !own) return {};
  return tree_->create_child(name, own);
}

std::vector<std::shared_ptr<::tree::device_tree_node>> device_tree_object::list_below(
    ::tree::device_tree_node* node, bool all_levels) {
  auto* own = dynamic_cast<device_node*>(node);
  if (node && !own) return {};
  auto nodes = tree_->list(own, all_levels);
  return {nodes.begin(), nodes.end()};
}

}  // namespace vuvurizo::devices
