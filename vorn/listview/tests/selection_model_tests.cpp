/*
 * Exercises the two selection models behind iselection: one that holds many rows with an anchor
 * and a last extension, and one that holds a single row. Tests send the calls that clicks produce
 * and compare the resulting half-open runs. The last test drives both models through the interface
 * alone, so their shared behaviour must agree.
 */
#include <gtest/gtest.h>

#include <memory>

#include "vorn/listview/selection/multiple_selection.hpp"
#include "vorn/listview/selection/single_selection.hpp"

using namespace vorn::windows::new_controls::listview::impl;

namespace {

// Reads the rows through ranges(), which the single-row model supports too, so one helper serves
// both.
std::vector<std::pair<long long, long long>> runs(iselection& s) {
  std::vector<std::pair<long long, long long>> r;
  s.ranges()->for_each_run([&](long long a, long long b) { r.emplace_back(a, b); });
  return r;
}

using runs_t = std::vector<std::pair<long long, long long>>;

}  // namespace

// Extending from anchor 3 to 7 selects rows 3 to 7. Extending to 1 then drops that span and
// selects 1 to 3. Passing -1 empties the selection but leaves the anchor at 3 for a later
// extension.
TEST(MultipleSelection, ShiftExtensionReplacesTheLastOne) {
  multiple_selection m;
  m.select_anchor(3);
  m.extend_to(7);
  EXPECT_EQ(m.count(), 5u);
  EXPECT_EQ(runs(m), (runs_t{{3, 8}}));
  m.extend_to(1);
  EXPECT_EQ(runs(m), (runs_t{{1, 4}}));
  EXPECT_EQ(m.first_selected(), 1);
  m.select_anchor(-1);
  EXPECT_EQ(m.count(), 0u);
  EXPECT_EQ(m.first_selected(), -1);
  EXPECT_EQ(m.anchor(), 3);
}

TEST(MultipleSelection, ExtendWithoutAnchorActsAsAnchor) {
  multiple_selection m;
  m.extend_to(4);
  EXPECT_EQ(m.anchor(), 4);
  EXPECT_EQ(runs(m), (runs_t{{4, 5}}));
}

TEST(MultipleSelection, ClearForgetsTheLastExtension) {
  multiple_selection m;
  m.select_anchor(10);
  m.extend_to(20);
  m.clear();
  m.select_anchor(15);  // a new selection inside the old extension
  // Had the cleared span 10 to 20 been remembered, this call could take it for the extension to
  // replace and disturb the new selection.
  m.extend_to(16);
  EXPECT_EQ(runs(m), (runs_t{{15, 17}}));
}

TEST(MultipleSelection, CtrlClickTogglesAndKeepsOtherRows) {
  multiple_selection m;
  m.select_anchor(2);
  // The arguments are the first row, the row after the last, and the operation: 0 selects, 1
  // deselects, 2 toggles. None of them moves the anchor, which is still 2 at the end.
  m.apply_range(5, 6, 2);
  m.apply_range(2, 3, 2);
  EXPECT_EQ(runs(m), (runs_t{{5, 6}}));
  m.apply_range(0, 10, 0);
  m.apply_range(3, 5, 1);
  EXPECT_EQ(runs(m), (runs_t{{0, 3}, {5, 10}}));
  m.apply_range(0, 10, 3);  // unknown operation
  m.apply_range(6, 6, 2);   // empty range
  EXPECT_EQ(runs(m), (runs_t{{0, 3}, {5, 10}}));
  EXPECT_EQ(m.anchor(), 2);
  EXPECT_TRUE(m.is_selected(9));
  EXPECT_FALSE(m.is_selected(4));
}

// The argument is the new number of rows, and the result tells whether the selection changed. The
// last selected row is 19, so 20 rows cut nothing, while 10 rows leave 5 to 9.
TEST(MultipleSelection, TruncateCutsRunsAtTheNewEnd) {
  multiple_selection m;
  m.apply_range(5, 20, 0);
  EXPECT_FALSE(m.truncate(30));
  EXPECT_FALSE(m.truncate(20));
  EXPECT_FALSE(m.truncate(-1));
  EXPECT_TRUE(m.truncate(10));
  EXPECT_EQ(runs(m), (runs_t{{5, 10}}));
  EXPECT_TRUE(m.truncate(0));
  EXPECT_EQ(m.count(), 0u);
  EXPECT_FALSE(m.truncate(0));
}

TEST(SingleSelection, HoldsOneRowAndMovesItOnTruncate) {
  single_selection s;
  EXPECT_EQ(s.first_selected(), -1);
  EXPECT_EQ(s.count(), 0u);
  EXPECT_FALSE(s.truncate(4));
  s.select_anchor(9);
  s.apply_range(0, 5, 0);  // ignored
  EXPECT_EQ(runs(s), (runs_t{{9, 10}}));
  // Row 9 no longer exists among four rows, so the selection moves to the last one, row 3. With no
  // rows left, further down, it becomes empty.
  EXPECT_TRUE(s.truncate(4));
  EXPECT_EQ(s.first_selected(), 3);
  EXPECT_FALSE(s.truncate(-1));
  // With one row to hold, an extension simply moves the selection there. Row 2 is inside four
  // rows, so the next truncate reports no change.
  s.extend_to(2);
  EXPECT_FALSE(s.truncate(4));
  EXPECT_TRUE(s.is_selected(2));
  EXPECT_TRUE(s.truncate(0));
  EXPECT_EQ(s.first_selected(), -1);
  EXPECT_TRUE(runs(s).empty());
}

TEST(SelectionModels, AreUsedThroughTheInterface) {
  std::unique_ptr<iselection> models[] = {std::make_unique<single_selection>(),
                                          std::make_unique<multiple_selection>()};
  for (auto& m : models) {
    m->clear();
    m->select_anchor(7);
    EXPECT_EQ(m->first_selected(), 7);
    EXPECT_EQ(m->count(), 1u);
    EXPECT_TRUE(m->is_selected(7));
    m->clear();
    EXPECT_EQ(m->first_selected(), -1);
  }
}
