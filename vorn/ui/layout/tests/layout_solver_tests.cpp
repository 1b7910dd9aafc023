// Solving: the host rows, least-squares compromises, rounding, the cached factorisation and rebuilds.
#include <gtest/gtest.h>

#include <map>

#include "vorn/ui/layout/tests/fake_dialog.hpp"

namespace {

using namespace vorn::layout;
using vorn::layout::testing::basic_fake_dialog;
using vorn::layout::testing::fake_dialog;

// With nothing declared, the solve reports no controls and does not even write the host rows.
TEST(LayoutSolver, HostWithoutExpressionsReportsNothing) {
  fake_dialog m;
  EXPECT_TRUE(m.solve({0, 0, 200, 100}).empty());
  EXPECT_EQ(m.row_count(), 0);
}

// The template size is taken as pixels: at scale 1.5 the right-hand sides stay 24 and do not
// become 36. The corner follows from the host, 300 - 24 = 276 across and 200 - 24 = 176 down.
TEST(LayoutSolver, SizeGripKeepsItsSizeInTheBottomRightCorner) {
  fake_dialog m(1.5f);
  m.template_sizes[size_grip_id] = SIZE{24, 24};
  m.add(layout_expr_combine(layout_control_item::size(m, size_grip_id),
                            span(right_edge(size_grip_id), right_edge(parent_id), 0),
                            span(bottom_edge(size_grip_id), bottom_edge(parent_id), 0)));
  auto rects = m.solve({0, 0, 300, 200});
  // Rows: 4 host rows, then the grip's four.
  ASSERT_EQ(m.row_count(), 8);
  // Eight columns are four edges each for the parent and the grip.
  ASSERT_EQ(m.column_count(), 8);
  EXPECT_FLOAT_EQ(m.rhs(4), 24.0f);
  EXPECT_FLOAT_EQ(m.rhs(5), 24.0f);
  EXPECT_EQ(rects.at(size_grip_id), (RECT{276, 176, 300, 200}));

  // Only the host grows, so the grip keeps its 24 pixels and moves with the corner: 500 - 24 = 476
  // and 400 - 24 = 376.
  rects = m.solve({0, 0, 500, 400});
  EXPECT_EQ(rects.at(size_grip_id), (RECT{476, 376, 500, 400}));
  EXPECT_EQ(m.order, std::vector<unsigned>{size_grip_id});  // the parent is not reported
}

// Two rows ask for widths of 100 and 50. The least-squares answer is their mean, 75, so the right
// edge lands at 10 + 75 = 85. The left edge stays at 10, because moving it would only add an
// error.
TEST(LayoutSolver, ContradictoryWidthsMeetInTheMiddle) {
  fake_dialog m;
  m.add(layout_expr_combine(span(left_edge(5), left_edge(parent_id), 10),
                            span(top_edge(5), top_edge(parent_id), 0), span(bottom_edge(5), top_edge(5), 20),
                            span(right_edge(5), left_edge(5), 100), span(right_edge(5), left_edge(5), 50)));
  const auto rects = m.solve({0, 0, 400, 300});
  EXPECT_EQ(rects.at(5), (RECT{10, 0, 85, 20}));
}

// Control 3 has rows for its size but none for its place, so only differences of its edges are
// checked. Control 4 gets the same row for its top twice, which must not upset the solution, and
// its three other edges have no row and come out as zero.
TEST(LayoutSolver, EdgesNoRowReachesAreZeroAndSizeOnlyControlsKeepTheirSize) {
  fake_dialog m;
  m.template_sizes[3] = SIZE{40, 12};
  m.add(layout_control_item::size(m, 3));
  m.add(absolute(top_edge(4), 0));  // control 4: only its top is known
  m.add(absolute(top_edge(4), 0));
  const auto rects = m.solve({0, 0, 100, 100});
  const RECT r3 = rects.at(3);
  EXPECT_EQ(r3.right - r3.left, 40);
  EXPECT_EQ(r3.bottom - r3.top, 12);
  EXPECT_EQ(rects.at(4), (RECT{0, 0, 0, 0}));
}

// The four edges cover both signs of a half and a value just under one: 10.5 gives 11, -10.5 gives
// -11, 10.49 gives 10 and -0.5 gives -1. The right edge ends up left of the left one, so edges are
// not put in order either.
TEST(LayoutSolver, RoundsHalfAwayFromZeroAndSaturates) {
  // The scaled values hold a pointer to this factor, so it is declared before the dialog and
  // outlives it.
  float one = 1.0f;
  fake_dialog m;
  m.add(layout_expr_combine(absolute(left_edge(1), scaled_value{10.5f, &one}),
                            absolute(top_edge(1), scaled_value{-10.5f, &one}),
                            absolute(right_edge(1), scaled_value{10.49f, &one}),
                            absolute(bottom_edge(1), scaled_value{-0.5f, &one})));
  EXPECT_EQ(m.solve({0, 0, 1, 1}).at(1), (RECT{11, -11, 10, -1}));

  // Casting a float that does not fit an int is undefined in C++, so values out of range stop at
  // the limits and a NaN becomes zero.
  EXPECT_EQ(round_edge<int>(1e20f), std::numeric_limits<int>::max());
  EXPECT_EQ(round_edge<int>(-1e20f), std::numeric_limits<int>::min());
  EXPECT_EQ(round_edge<int>(std::numeric_limits<float>::quiet_NaN()), 0);
}

// With w the width of control 10, control 11 is 0.7w and both fill 400 - 60 = 340. So w = 340 /
// 1.7 = 200, and control 11 runs from 200 to 340.
TEST(LayoutSolver, ProportionalSpansShareTheWidthInTheirRatio) {
  // Keys beside commands, the keys 0.7 times as wide, together filling 340 pixels.
  fake_dialog m;
  m.add(layout_expr_combine(
      absolute(left_edge(10), 0), span(left_edge(11), right_edge(10), 0),
      span(right_edge(parent_id), right_edge(11), 60),
      proportional_spans(layout_edge_pair::horizontal(11), layout_edge_pair::horizontal(10), 0.7),
      absolute(top_edge(10), 0), absolute(top_edge(11), 0), absolute(bottom_edge(10), 50),
      absolute(bottom_edge(11), 50)));
  const auto rects = m.solve({0, 0, 400, 300});
  EXPECT_EQ(rects.at(10), (RECT{0, 0, 200, 50}));
  EXPECT_EQ(rects.at(11), (RECT{200, 0, 340, 50}));
}

// A dialog of an edit box beside a label, a button row and a size grip, as a settings page declares it.
void declare_page(fake_dialog& m) {
  const scaled_value margin{7, m.scale_pointer()};
  m.template_sizes = {
      {100, {60, 14}}, {101, {120, 14}}, {1, {75, 23}}, {2, {75, 23}}, {size_grip_id, {17, 17}}};
  m.add(layout_control_item::heights(m, {100, 101, 1, 2}));
  m.add(layout_expr_combine(span(left_edge(100), left_edge(parent_id), margin),
                            span(top_edge(100), top_edge(parent_id), margin),
                            span(right_edge(100), left_edge(100), scaled_value{60, m.scale_pointer()})));
  // Nothing else places 101 vertically, yet it is expected at the top of 100: right_of gives both
  // the gap and the alignment.
  m.add(right_of(101, 100, margin));
  m.add(span(right_edge(parent_id), right_edge(101), margin));
  // Button 2 hangs from the host's lower right corner, and button 1 hangs from button 2. Only
  // button 1 has a width row; equal_spans carries its 75 over to button 2.
  m.add(layout_expr_combine(span(right_edge(2), right_edge(parent_id), -2 * margin),
                            span(bottom_edge(2), bottom_edge(parent_id), -margin), right_of(2, 1, margin),
                            equal_spans(layout_edge_pair::horizontal(1), layout_edge_pair::horizontal(2)),
                            span(right_edge(1), left_edge(1), scaled_value{75, m.scale_pointer()})));
  m.add(layout_expr_combine(layout_control_item::size(m, size_grip_id),
                            span(right_edge(size_grip_id), right_edge(parent_id), 0),
                            span(bottom_edge(size_grip_id), bottom_edge(parent_id), 0)));
}

// Resizing the host changes the right-hand sides but not the coefficients, so one factorisation
// serves each size. At 400 by 300, button 2 ends at 400 - 14 = 386 and 300 - 7 = 293, and button 1
// ends 7 before it, at 386 - 75 - 7 = 304.
TEST(LayoutSolver, ResizingReusesTheFactorisation) {
  fake_dialog m;
  declare_page(m);
  auto rects = m.solve({0, 0, 400, 300});
  EXPECT_EQ(m.factorisation_count(), 1u);
  EXPECT_EQ(rects.at(100), (RECT{7, 7, 67, 21}));
  EXPECT_EQ(rects.at(101), (RECT{74, 7, 393, 21}));
  EXPECT_EQ(rects.at(2), (RECT{311, 270, 386, 293}));
  EXPECT_EQ(rects.at(1), (RECT{229, 270, 304, 293}));

  const int rows = m.row_count();
  // Solving twice at the same size shows that no solve appends rows again. Control 101 alone takes
  // up the extra width, ending at 500 - 7 = 493.
  rects = m.solve({0, 0, 500, 300});
  rects = m.solve({0, 0, 500, 300});
  EXPECT_EQ(m.factorisation_count(), 1u);
  EXPECT_EQ(m.row_count(), rows);
  EXPECT_EQ(rects.at(101), (RECT{74, 7, 493, 21}));
  EXPECT_EQ(rects.at(size_grip_id), (RECT{483, 283, 500, 300}));
}

TEST(LayoutSolver, RebuildGivesTheSameColumnsAndSolution) {
  fake_dialog m(1.25f);
  declare_page(m);
  const auto before = m.solve({0, 0, 640, 480});
  const auto order = m.order;
  const int rows = m.row_count(), columns = m.column_count();
  // The coefficients are copied out first, since rebuild empties the system they are compared
  // with.
  std::vector<float> cells;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) cells.push_back(m.coefficient(r, c));
  }

  m.rebuild();
  EXPECT_EQ(m.resets, 1);
  EXPECT_EQ(m.row_count(), 0);
  EXPECT_EQ(m.control_count(), 1u);
  const auto after = m.solve({0, 0, 640, 480});
  EXPECT_EQ(after, before);
  EXPECT_EQ(m.order, order);
  ASSERT_EQ(m.row_count(), rows);
  ASSERT_EQ(m.column_count(), columns);
  std::vector<float> cells_after;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) cells_after.push_back(m.coefficient(r, c));
  }
  EXPECT_EQ(cells_after, cells);
  // The count goes on across a rebuild, so the second factorisation makes it two.
  EXPECT_EQ(m.factorisation_count(), 2u);
}

