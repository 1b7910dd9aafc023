/*
 * Keeps the items of a tree: `owned_` owns each one, keyed by its address, while the root list and
 * the `children` vectors hold plain pointers that give the order. An item's handle is that same
 * address. Insertion and removal must therefore update both the owner map and one sibling list.
 */
#include "platform/comctl/detail/tree_items.hpp"

#include <algorithm>

namespace tess::comctl::detail {

// The handle is only compared as a key, never dereferenced, so an unknown or null one gives null.
tree_item* tree_items::find(HTREEITEM handle) const {
  auto it = owned_.find(reinterpret_cast<const tree_item*>(handle));
  return it == owned_.end() ? nullptr : it->second.get();
}

tree_item* tree_items::insert(tree_item* parent, HTREEITEM after, tree_item fields) {
  auto& list = siblings(parent);
  std::size_t at = list.size();
  if (after == TVI_FIRST) {
    at = 0;
  } else if (after == TVI_SORT) {
    // Binary search, so the siblings must already be in text order. An equal text goes after the
    // existing ones.
    at = static_cast<std::size_t>(
        std::upper_bound(list.begin(), list.end(), fields.text,
                         [](const std::u16string& text, const tree_item* i) { return text < i->text; }) -
        list.begin());
  } else if (after != TVI_LAST) {
    auto it = std::find(list.begin(), list.end(), reinterpret_cast<tree_item*>(after));
    // `after` must be a sibling under this parent; otherwise nothing has been changed yet.
    if (it == list.end()) return nullptr;
    at = static_cast<std::size_t>(it - list.begin()) + 1;
  }
  auto item = std::make_unique<tree_item>(std::move(fields));
  // Links carried in `fields` are overwritten: a new item starts without children.
  item->parent = parent;
  item->children.clear();
  tree_item* raw = item.get();
  owned_.emplace(raw, std::move(item));
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), raw);
  return raw;
}

void tree_items::forget(tree_item* item) {
  // Children go first, because erasing the item destroys the vector that lists them.
  for (tree_item* child : item->children) forget(child);
  owned_.erase(item);
}

void tree_items::erase(tree_item* item) {
  auto& list = siblings(item->parent);
  // The item must be in the tree: the result of find is erased unchecked. Unlinking comes before
  // forget, which frees the item.
  list.erase(std::find(list.begin(), list.end(), item));
  forget(item);
}

void tree_items::clear() {
  roots_.clear();
  owned_.clear();
}

tree_item* tree_items::next_sibling(const tree_item* item) const {
  const auto& list = children_of(item->parent);
  auto it = std::find(list.begin(), list.end(), item);
  return it + 1 < list.end() ? *(it + 1) : nullptr;
}

tree_item* tree_items::previous_sibling(const tree_item* item) const {
  const auto& list = children_of(item->parent);
  auto it = std::find(list.begin(), list.end(), item);
  return it != list.begin() ? *(it - 1) : nullptr;
}

int tree_items::depth(const tree_item* item) const {
  int d = 0;
  for (const tree_item* p = item->parent; p != nullptr; p = p->parent) ++d;
  return d;
}

bool tree_items::shown(const tree_item* item) const {
  // Only ancestors count; the item's own expanded state does not matter.
  for (const tree_item* p = item->parent; p != nullptr; p = p->parent)
    if (!p->expanded()) return false;
  return true;
}

std::vector<tree_item*> tree_items::shown_items() const {
  std::vector<tree_item*> out;
  // Reversed pushes make the first sibling pop first. With roots A (expanded, children A1 and A2)
  // and B, the result is A, A1, A2, B.
  std::vector<tree_item*> stack(roots_.rbegin(), roots_.rend());
  while (!stack.empty()) {
    tree_item* item = stack.back();
    stack.pop_back();
    out.push_back(item);
    if (item->expanded()) stack.insert(stack.end(), item->children.rbegin(), item->children.rend());
  }
  return out;
}

bool tree_items::self_check() const {
  std::size_t seen = 0;
  std::vector<const tree_item*> stack(roots_.begin(), roots_.end());
  for (const tree_item* r : roots_)
    if (r->parent != nullptr) return false;
  while (!stack.empty()) {
    const tree_item* item = stack.back();
    stack.pop_back();
    if (find(const_cast<tree_item*>(item)->handle()) != item) return false;
    ++seen;
    for (const tree_item* child : item->children) {
      if (child->parent != item) return false;
      stack.push_back(child);
    }
  }
  // A lower count means an owned item is unreachable from the roots.
  return seen == owned_.size();
}

}  // namespace tess::comctl::detail
