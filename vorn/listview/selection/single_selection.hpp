// Selection model that holds at most one row.
#pragma once

#include "vorn/listview/selection/iselection.hpp"

namespace vorn::windows::new_controls::listview::impl {

class single_selection final : public iselection {
 public:
  long long first_selected() override { return row_; }
  range_set* ranges() override;
  std::uint64_t count() override { return row_ == -1 ? 0 : 1; }
  void select_anchor(long long row) override { row_ = row; }
  void apply_range(long long, long long, std::int32_t) override {}
  void extend_to(long long row) override { row_ = row; }
  void clear() override { row_ = -1; }
  bool is_selected(long long row) override { return row == row_; }
  // The selection moves to the last remaining row instead of vanishing.
  bool truncate(long long row_count) override;

 private:
  long long row_ = -1;
  range_set ranges_;  // rebuilt by ranges(), used for nothing else
};

}  // namespace vorn::windows::new_controls::listview::impl
