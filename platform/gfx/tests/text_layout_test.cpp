/*
 * Checks text layouts from three sides: the numbers they report, the calls they make to a
 * renderer, and the pixels they leave on a surface. Metric tests compare hit tests, clusters and
 * lines with each other rather than with fixed font sizes, so they do not depend on exact glyph
 * widths. Renderer tests pass a recorder to Draw and inspect its runs and objects, while pixel
 * tests draw on a canvas and read it back after EndDraw. Positions and ranges are in UTF-16 units
 * throughout.
 */
#include <gtest/gtest.h>

#include "platform/gfx/surface_target.hpp"
#include "platform/gfx/tests/pixels.hpp"
#include "platform/gfx/tests/text_fixture.hpp"

using namespace tess::gfx::test;
using tess::com_ptr;

namespace {
// "A😀B X C": the emoji is a surrogate pair (units 1-2), the X (unit 5) becomes an object.
const std::u16string mixed = u"A\U0001F600B X C";

// The order of the members matters: the layout is built from the format, and it is destroyed
// before the object it points to. The units are A 0, emoji 1-2, B 3, space 4, X 5, space 6 and C
// 7, so {5, 1} replaces just the X.
struct mixed_layout {
  com_ptr<IDWriteTextFormat> fmt = format(u"Segoe UI", 20);
  box_object object{30, 16, 12};
  com_ptr<IDWriteTextLayout> l = layout(mixed, fmt.get());
  mixed_layout() { l->SetInlineObject(&object, {5, 1}); }
};
}  // namespace

TEST(TextLayout, SurrogatePairIsOneClusterOfTwoUnits) {
  mixed_layout m;
  UINT32 count = 0;
  // With no buffer the call fails but still writes the needed count, which sizes the vector for
  // the second call.
  EXPECT_EQ(m.l->GetClusterMetrics(nullptr, 0, &count), E_NOT_SUFFICIENT_BUFFER);
  std::vector<DWRITE_CLUSTER_METRICS> clusters(count);
  ASSERT_EQ(m.l->GetClusterMetrics(clusters.data(), count, &count), S_OK);
  // A, 😀, B, space, object, space, C
  ASSERT_EQ(count, 7u);
  // Clusters and units drift apart after the emoji: cluster 1 holds units 1-2, so the object at
  // unit 5 is cluster 4.
  EXPECT_EQ(clusters[1].length, 2);
  EXPECT_EQ(clusters[4].length, 1);
  EXPECT_FLOAT_EQ(clusters[4].width, 30);
  EXPECT_TRUE(clusters[3].isWhitespace);
  // A line may break after the space but not between B and the space that follows it.
  EXPECT_TRUE(clusters[3].canWrapLineAfter);
  EXPECT_FALSE(clusters[2].canWrapLineAfter);
  UINT32 units = 0;
  for (auto& c : clusters) units += c.length;
  // The clusters cover the text without gap or overlap: 1 + 2 + 1 + 1 + 1 + 1 + 1 = 8 units.
  EXPECT_EQ(units, mixed.size());
  EXPECT_TRUE(m.l->self_check());
}

TEST(TextLayout, HitTestsMapPositionsInUtf16Units) {
  mixed_layout m;
  FLOAT x = 0, y = 0;
  DWRITE_HIT_TEST_METRICS hit;
  // Both halves of the pair land on the same cluster.
  ASSERT_EQ(m.l->HitTestTextPosition(2, FALSE, &x, &y, &hit), S_OK);
  // Asked about unit 2, the low half of the pair, the answer starts at unit 1 and spans both.
  EXPECT_EQ(hit.textPosition, 1u);
  EXPECT_EQ(hit.length, 2u);
  const float emoji_left = hit.left, emoji_width = hit.width;
  EXPECT_GT(emoji_width, 0);
  FLOAT trailing_x = 0;
  m.l->HitTestTextPosition(1, TRUE, &trailing_x, &y, &hit);
  // The trailing side of a cluster in left-to-right text is its right edge.
  EXPECT_FLOAT_EQ(trailing_x, emoji_left + emoji_width);

  // A point in the middle of the object hits the object, not text.
  m.l->HitTestTextPosition(5, FALSE, &x, &y, &hit);
  EXPECT_FALSE(hit.isText);
  EXPECT_FLOAT_EQ(hit.width, 30);
  BOOL trailing = TRUE, inside = FALSE;
  // The object is 30 wide, so x + 5 falls left of its middle at 15 and counts as a leading hit.
  ASSERT_EQ(m.l->HitTestPoint(x + 5, y + 5, &trailing, &inside, &hit), S_OK);
  EXPECT_TRUE(inside);
  EXPECT_FALSE(trailing);
  EXPECT_EQ(hit.textPosition, 5u);
  // Right half of "B" is a trailing hit on B.
  m.l->HitTestTextPosition(3, FALSE, &x, &y, &hit);
  // Three quarters across the cluster is past its middle, which makes the hit a trailing one.
  m.l->HitTestPoint(hit.left + hit.width * 0.75f, y + 2, &trailing, &inside, &hit);
  EXPECT_EQ(hit.textPosition, 3u);
  EXPECT_TRUE(trailing);
  // Beyond the end of the line: outside, trailing side of the last cluster.
  m.l->HitTestPoint(900, y + 2, &trailing, &inside, &hit);
  EXPECT_FALSE(inside);
  EXPECT_TRUE(trailing);
  // The nearest cluster is C, the last of the 8 units, at position 7.
  EXPECT_EQ(hit.textPosition, UINT32(mixed.size() - 1));
}

