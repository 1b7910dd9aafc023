// Selection model for any set of rows of a virtual list, kept as runs in a range_set, with an
// anchor row and the range of the last Shift-extension.
#pragma once

#include "vorn/listview/selection/iselection.hpp"

namespace vorn::windows::new_controls::listview::impl {

class multiple_selection final : public iselection {
 public:
  explicit multiple_selection(node_store_limits limits = node_store_limits::list_view()) : ranges_(limits) {}

  long long first_selected() override;
  range_set* ranges() override { return &ranges_; }
  std::uint64_t count() override { return ranges_.empty() ? 0 : ranges_.selected_count(); }
  // Toggles the row and makes it the anchor; -1 empties the selection, keeping the anchor.
  void select_anchor(long long row) override;
  void apply_range(long long first, long long end, std::int32_t op) override;
  // Replaces the previous extension with [min(row, anchor), max(row, anchor)].
  void extend_to(long long row) override;
  // Empties the selection and forgets the anchor and the last extension.
  void clear() override;
  bool is_selected(long long row) override { return ranges_.contains(row); }
  bool truncate(long long row_count) override;

  long long anchor() const noexcept { return anchor_; }

 private:
  range_set ranges_;
  long long anchor_ = -1;
  long long extension_first_ = 0;
  long long extension_end_ = 0;
  bool extension_remembered_ = false;
};

}  // namespace vorn::windows::new_controls::listview::impl
