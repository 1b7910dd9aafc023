/*
 * Presents a single row number as a set of ranges on request and moves that row when the list
 * shrinks.
 */
#include "vorn/listview/selection/single_selection.hpp"

namespace vorn::windows::new_controls::listview::impl {

range_set* single_selection::ranges() {
  // The same set is refilled on each call, so a pointer from an earlier call sees the new
  // contents.
  ranges_.clear();
  if (row_ >= 0) ranges_.select(row_, 1);
  return &ranges_;
}

bool single_selection::truncate(long long row_count) {
  if (row_ == -1 || row_count == -1 ||
      static_cast<std::uint64_t>(row_) < static_cast<std::uint64_t>(row_count))
    return false;
  // Row 9 moves to 4 when 5 rows remain; with 0 rows it becomes -1, which means no selection.
  row_ = row_count - 1;
  return true;
}

}  // namespace vorn::windows::new_controls::listview::impl
