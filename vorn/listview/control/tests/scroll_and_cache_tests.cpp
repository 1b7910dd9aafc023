/*
 * Checks the list view's scroll arithmetic, its cache of cell layouts and the matching of typed
 * text against cell markup. The scroll tests turn row positions (a row and an offset within it)
 * into scroll bar thumbs and back, with most weight on the end of the list and on very large
 * lists. There is no shared fixture: each test builds its own values, so their order does not
 * matter.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "vorn/listview/control/layout_cache.hpp"
#include "vorn/listview/control/listview.hpp"
#include "vorn/listview/control/scroll_position.hpp"

namespace {

using namespace vorn::windows::new_controls::listview::impl;

TEST(RowGeometry, LastPositionPutsTheListEndAtTheViewportBottom) {
  struct row_case {
    std::uint64_t rows;
    double viewport;
    row_position expected;
  };
  // Rows are 20 high. 1000 rows make 20000, and a viewport of 190 leaves 19810 to scroll, which is
  // row 990 plus 10. A list no taller than its viewport stays at the origin.
  const row_case cases[] = {
      {0, 100, {0, 0}},   {5, 100, {0, 0}},       {10, 200, {0, 0}}, {11, 200, {1, 0}},
      {11, 210, {0, 10}}, {1000, 190, {990, 10}}, {1, 5, {0, 15}},
  };
  for (const row_case& c : cases) {
    row_geometry g{c.rows, 20, c.viewport, 1};
    EXPECT_EQ(g.max_position(), c.expected) << c.rows << " rows, viewport " << c.viewport;
  }
}

TEST(RowGeometry, PositionsStayExactAtTheEndOfHugeLists) {
  row_geometry g{std::uint64_t(1) << 62, 17, 170, 1.25};
  const row_position end = g.max_position();
  // 170 / 17 = 10 rows fit exactly, so the last top row is the row count minus 10.
  EXPECT_EQ(end.row, (std::uint64_t(1) << 62) - 10);
  // One line up and back is exact, which a double offset of 2^66 DIPs could not be.
  const row_position up = g.moved(end, -17);
  EXPECT_EQ(up.row, end.row - 1);
  EXPECT_EQ(g.moved(up, 17), end);
  EXPECT_EQ(g.moved({3, 0}, -1000), (row_position{0, 0}));
  // The offset is rounded down to a whole step of the 1.25 scale: 7.3 * 1.25 = 9.125 becomes 9,
  // which is 7.2 DIPs.
  EXPECT_EQ(g.clamp({5, 7.3}).within, std::floor(7.3 * 1.25) / 1.25);
}

TEST(ThumbMapping, SmallListsUseOffsetsAndLargeOnesAProportionalFixedRange) {
  row_geometry small{1000, 20, 200, 1};
  thumb_state t = thumb_for(small, {10, 0});
  EXPECT_EQ(t.max, 20000);
  EXPECT_EQ(t.page, 200u);
  EXPECT_EQ(t.pos, 200);
  EXPECT_EQ(position_for_thumb(small, 405), (row_position{20, 5}));

  row_geometry big{3000000000ull / 20, 20, 200, 1};  // 3 * 10^9 DIPs
  t = thumb_for(big, {});
  EXPECT_EQ(t.max, thumb_range_max);
  EXPECT_GE(t.page, 1u);
  EXPECT_EQ(position_for_thumb(big, 0), (row_position{}));
  // The furthest thumb position is the maximum plus 1 minus the page. The sum is done in long
  // long, so adding 1 cannot overflow an int.
  const int last = int((long long)thumb_range_max + 1 - t.page);
  EXPECT_EQ(position_for_thumb(big, last), big.max_position());
  EXPECT_EQ(thumb_for(big, big.max_position()).pos, last);
  // Halfway on the thumb is halfway down the list, not 10^5 DIPs.
  EXPECT_NEAR(double(position_for_thumb(big, last / 2).row), double(big.max_position().row) / 2, 2);
}

TEST(ThumbMapping, EveryRowIsReachableByTheThumbAtTenToTheNine) {
  for (std::uint64_t rows : {std::uint64_t(1000), std::uint64_t(1000000000)}) {
    row_geometry g{rows, 20, 400, 1};
    const thumb_state t = thumb_for(g, {});
    // With one thumb unit per DIP, 1000 rows end at 20000 - 400 = 19600.
    const long long last = rows * 20 < large_total ? t.max - 400 : (long long)thumb_range_max + 1 - t.page;
    // Adjacent thumb positions never skip a row: every row becomes the first visible one.
    for (long long probe : {0LL, 1LL, last / 3, last / 2, last - 2, last - 1}) {
      const row_position a = position_for_thumb(g, int(probe));
      const row_position b = position_for_thumb(g, int(probe + 1));
      EXPECT_LE(b.row - a.row, 1u) << rows << " rows at " << probe;
    }
    EXPECT_EQ(position_for_thumb(g, int(last)), g.max_position());
  }
}

TEST(LayoutCache, KeepsCapacityPlusOneAndDropsTheLeastRecentlyUsed) {
  layout_cache cache(2);
  int builds = 0;
  auto build = [&](const layout_key&) {
    ++builds;
    return std::make_shared<cell_text_layout>();
  };
  auto key = [](const char16_t* t) { return layout_key{50, 20, 0, t}; };
  cache.get(key(u"a"), build);
  cache.get(key(u"b"), build);
  cache.get(key(u"c"), build);
  EXPECT_EQ(cache.size(), 3u);  // the trim before "c" found only two
  cache.get(key(u"a"), build);  // hit: a becomes the most recent
  EXPECT_EQ(builds, 3);
  // The cache is cut to its capacity of 2 before the insert: a and c stay, b goes, and d makes
  // three again.
  cache.get(key(u"d"), build);  // drops b, the least recently used
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_FALSE(cache.contains(key(u"b")));
  EXPECT_TRUE(cache.contains(key(u"a")));
  EXPECT_TRUE(cache.self_check());
  EXPECT_FALSE(cache.contains(layout_key{51, 20, 0, u"a"}));

  layout_cache off(0);
  off.get(key(u"a"), build);
  off.get(key(u"a"), build);
  EXPECT_EQ(off.size(), 0u);
  // With capacity 0 both calls build, so the shared counter goes from 4 to 6.
  EXPECT_EQ(builds, 6);
}

TEST(TypeAhead, MatchesThePlainTextFromItsFirstNonBlankIgnoringCase) {
  struct match_case {
    const char16_t* markup;
    const char16_t* typed;
    bool matches;
  };
  // Leading blanks and markup commands are passed over before the prefix test. Text shorter than
  // what was typed fails, as "CO" does against "com".
  const match_case cases[] = {
      {u" COM3", u"co", true},
      {u"com4", u"CO", true},
      {u"\t\r\n COM5", u"com5", true},
      {u"[[[bCOM]]]7", u"com7", true},
      {u"   ", u"a", false},
      {u"", u"a", false},
      {u"CO", u"com", false},
      {u"[[[", u"[", true},            // a bare opener at the end is text
      {u"[[[h#[x]#link", u"l", true},  // an unclosed command shows its content
      {u"]]]abc", u"]", true},
      {u"[[[r:99999: ]]]Modem", u"mo", true},  // unknown object keys are harmless
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(type_ahead_matches(cases[i].markup, cases[i].typed), cases[i].matches) << "case " << i;
}

}  // namespace