TEST(TextLayout, HitTestTextRangeCountsThenFills) {
  mixed_layout m;
  UINT32 count = 0;
  // Units 1 to 4 are the emoji, B and the space. They are adjacent on one line, so one rectangle
  // is enough.
  EXPECT_EQ(m.l->HitTestTextRange(1, 4, 0, 0, nullptr, 0, &count), E_NOT_SUFFICIENT_BUFFER);
  ASSERT_EQ(count, 1u);
  DWRITE_HIT_TEST_METRICS r;
  // The 10 and 20 are the layout's origin and are added to the returned rectangle, hence the
  // offset in the checks on left and top.
  ASSERT_EQ(m.l->HitTestTextRange(1, 4, 10, 20, &r, 1, &count), S_OK);
  EXPECT_EQ(r.textPosition, 1u);
  EXPECT_EQ(r.length, 4u);
  FLOAT x, y;
  DWRITE_HIT_TEST_METRICS a, b;
  m.l->HitTestTextPosition(1, FALSE, &x, &y, &a);
  // The trailing side of unit 4 ends the range, so the width runs from the emoji's left edge to
  // the right edge of the space.
  m.l->HitTestTextPosition(4, TRUE, &x, &y, &b);
  EXPECT_NEAR(r.left, a.left + 10, 0.01);
  EXPECT_NEAR(r.width, b.left + b.width - a.left, 0.01);
  EXPECT_NEAR(r.top, 20, 0.01);

  // Wrapped text gives one rectangle per line.
  auto wrapped = layout(u"one two three four", m.fmt.get(), 60);
  // The range covers the whole text: 3 + 1 + 3 + 1 + 5 + 1 + 4 = 18 units.
  wrapped->HitTestTextRange(0, 18, 0, 0, nullptr, 0, &count);
  UINT32 lines = 0;
  wrapped->GetLineMetrics(nullptr, 0, &lines);
  // Without this check an unwrapped text would pass the comparison below with 1 equal to 1.
  EXPECT_GT(lines, 1u);
  EXPECT_EQ(count, lines);
}

TEST(TextLayout, MetricsLinesAndAlignment) {
  auto fmt = format(u"Segoe UI", 16);
  auto l = layout(u"ab  \ncd", fmt.get(), 200, 100);
  UINT32 count = 0;
  DWRITE_LINE_METRICS lines[2];
  ASSERT_EQ(l->GetLineMetrics(lines, 2, &count), S_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(lines[0].length, 5u);  // "ab  " and the newline
  EXPECT_EQ(lines[0].newlineLength, 1u);
  // The newline counts as trailing whitespace along with the two spaces.
  EXPECT_EQ(lines[0].trailingWhitespaceLength, 3u);
  EXPECT_EQ(lines[1].length, 2u);
  EXPECT_GT(lines[0].baseline, 0);
  EXPECT_LT(lines[0].baseline, lines[0].height);
  DWRITE_TEXT_METRICS tm;
  l->GetMetrics(&tm);
  EXPECT_EQ(tm.lineCount, 2u);
  // The first line is the widest, and its two trailing spaces count only in the larger figure.
  EXPECT_GT(tm.widthIncludingTrailingWhitespace, tm.width);
  EXPECT_NEAR(tm.height, lines[0].height + lines[1].height, 0.01);
  EXPECT_FLOAT_EQ(tm.layoutWidth, 200);

  // Centred both ways in a 200 x 100 box.
  l->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_CENTER);
  l->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
  l->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
  l->GetMetrics(&tm);
  // The free height is shared equally above and below: a text 40 high would start at (100 - 40) /
  // 2 = 30.
  EXPECT_NEAR(tm.top, (100 - tm.height) / 2, 0.01);
  FLOAT x, y;
  DWRITE_HIT_TEST_METRICS hit;
  l->HitTestTextPosition(5, FALSE, &x, &y, &hit);  // "c"
  DWRITE_HIT_TEST_METRICS d;
  l->HitTestTextPosition(6, TRUE, &x, &y, &d);
  // The second call has overwritten x with the right edge of "d", while hit.left is still the left
  // edge of "c". Their mean is the middle of the line, which must be half of the 200 wide box.
  EXPECT_NEAR((hit.left + x) / 2, 100, 0.5);
}

