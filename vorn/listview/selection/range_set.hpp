// The selected rows of a list as runs: each run [s, e) is stored as the two boundary keys s and
// e of a compressed B+ tree, so memory grows with the number of runs, not of rows.
// A page of the tree that cannot be read back raises std::system_error; each tree step is then
// undone, but a range update made of several steps may stop half-way.
#pragma once

#include <cstdint>
#include <functional>

#include "vorn/listview/selection/cbplus_tree.hpp"

namespace vorn::windows::new_controls::listview::impl {

class range_set {
 public:
  explicit range_set(node_store_limits limits = {}) : tree_(limits) {}

  // Rows [first, first + count); count < 1 changes nothing. Throws std::out_of_range for a
  // negative row or a range whose end does not fit below LLONG_MAX.
  void select(long long first, long long count);
  void deselect(long long first, long long count);
  void toggle(long long first, long long count);
  bool contains(long long row);
  void clear() noexcept;

  bool empty() const noexcept { return tree_.empty(); }
  std::uint64_t selected_count() const noexcept { return selected_count_; }
  bool start_marker() const noexcept { return start_marker_; }
  // Lowest selected row and end of the last run; LLONG_MAX when nothing is selected.
  long long first_row() { return tree_.first_key(); }
  long long end_row() { return tree_.last_key(); }
  // Calls f(first, end) for every run in row order.
  void for_each_run(const std::function<void(long long, long long)>& f);

  selection_tree& tree() noexcept { return tree_; }
  // Debug self-check of the tree and of the runs (alternating boundaries, count).
  void verify();

 private:
  long long end_of(long long first, long long count) const;
  void select_from(long long first, long long end, selection_tree::entry first_boundary);
  void put(long long key, bool value);
  void remove_key(long long key);
  void remove_range(long long from, long long to);

  selection_tree tree_;
  std::uint64_t selected_count_ = 0;
  bool start_marker_ = true;
};

}  // namespace vorn::windows::new_controls::listview::impl
