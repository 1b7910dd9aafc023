// The rows that each constraint form and building block writes into the system.
#include <gtest/gtest.h>

#include <vector>

#include "vorn/ui/layout/tests/fake_dialog.hpp"

namespace {

using namespace vorn::layout;
using vorn::layout::testing::basic_fake_dialog;
using vorn::layout::testing::fake_dialog;

// One row as (column, coefficient) pairs plus its right-hand side.
struct expected_row {
  // Columns not listed are expected to be 0, and a column listed twice counts with the sum.
  std::vector<std::pair<int, float>> cells;
  float rhs;
};

// Compares whole rows, so a stray coefficient in an unlisted column fails as well. A failing
// ASSERT_GE leaves only this helper, not the calling test.
void expect_rows(const layout_context& m, int first_row, const std::vector<expected_row>& rows) {
  ASSERT_GE(m.row_count(), first_row + int(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int r = first_row + int(i);
    SCOPED_TRACE("row " + std::to_string(r));
    std::vector<float> expected(std::size_t(m.column_count()), 0.0f);
    for (const auto& [c, v] : rows[i].cells) expected[std::size_t(c)] += v;
    for (int c = 0; c < m.column_count(); ++c)
      EXPECT_FLOAT_EQ(m.coefficient(r, c), expected[std::size_t(c)]) << "column " << c;
    EXPECT_FLOAT_EQ(m.rhs(r), rows[i].rhs);
  }
}

// Controls 10, 11 are registered first and second: columns 4..7 and 8..11 (no user variable).
constexpr int c10 = 4, c11 = 8;

// Each case gets a fresh dialog, so controls 10 and 11 have the same columns throughout. The solve
// is there to get the rows written; the solved rectangles are not looked at.
TEST(LayoutRows, EachFormWritesItsRow) {
  struct form_case {
    const char* name;
    layout_constraint_node node;
    expected_row row;
  };
  float scale = 2.0f;
  // 3.5 units at scale 2 make 7 pixels. The plain 7 of the first case is in pixels and is not
  // scaled, so both expect 7, while -2 together with the gap gives 5.
  const scaled_value gap{3.5f, &scale};
  const form_case cases[] = {
      {"span", span(left_edge(10), right_edge(11), 7), {{{c10 + 0, 1}, {c11 + 2, -1}}, 7}},
      {"span with scaled gap", span(top_edge(10), bottom_edge(11), gap), {{{c10 + 1, 1}, {c11 + 3, -1}}, 7}},
      {"span with both constants",
       span(top_edge(10), bottom_edge(11), layout_constant(-2, gap)),
       {{{c10 + 1, 1}, {c11 + 3, -1}}, 5}},
      {"absolute", absolute(right_edge(10), -4), {{{c10 + 2, 1}}, -4}},
      {"equal spans",
       equal_spans(layout_edge_pair::horizontal(10), layout_edge_pair::horizontal(11)),
       {{{c10 + 2, 1}, {c10 + 0, -1}, {c11 + 2, -1}, {c11 + 0, 1}}, 0}},
      {"equal spans sharing an edge",
       equal_spans({bottom_edge(10), top_edge(10)}, {top_edge(10), top_edge(11)}),
       {{{c10 + 3, 1}, {c10 + 1, -2}, {c11 + 1, 1}}, 0}},
      {"span equals a third column",
       span_equals_column(bottom_edge(10), top_edge(10), left_edge(11)),
       {{{c10 + 3, 1}, {c10 + 1, -1}, {c11 + 0, -1}}, 0}},
      {"centres aligned",
       centres_aligned({left_edge(10), right_edge(10)}, {left_edge(11), right_edge(11), 0.25}),
       {{{c10 + 0, 0.5f}, {c10 + 2, 0.5f}, {c11 + 0, -0.25f}, {c11 + 2, -0.25f}}, 0}},
      {"edge at a midpoint",
       edge_at_midpoint(top_edge(10), {top_edge(11), bottom_edge(11)}),
       {{{c10 + 1, 1}, {c11 + 1, -0.5f}, {c11 + 3, -0.5f}}, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_dialog m(2.0f);
    m.add(layout_expr_combine(absolute(left_edge(10), 0),
                              absolute(left_edge(11), 0)));  // registers 10, then 11
    // add() takes its own copy, so binding leaves the node in the table with its control ids.
    m.add(c.node);
    m.solve({0, 0, 100, 100});
    // Rows 0 to 3 belong to the host and rows 4 and 5 to the two registering constraints, which
    // leaves row 6 for the case.
    ASSERT_EQ(m.row_count(), 4 + 2 + 1);
    expect_rows(m, 6, {c.row});
  }
}

// The blocks are combined into one expression, so their rows follow each other without gaps, and a
// changed order inside a block fails the test just as a wrong coefficient does.
TEST(LayoutRows, BlocksWriteTheirConstraintsInDeclarationOrder) {
  fake_dialog m(1.0f);
  const scaled_value gap{5, m.scale_pointer()};
  // 1, 2, 3 registered in that order: columns 4, 8, 12.
  m.add(layout_expr_combine(absolute(left_edge(1), 0), absolute(left_edge(2), 0), absolute(left_edge(3), 0)));
  m.add(layout_expr_combine(right_of(2, 1, gap), below(2, 1, gap), right_of_full_height(2, 1, gap),
                            below_full_width(2, 1, gap), row_of_three(1, 2, 3, gap),
                            column_of_three(1, 2, 3, gap), centred_vertically(2, 1),
                            centred_horizontally(2, parent_id)));
  m.solve({0, 0, 10, 10});
  constexpr int p = 0, a = 4, b = 8, c = 12;
  // Four host rows and three registering rows come first, so the blocks start at row 7; they fill
  // 22 rows.
  expect_rows(m, 7,
              {
                  // right of
                  {{{b + 0, 1}, {a + 2, -1}}, 5},
                  {{{b + 1, 1}, {a + 1, -1}}, 0},
                  // below
                  {{{b + 1, 1}, {a + 3, -1}}, 5},
                  {{{b + 0, 1}, {a + 0, -1}}, 0},
                  // right of, full height
                  {{{b + 1, 1}, {a + 1, -1}}, 0},
                  {{{b + 3, 1}, {a + 3, -1}}, 0},
                  {{{b + 0, 1}, {a + 2, -1}}, 5},
                  // below, full width
                  {{{b + 0, 1}, {a + 0, -1}}, 0},
                  {{{b + 2, 1}, {a + 2, -1}}, 0},
                  {{{b + 1, 1}, {a + 3, -1}}, 5},
                  // row of three: 3 right of 2, then 2 right of 1
                  {{{c + 0, 1}, {b + 2, -1}}, 5},
                  {{{c + 1, 1}, {b + 1, -1}}, 0},
                  {{{b + 0, 1}, {a + 2, -1}}, 5},
                  {{{b + 1, 1}, {a + 1, -1}}, 0},
                  // column of three: 3 below 2 (full width), then 2 below 1
                  {{{c + 0, 1}, {b + 0, -1}}, 0},
                  {{{c + 2, 1}, {b + 2, -1}}, 0},
                  {{{c + 1, 1}, {b + 3, -1}}, 5},
                  {{{b + 0, 1}, {a + 0, -1}}, 0},
                  {{{b + 2, 1}, {a + 2, -1}}, 0},
                  {{{b + 1, 1}, {a + 3, -1}}, 5},
                  // centred vertically: 0.5 (1.top + 1.bottom) - 0.5 (2.top + 2.bottom)
                  {{{a + 1, 0.5f}, {a + 3, 0.5f}, {b + 1, -0.5f}, {b + 3, -0.5f}}, 0},
                  // centred horizontally on the parent
                  {{{b + 0, 0.5f}, {b + 2, 0.5f}, {p + 0, -0.5f}, {p + 2, -0.5f}}, 0},
              });
}

// 90 by 30 pixels at scale 1.5 are kept as 60 by 20 units, which come back as 120 by 40 at scale
// 2. The measured width of 120 is kept as 80 units and becomes 160.
TEST(LayoutRows, TemplateSizesAreStoredInLogicalUnitsAndWrittenAtTheCurrentScale) {
  fake_dialog m(1.5f);  // 144 DPI
  m.template_sizes[7] = SIZE{90, 30};
  const layout_expression heights = layout_control_item::heights(m, {7});
  ASSERT_EQ(heights.row_count(), 1);
  EXPECT_FLOAT_EQ(heights.constraints()[0].constant.scaled.value, 20.0f);
  m.add(heights);
  m.add(layout_control_item::size(m, 7));
  m.add(layout_measure_group(m, [](unsigned id) { return id == 7 ? 120 : 0; }, {7}));
  m.solve({0, 0, 300, 300});
  // Control 7 comes first after the parent, so its left, top, right and bottom are columns 4 to 7.
  // Rows 5 and 7 ask for different widths, which does no harm because only the written rows are
  // compared.
  expect_rows(
      m, 4,
      {{{{7, 1}, {5, -1}}, 30}, {{{6, 1}, {4, -1}}, 90}, {{{7, 1}, {5, -1}}, 30}, {{{6, 1}, {4, -1}}, 120}});

  m.set_scale(2.0f);  // a DPI change: the same declarations, written again at the new scale
  // Constants reach the right-hand side when a row is written, so without the rebuild the rows
  // would still hold the values for scale 1.5.
  m.rebuild();
  m.solve({0, 0, 300, 300});
  expect_rows(
      m, 4,
      {{{{7, 1}, {5, -1}}, 40}, {{{6, 1}, {4, -1}}, 120}, {{{7, 1}, {5, -1}}, 40}, {{{6, 1}, {4, -1}}, 160}});
}

TEST(LayoutRows, EdgeReferencesBindOnceAndRestoreToTheirDeclaration) {
  fake_dialog m;
  edge_ref r = right_edge(42);
  const edge_ref declared = r;
  r.bind(m);
  const edge_ref bound = r;
  EXPECT_EQ(bound, (edge_ref{edge_ref::no_control, 42, 4 + 2, 2}));
  // The control id has already moved to the spare field, so the column stays 6; adding the first
  // column again would make it 10.
  r.bind(m);
  EXPECT_EQ(r, bound);
  r.restore();
  EXPECT_EQ(r, declared);
  r.restore();
  EXPECT_EQ(r, declared);

  basic_fake_dialog<vorn::params::value_impl<tags::variable_count, std::uint64_t, 1>> with_variable;
  // A user variable's column is final from the start, so neither bind nor restore may change it.
  // Binding it registers no control either, which is why 42 still gets position 1 below.
  edge_ref v = user_variable(0);
  v.bind(with_variable);
  EXPECT_EQ(v, user_variable(0));
  v.restore();
  EXPECT_EQ(v, user_variable(0));
  EXPECT_EQ(with_variable.variable_index(42), 5u);  // 4 * position 1 + 1 variable
}

TEST(LayoutRows, ScaledValuesCombineOnOneScale) {
  float scale = 1.25f;
  const scaled_value dlu{8, &scale};
  EXPECT_FLOAT_EQ((2 * dlu).pixels(), 20.0f);
  EXPECT_FLOAT_EQ((-dlu).pixels(), -10.0f);
  EXPECT_FLOAT_EQ((dlu + dlu * 3).pixels(), 40.0f);
  // The values hold a pointer to this float, so dlu, made before the change, now gives 16 pixels.
  // The constant's 3 pixels stay unscaled, hence 3 + 16 = 19 below.
  scale = 2.0f;
  EXPECT_FLOAT_EQ((2 * dlu).pixels(), 32.0f);
  EXPECT_FLOAT_EQ(layout_constant(3, dlu).value(), 19.0f);
}

}  // namespace
