// The items of a tree view: an ordered tree whose nodes are the HTREEITEM handles, with the
// depth-first order of the items shown (those whose ancestors are all expanded).
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/comctl/tree_view.hpp"

namespace tess::comctl::detail {

struct tree_item {
  tree_item* parent = nullptr;  // null for a top-level item
  std::vector<tree_item*> children;
  std::u16string text;
  int image = 0;
  int selected_image = 0;
  UINT state = 0;  // TVIS_* bits other than TVIS_SELECTED, which follows the caret
  LPARAM param = 0;

  bool expanded() const { return (state & TVIS_EXPANDED) != 0; }
  HTREEITEM handle() { return reinterpret_cast<HTREEITEM>(this); }
};

class tree_items {
 public:
  // The item of a handle, or null when the handle is no item of this tree.
  tree_item* find(HTREEITEM handle) const;
  // Inserts under `parent` (null: top level) after `after` (TVI_FIRST, TVI_LAST, TVI_SORT or a
  // child of `parent`). Null when `after` is neither.
  tree_item* insert(tree_item* parent, HTREEITEM after, tree_item fields);
  // Removes the item and everything below it.
  void erase(tree_item* item);
  void clear();

  const std::vector<tree_item*>& children_of(const tree_item* parent) const {
    return parent ? parent->children : roots_;
  }
  tree_item* next_sibling(const tree_item* item) const;
  tree_item* previous_sibling(const tree_item* item) const;
  std::size_t size() const { return owned_.size(); }
  int depth(const tree_item* item) const;
  // Whether every ancestor is expanded.
  bool shown(const tree_item* item) const;
  // The shown items, depth first.
  std::vector<tree_item*> shown_items() const;

  // Parents and children agree, and every item is owned exactly once.
  bool self_check() const;

 private:
  std::vector<tree_item*>& siblings(tree_item* parent) { return parent ? parent->children : roots_; }
  void forget(tree_item* item);

  std::vector<tree_item*> roots_;
  std::unordered_map<const tree_item*, std::unique_ptr<tree_item>> owned_;
};

}  // namespace tess::comctl::detail