TEST(TextLayout, BoldIsWiderAndRangesReportTheirExtent) {
  auto fmt = format(u"Segoe UI", 20);
  auto normal = layout(u"Weight", fmt.get());
  auto bold = layout(u"Weight", fmt.get());
  bold->SetFontWeight(DWRITE_FONT_WEIGHT_BOLD, {0, 6});
  DWRITE_TEXT_METRICS a, b;
  normal->GetMetrics(&a);
  bold->GetMetrics(&b);
  EXPECT_GT(b.width, a.width + 1);
  bold->SetFontSize(30, {2, 2});
  FLOAT size = 0;
  DWRITE_TEXT_RANGE range;
  // Unit 3 lies inside the resized units 2-3, and the range returned is the whole stretch that
  // shares the size, not just the unit asked for.
  ASSERT_EQ(bold->GetFontSize(3, &size, &range), S_OK);
  EXPECT_EQ(size, 30);
  EXPECT_EQ(range, (DWRITE_TEXT_RANGE{2, 2}));
  // A range past the end is cut at the end.
  EXPECT_EQ(bold->SetUnderline(TRUE, {4, 100}), S_OK);
  BOOL underline = FALSE;
  bold->GetUnderline(5, &underline, &range);
  EXPECT_TRUE(underline);
  // The text has 6 units, so {4, 100} keeps only units 4 and 5.
  EXPECT_EQ(range, (DWRITE_TEXT_RANGE{4, 2}));
  // Valid positions are 0 to 5; the position just past the end is refused, not clamped.
  EXPECT_EQ(bold->GetFontSize(6, &size), E_INVALIDARG);
}

TEST(TextLayout, TabStopsAreIncremental) {
  auto fmt = format(u"Segoe UI", 12);
  // Set on the format before the layout is created from it, so the layout starts out with this tab
  // width.
  fmt->SetIncrementalTabStop(50);
  auto l = layout(u"a\tb\tc", fmt.get());
  FLOAT x, y;
  DWRITE_HIT_TEST_METRICS hit;
  l->HitTestTextPosition(2, FALSE, &x, &y, &hit);
  // The letter "a" is narrower than 50, so the first tab ends at 50 and the second at the next
  // multiple, 100.
  EXPECT_NEAR(x, 50, 0.5);
  l->HitTestTextPosition(4, FALSE, &x, &y, &hit);
  EXPECT_NEAR(x, 100, 0.5);
}

TEST(TextLayout, TrimmingShowsTheSignAndTheRendererLearnsTheTextWasCut) {
  auto fmt = format(u"Segoe UI", 14);
  // With wrapping on, the long text would continue on further lines instead of overflowing the one
  // that is to be trimmed.
  fmt->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
  com_ptr<IDWriteInlineObject> sign;
  ASSERT_EQ(text_factory()->CreateEllipsisTrimmingSign(fmt.get(), sign.put()), S_OK);
  const DWRITE_TRIMMING trimming{DWRITE_TRIMMING_GRANULARITY_CHARACTER, 0, 0};
  fmt->SetTrimming(&trimming, sign.get());
  const std::u16string text = u"A rather long cell text that cannot fit";

  // The counterpart case: in a box of 1000 the text fits, so no sign may appear even though
  // trimming is set.
  auto fits = layout(text, fmt.get(), 1000, 30);
  recording_renderer whole;
  fits->Draw(nullptr, &whole, 0, 0);
  EXPECT_TRUE(whole.objects.empty());

  auto cut = layout(text, fmt.get(), 80, 30);
  recording_renderer r;
  cut->Draw(nullptr, &r, 0, 0);
  ASSERT_EQ(r.objects.size(), 1u);
  // The sign reaches the renderer as an inline object, and it must be the very one given to the
  // format.
  EXPECT_EQ(r.objects[0], sign.get());
  DWRITE_LINE_METRICS line;
  UINT32 count = 0;
  cut->GetLineMetrics(&line, 1, &count);
  EXPECT_TRUE(line.isTrimmed);
  DWRITE_TEXT_METRICS tm;
  cut->GetMetrics(&tm);
  // The trimmed line, sign included, has to fit the box of 80, with half a unit of tolerance for
  // rounding.
  EXPECT_LE(tm.width, 80.5f);
  // Drawn text never reaches past the cut.
  UINT32 drawn = 0;
  for (auto& run : r.runs) drawn += run.length;
  // Run lengths add up to the text units really drawn. The sign is not a run, so it does not add
  // to the sum.
  EXPECT_LT(drawn, text.size());
}

