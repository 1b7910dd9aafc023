#include "vuvurizo/tree/device_tree.hpp"

#include <algorithm>
#include <deque>

namespace vuvurizo::tree {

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

property_ptr device_node::get_property(property_id id) const {
  auto tree = tree_.lock();
  if (!tree) return nullptr;
  std::lock_guard lock(tree->mutex_);
  auto it = properties_.find(id);
  return it == properties_.end() ? nullptr : it->second;
}

bool device_node::has_property(property_id id) const { return get_property(id) != nullptr; }

void device_node::set_property(property_id id, property_ptr value) {
  auto tree = tree_.lock();
  if (!tree) return;
  {
    std::lock_guard lock(tree->mutex_);
    if (removed_) return;
    properties_[id] = std::move(value);
  }
  tree->notify({change_kind::property_changed, shared_from_this(), id, change_flags::actionable});
}

bool device_node::remove_property(property_id id) {
  auto tree = tree_.lock();
  if (!tree) return false;
  {
    std::lock_guard lock(tree->mutex_);
    if (properties_.erase(id) == 0 || removed_) return false;
  }
  tree->notify({change_kind::property_changed, shared_from_this(), id,
                change_flags::actionable | change_flags::removed});
  return true;
}

bool device_node::ignore_event(change_kind kind, uint32_t flags) {
  if (kind != change_kind::property_changed) return false;
  return !(flags & change_flags::actionable) || (flags & change_flags::loaded);
}

std::shared_ptr<device_tree> device_tree::create() {
  std::shared_ptr<device_tree> tree(new device_tree());
  tree->root_ = std::make_shared<device_node>(tree, std::weak_ptr<device_node>(), std::u16string());
  return tree;
}

node_ptr device_tree::child_locked(const device_node& parent, std::u16string_view name) const {
  for (const auto& child : parent.children_)
    if (child->name_ == name) return child;
  return nullptr;
}

std::pair<node_ptr, bool> device_tree::get_node(std::u16string_view path, bool create) {
  std::lock_guard lock(mutex_);
  node_ptr node = root_;
  bool created = false;
  size_t start = 0;
  for (;;) {
    size_t end = path.find(path_separator, start);
    std::u16string_view part = path.substr(start, end == std::u16string_view::npos ? path.npos : end - start);
    node_ptr next = child_locked(*node, part);
    if (!next) {
      if (!create) return {nullptr, false};
      next = std::make_shared<device_node>(weak_from_this(), node, std::u16string(part));
      node->children_.push_back(next);
      created = true;
    }
    node = next;
    if (end == std::u16string_view::npos) return {node, created};
    start = end + 1;
  }
}

std::weak_ptr<device_node> device_tree::create_child(std::u16string_view name, const node_ptr& parent) {
  std::lock_guard lock(mutex_);
  node_ptr under = parent ? parent : root_;
  if (under->removed_) return {};
  if (node_ptr existing = child_locked(*under, name)) return existing;
  auto child = std::make_shared<device_node>(weak_from_this(), under, std::u16string(name));
  under->children_.push_back(child);
  return child;
}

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

std::vector<node_ptr> device_tree::list(const node_ptr& node) const {
  std::lock_guard lock(mutex_);
  std::vector<node_ptr> out;
  std::vector<node_ptr> stack;
  const node_ptr& top = node ? node : root_;
  for (auto it = top->children_.rbegin(); it != top->children_.rend(); ++it) stack.push_back(*it);
  while (!stack.empty()) {
    node_ptr next = std::move(stack.back());
    stack.pop_back();
    out.push_back(next);
    for (auto it = next->children_.rbegin(); it != next->children_.rend(); ++it) stack.push_back(*it);
  }
  return out;
}

bool device_tree::remove(std::u16string_view name) {
  std::vector<node_ptr> removed;
  {
    std::lock_guard lock(mutex_);
    node_ptr node = find_locked(name);
    if (!node) return false;
    if (node_ptr parent = node->parent_.lock()) std::erase(parent->children_, node);
    // Children first, so that a listener never sees a removed node under a live one.
    std::vector<node_ptr> stack{node};
    while (!stack.empty()) {
      node_ptr next = stack.back();
      stack.pop_back();
      removed.push_back(next);
      stack.insert(stack.end(), next->children_.begin(), next->children_.end());
    }
    std::reverse(removed.begin(), removed.end());
    for (const auto& gone : removed) gone->removed_ = true;
  }
  for (const auto& gone : removed) notify({change_kind::node_removed, gone, 0, 0});
  return true;
}

void device_tree::add_listener(std::shared_ptr<tree_listener> listener) {
  std::lock_guard lock(mutex_);
  listeners_.push_back(std::move(listener));
}

void device_tree::remove_listener(const tree_listener* listener) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const auto& held) { return held.get() == listener; });
}

void device_tree::notify(const tree_event& event) {
  std::vector<std::shared_ptr<tree_listener>> listeners;
  {
    std::lock_guard lock(mutex_);
    listeners = listeners_;
  }
  for (const auto& listener : listeners) listener->on_tree_changed(event);
}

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

}  // namespace vuvurizo::tree
