// The selection model of a list view: which rows are selected, how gestures change that.
// Rows are 64-bit row indexes; -1 means no row.
#pragma once

#include <cstdint>

#include "vorn/listview/selection/range_set.hpp"

namespace vorn::windows::new_controls::listview::impl {

class iselection {
 public:
  virtual ~iselection() = default;
  // Lowest selected row, or -1.
  virtual long long first_selected() = 0;
  // The selected runs (owned by the model).
  virtual range_set* ranges() = 0;
  virtual std::uint64_t count() = 0;
  virtual void select_anchor(long long row) = 0;
  // op 0 selects, 1 deselects, 2 toggles [first, end); other values do nothing.
  virtual void apply_range(long long first, long long end, std::int32_t op) = 0;
  virtual void extend_to(long long row) = 0;
  virtual void clear() = 0;
  virtual bool is_selected(long long row) = 0;
  // The list now has row_count rows; reports whether the selection changed.
  virtual bool truncate(long long row_count) = 0;
};

}  // namespace vorn::windows::new_controls::listview::impl