TEST(TextLayout, InlineObjectIsDrawnOnTheBaselineAndEffectsSplitRuns) {
  auto fmt = format(u"Segoe UI", 20);
  box_object object(30, 16, 12);
  box_object effect(1, 1, 1);  // any IUnknown serves as an effect
  // The units are a 0, b 1, space 2, X 3, space 4, c 5 and d 6: the object replaces X, the effect
  // covers "cd" and the strikethrough covers "a".
  auto l = layout(u"ab X cd", fmt.get());
  l->SetInlineObject(&object, {3, 1});
  l->SetDrawingEffect(&effect, {5, 2});
  l->SetStrikethrough(TRUE, {0, 1});
  recording_renderer r;
  // A nonzero origin with different x and y shows that both offsets reach the renderer and are not
  // swapped.
  l->Draw(nullptr, &r, 10, 20);
  ASSERT_EQ(r.objects.size(), 1u);
  DWRITE_LINE_METRICS line;
  UINT32 count = 0;
  l->GetLineMetrics(&line, 1, &count);
  FLOAT x, y;
  DWRITE_HIT_TEST_METRICS hit;
  l->HitTestTextPosition(3, FALSE, &x, &y, &hit);
  // Top-left corner handed over: the object's baseline sits on the line's baseline.
  EXPECT_NEAR(r.object_origins[0].first, 10 + hit.left, 0.01);
  // The object's own baseline is 12 below its top, so its top lies 12 above the line's baseline.
  EXPECT_NEAR(r.object_origins[0].second, 20 + line.baseline - 12, 0.01);
  bool effect_run = false;
  for (auto& run : r.runs) {
    if (run.effect == &effect) {
      effect_run = true;
      // The run must begin and end exactly with the effect's range; one that also took in the
      // space before "cd" would start at 4.
      EXPECT_EQ(run.position, 5u);
      EXPECT_EQ(run.length, 2u);
    }
  }
  EXPECT_TRUE(effect_run);
  EXPECT_EQ(r.strikethroughs, 1);
  EXPECT_EQ(r.underlines, 0);
  EXPECT_TRUE(l->self_check());
}

// A redraw reuses the runs of the last draw; a change to the layout must draw its new runs.
TEST(TextLayout, ALayoutChangedAfterADrawDrawsItsNewRuns) {
  auto fmt = format(u"Segoe UI", 20);
  box_object effect(1, 1, 1);
  auto l = layout(u"one two three", fmt.get(), 1000, 100);
  recording_renderer first;
  l->Draw(nullptr, &first, 0, 0);
  ASSERT_EQ(first.runs.size(), 1u);

  // Units 4 to 6 are "two", which leaves "one " before it and " three" after it as runs without
  // the effect.
  l->SetDrawingEffect(&effect, {4, 3});  // splits the run in three
  recording_renderer split;
  l->Draw(nullptr, &split, 0, 0);
  ASSERT_EQ(split.runs.size(), 3u);
  EXPECT_EQ(split.runs[1].effect, &effect);

  l->SetMaxWidth(1);  // wrapped at every break
  recording_renderer wrapped;
  l->Draw(nullptr, &wrapped, 0, 0);
  UINT32 lines = 0;
  l->GetLineMetrics(nullptr, 0, &lines);
  // The text has only three words, so more than three lines means that words were broken inside as
  // well.
  EXPECT_GT(lines, 3u);
  // A run cannot span two lines, so there are at least as many runs as lines.
  EXPECT_GE(wrapped.runs.size(), lines);

  recording_renderer again;  // unchanged: the same runs
  l->Draw(nullptr, &again, 0, 0);
  ASSERT_EQ(again.runs.size(), wrapped.runs.size());
  for (size_t i = 0; i < again.runs.size(); ++i) {
    EXPECT_EQ(again.runs[i].position, wrapped.runs[i].position);
    EXPECT_EQ(again.runs[i].length, wrapped.runs[i].length);
  }
}