TEST(LayoutSolver, ExpressionsAddedLaterOrImmediatelyAreWrittenOnce) {
  fake_dialog m;
  m.add(
      layout_expr_combine(absolute(left_edge(1), 5), absolute(top_edge(1), 5), absolute(bottom_edge(1), 15)));
  // Both additions come before the first solve and therefore share one factorisation.
  m.add(absolute(right_edge(1), 50));
  EXPECT_EQ(m.solve({0, 0, 100, 100}).at(1), (RECT{5, 5, 50, 15}));
  EXPECT_EQ(m.factorisation_count(), 1u);

  // Added after the first solve: its row joins at the next one, against a fresh factorisation.
  m.add(absolute(right_edge(1), 70));
  // The rows for 50 and 70 both stay in the system, so the right edge settles at their mean, 60.
  EXPECT_EQ(m.solve({0, 0, 100, 100}).at(1), (RECT{5, 5, 60, 15}));
  EXPECT_EQ(m.factorisation_count(), 2u);

  // An immediate expression written into an existing row also invalidates the factorisation.
  m.add(absolute(bottom_edge(1), 10), layout_add_options{6, false, true});
  // The three earlier additions are kept as items; the immediate one is not counted.
  EXPECT_EQ(m.item_count(), 3u);
  // The new 10 joins the old 15 and does not replace it: the mean 12.5 is rounded to 13.
  EXPECT_EQ(m.solve({0, 0, 100, 100}).at(1).bottom, 13);
  EXPECT_EQ(m.factorisation_count(), 3u);

  // A start row beyond the system grows it instead of writing outside the matrix.
  fake_dialog empty;
  empty.add(absolute(left_edge(9), 3), layout_add_options{10, false, true});
  // Start row 10 needs rows 0 to 10, hence eleven; a negative start row is refused just below.
  EXPECT_EQ(empty.row_count(), 11);
  EXPECT_THROW(empty.add(absolute(left_edge(9), 3), layout_add_options{-2, true, false}),
               std::invalid_argument);
  // A user variable the manager does not have is refused when declared, not written anywhere.
  EXPECT_THROW(empty.add(span_equals_column(bottom_edge(9), top_edge(9), user_variable(0))),
               std::invalid_argument);
}

