// A stored window rectangle, however far off or large, is fitted onto the nearest monitor.
#include "vintrop/shell/window_placement.hpp"

#include <gtest/gtest.h>

#include <climits>

#include "platform/window/monitors.hpp"

namespace {

// Puts each rectangle into a stored record with the normal show state, passes it through
// placement_to_restore and checks that the result is not empty and lies inside a monitor's work
// area.
struct stored_rect_case {
  const char* name;
  RECT stored;
};

class StoredWindowPlacement : public ::testing::TestWithParam<stored_rect_case> {};

TEST_P(StoredWindowPlacement, IsFittedIntoTheWorkArea) {
  vorn::settings::window_placement_record stored{};
  stored.showCmd = SW_SHOWNORMAL;
  stored.rcNormalPosition = GetParam().stored;
  const auto placement = vintrop::shell::placement_to_restore(stored);
  ASSERT_TRUE(placement);
  const RECT& r = placement->rcNormalPosition;
  MONITORINFO info{};
  // GetMonitorInfoW fails unless the size is set first.
  info.cbSize = sizeof info;
  // The monitor is looked up from the fitted rectangle, not from the stored one.
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST), &info));
  EXPECT_LT(r.left, r.right);
  EXPECT_LT(r.top, r.bottom);
  EXPECT_GE(r.left, info.rcWork.left);
  EXPECT_GE(r.top, info.rcWork.top);
  EXPECT_LE(r.right, info.rcWork.right);
  EXPECT_LE(r.bottom, info.rcWork.bottom);
}

// The last two rows overflow 32-bit widths: from -10 to INT_MAX is 2147483657, ten more than an
// int can hold.
INSTANTIATE_TEST_SUITE_P(
    Rectangles, StoredWindowPlacement,
    ::testing::Values(stored_rect_case{"OnScreen", {10, 10, 300, 200}},
                      stored_rect_case{"FarOff", {-100000, 50000, -99000, 50800}},
                      stored_rect_case{"WholeRange", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}},
                      stored_rect_case{"WiderThanHalfTheRange", {-10, -10, INT_MAX, INT_MAX}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