TEST(TextLayout, DrawingOnATargetUsesTheEffectBrush) {
  canvas c(200, 40, 96);
  com_ptr<ID2D1SolidColorBrush> black, red;
  c.target->CreateSolidColorBrush(D2D1::ColorF(0, 0, 0), black.put());
  c.target->CreateSolidColorBrush(D2D1::ColorF(1, 0, 0), red.put());
  auto fmt = format(u"Segoe UI", 24, DWRITE_FONT_WEIGHT_BOLD);
  // A full block fills its cell with ink, so the pixel at its centre has the pure brush colour
  // with no antialiased edge mixed in.
  auto l = layout(u"\u2588\u2588", fmt.get(), 200, 40);  // full blocks
  // Only the second block gets the effect; the first falls back to the brush passed to
  // DrawTextLayout.
  l->SetDrawingEffect(red.get(), {1, 1});
  c.target->BeginDraw();
  c.target->Clear(D2D1::ColorF(1, 1, 1));
  c.target->DrawTextLayout({0, 0}, l.get(), black.get());
  ASSERT_EQ(c.target->EndDraw(), S_OK);
  FLOAT x, y;
  DWRITE_HIT_TEST_METRICS first, second;
  l->HitTestTextPosition(0, FALSE, &x, &y, &first);
  l->HitTestTextPosition(1, FALSE, &x, &y, &second);
  const int mid_y = int(first.top + first.height / 2);
  // At 96 DPI a DIP is one pixel and the origin is (0, 0), so layout coordinates index the surface
  // directly.
  EXPECT_EQ(c.at(int(first.left + first.width / 2), mid_y), pixel(0, 0, 0, 255));
  EXPECT_EQ(c.at(int(second.left + second.width / 2), mid_y), pixel(255, 0, 0, 255));
}

// Runs outside the clip are skipped; a run whose ink meets the clip anywhere is drawn, wherever
// its glyphs start, at any scale.
TEST(TextLayout, TextMeetingTheClipIsDrawnInsideIt) {
  struct slice {
    const char* name;
    D2D1_RECT_F clip;  // in the text's box, 0-1 of its width and height
  };
  for (const float dpi : {96.f, 144.f}) {
    // The right end and middle slices start after the first glyph, so a test of the run's starting
    // point alone would wrongly skip the text. The top and bottom slices cut through the height
    // instead.
    for (const slice& s : {slice{"left end", {0, 0, 0.1f, 1}}, slice{"right end", {0.9f, 0, 1, 1}},
                           slice{"middle", {0.45f, 0, 0.55f, 1}}, slice{"top", {0, 0, 1, 0.45f}},
                           slice{"bottom", {0, 0.55f, 1, 1}}}) {
      SCOPED_TRACE(testing::Message() << s.name << " at " << dpi);
      canvas c(400, 120, dpi);
      com_ptr<ID2D1SolidColorBrush> black;
      c.target->CreateSolidColorBrush(D2D1::ColorF(0, 0, 0), black.put());
      auto fmt = format(u"Segoe UI", 24);
      auto l = layout(u"\u2588\u2588\u2588\u2588", fmt.get(), 200, 60);  // full blocks
      FLOAT x, y;
      DWRITE_HIT_TEST_METRICS all;
      l->HitTestTextPosition(0, FALSE, &x, &y, &all);
      DWRITE_TEXT_METRICS m;
      l->GetMetrics(&m);
      const D2D1_POINT_2F origin{60, 20};
      const float left = origin.x + m.left, top = origin.y + all.top;
      const float width = m.width, height = all.height;
      // The fractions are applied to the measured box: with left at 60 and a width of 100, the
      // middle slice would run from x = 105 to 115.
      const D2D1_RECT_F clip{left + s.clip.left * width, top + s.clip.top * height,
                             left + s.clip.right * width, top + s.clip.bottom * height};
      c.target->BeginDraw();
      c.target->Clear(D2D1::ColorF(1, 1, 1));
      c.target->PushAxisAlignedClip(clip, D2D1_ANTIALIAS_MODE_ALIASED);
      c.target->DrawTextLayout(origin, l.get(), black.get());
      // Each pushed clip has to be popped before EndDraw, which otherwise reports an error.
      c.target->PopAxisAlignedClip();
      ASSERT_EQ(c.target->EndDraw(), S_OK);
      const float scale = dpi / 96;
      // The clip is in DIPs and the surface is read in pixels, so its centre is multiplied by 1.5
      // at 144 DPI and by 1 at 96.
      const int mid_x = int((clip.left + clip.right) / 2 * scale),
                mid_y = int((clip.top + clip.bottom) / 2 * scale);
      EXPECT_TRUE(c.at(mid_x, mid_y).dark()) << c.at(mid_x, mid_y);
      // Four DIPs right of the clip. For the left end and middle slices the blocks would cover
      // this spot, so white there proves that the clip cut them.
      EXPECT_EQ(c.at(int((clip.right + 4) * scale), mid_y), pixel(255, 255, 255, 255)) << "outside the clip";
    }
  }
}

