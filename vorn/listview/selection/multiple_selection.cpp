/*
 * Turns selection changes into run operations on ranges_, converting half-open [first, end) row
 * pairs to a start and a length. select_anchor sets the row from which extend_to later spans, and
 * extend_to remembers its range so that the next call can undo it.
 */
#include "vorn/listview/selection/multiple_selection.hpp"

#include <algorithm>

namespace vorn::windows::new_controls::listview::impl {

long long multiple_selection::first_selected() { return ranges_.empty() ? -1 : ranges_.first_row(); }

void multiple_selection::select_anchor(long long row) {
  if (row == -1) {
    ranges_.clear();
    return;
  }
  ranges_.toggle(row, 1);
  anchor_ = row;
}

void multiple_selection::apply_range(long long first, long long end, std::int32_t op) {
  if (end <= first) return;
  const long long n = end - first;
  switch (op) {
    case 0:
      ranges_.select(first, n);
      break;
    case 1:
      ranges_.deselect(first, n);
      break;
    case 2:
      ranges_.toggle(first, n);
      break;
    default:
      break;
  }
}

void multiple_selection::extend_to(long long row) {
  if (anchor_ == -1) return select_anchor(row);
  // The old range goes first, so an extension can shrink or change sides: with anchor 5, row 2
  // selects [2, 6), then row 8 deselects that and selects [5, 9).
  if (extension_remembered_) ranges_.deselect(extension_first_, extension_end_ - extension_first_);
  extension_first_ = std::min(row, anchor_);
  extension_end_ = std::max(row, anchor_) + 1;
  extension_remembered_ = true;
  ranges_.select(extension_first_, extension_end_ - extension_first_);
}

void multiple_selection::clear() {
  ranges_.clear();
  anchor_ = -1;
  // A remembered extension would otherwise deselect rows of the next, unrelated selection.
  extension_remembered_ = false;
}

bool multiple_selection::truncate(long long row_count) {
  if (ranges_.empty()) return false;
  const long long end = ranges_.end_row();
  // Compared as unsigned, a negative row_count looks huge and changes nothing.
  if (static_cast<std::uint64_t>(row_count) >= static_cast<std::uint64_t>(end)) return false;
  if (row_count == 0) {
    ranges_.clear();
  } else {
    ranges_.deselect(row_count, end - row_count);
  }
  return true;
}

}  // namespace vorn::windows::new_controls::listview::impl