// The message box's shape: a host fitted to its content, one user variable for the measured
// text height, a text control of fixed pixel width and one button below it.
TEST(LayoutSolver, FittedHostGetsItsSizeFromTheContent) {
  using fitted_dialog = basic_fake_dialog<vorn::params::value_impl<tags::variable_count, std::uint64_t, 1>,
                                          vorn::params::value_impl<tags::fit_to_content, bool, true>>;
  fitted_dialog m(1.0f);
  const scaled_value dlu7x{11, m.scale_pointer()}, dlu7y{11, m.scale_pointer()};
  m.template_sizes = {{1, {75, 23}}};
  m.add(layout_control_item::heights(m, {1}));
  m.add(layout_expr_combine(span(right_edge(1), left_edge(1), scaled_value{75, m.scale_pointer()}),
                            span(bottom_edge(1), bottom_edge(parent_id), -dlu7y),
                            centred_horizontally(1, parent_id)));
  m.add(layout_expr_combine(span(right_edge(2024), left_edge(2024), 300),
                            span_equals_column(bottom_edge(2024), top_edge(2024), user_variable(0)),
                            span(left_edge(2024), left_edge(parent_id), 2 * dlu7x),
                            span(right_edge(2024), right_edge(parent_id), -2 * dlu7x),
                            span(top_edge(2024), top_edge(parent_id), dlu7y),
                            span(bottom_edge(2024), top_edge(1), -dlu7y)));

  m.set_user_variable(0, 40.0f);
  // The host passed in is one pixel square and has no say in the result. The width is 300 + 2 * 22
  // = 344, the height 11 + 40 + 11 + 23 + 11 = 96. The button is centred at (344 - 75) / 2 =
  // 134.5, which rounds to 135.
  auto rects = m.solve({0, 0, 1, 1});
  EXPECT_EQ(m.order.front(), parent_id);  // the parent is reported first
  EXPECT_EQ(rects.at(parent_id), (RECT{0, 0, 344, 96}));
  EXPECT_EQ(rects.at(2024), (RECT{22, 11, 322, 51}));
  EXPECT_EQ(rects.at(1), (RECT{135, 62, 210, 85}));

  // A taller text: only the user variable's row changes, the factorisation is kept.
  m.set_user_variable(0, 100.0f);
  // The text grew by 60, and so does the host: 96 + 60 = 156.
  rects = m.solve({0, 0, 344, 96});
  EXPECT_EQ(rects.at(parent_id), (RECT{0, 0, 344, 156}));
  EXPECT_EQ(m.factorisation_count(), 1u);
}

}  // namespace