TEST(TextLayout, ItalicIsSlantedEvenWithoutAnItalicFace) {
  // Mean x of the ink in the top and in the bottom part of a tall "I".
  auto lean = [](DWRITE_FONT_STYLE style) {
    // The canvas is never cleared here, so it starts out transparent and alpha alone tells ink
    // from background.
    canvas c(60, 60, 96);
    com_ptr<ID2D1SolidColorBrush> black;
    c.target->CreateSolidColorBrush(D2D1::ColorF(0, 0, 0), black.put());
    auto fmt = format(u"Segoe UI", 48);
    auto l = layout(u"I", fmt.get());
    l->SetFontStyle(style, {0, 1});
    c.target->BeginDraw();
    c.target->DrawTextLayout({10, 0}, l.get(), black.get());
    c.target->EndDraw();
    auto mean_x = [&](int y0, int y1) {
      double sum = 0;
      int n = 0;
      for (int y = y0; y < y1; ++y) {
        for (int x = 0; x < 60; ++x) {
          if (c.at(x, y).a > 128) {
            sum += x;
            ++n;
          }
        }
      }
      // A band without ink gives 0 instead of a division by zero.
      return n ? sum / n : 0.0;
    };
    // Positive when the top of the letter lies to the right of its foot. The two bands are 26 rows
    // apart from centre to centre.
    return mean_x(12, 20) - mean_x(38, 46);
  };
  EXPECT_NEAR(lean(DWRITE_FONT_STYLE_NORMAL), 0, 0.5);
  // Over those 26 rows a shift of 3 pixels is a slope of about 0.12, well clear of the 0.5 pixels
  // allowed for the upright letter.
  EXPECT_GT(lean(DWRITE_FONT_STYLE_ITALIC), 3);
}

TEST(TextLayout, ObjectRangesSplitByANewObjectStayWhole) {
  auto fmt = format(u"Segoe UI", 12);
  // The widths 10 and 20 differ so that a cluster's width tells which object it holds.
  box_object a(10, 10, 8), b(20, 10, 8);
  auto l = layout(u"abcdef", fmt.get());
  l->SetInlineObject(&a, {0, 5});
  l->SetInlineObject(&b, {1, 2});  // a | b b | a a | f
  EXPECT_TRUE(l->self_check());
  UINT32 count = 0;
  std::vector<DWRITE_CLUSTER_METRICS> clusters(6);
  ASSERT_EQ(l->GetClusterMetrics(clusters.data(), 6, &count), S_OK);
  // The new object takes units 1-2 out of the old range 0-4. What is left, unit 0 and units 3-4,
  // becomes two separate clusters, and "f" is the fourth.
  ASSERT_EQ(count, 4u);
  EXPECT_EQ(clusters[0].length, 1);
  EXPECT_EQ(clusters[1].length, 2);
  EXPECT_FLOAT_EQ(clusters[1].width, 20);
  EXPECT_EQ(clusters[2].length, 2);
  // The piece after the split is the whole object again at its full width of 10, not a share of
  // it.
  EXPECT_FLOAT_EQ(clusters[2].width, 10);
  // A null object clears the range, so the six letters are back as one cluster each.
  l->SetInlineObject(nullptr, {0, 6});
  EXPECT_TRUE(l->self_check());
  l->GetClusterMetrics(clusters.data(), 6, &count);
  EXPECT_EQ(count, 6u);
}
