#include <gtest/gtest.h>

#include "vorn/ui/svg/tests/doc_builder.hpp"

using namespace svg;
using namespace svg::testing;

namespace {

constexpr color_mode as_designed = std::uint32_t{0};

std::uint32_t alpha(std::uint32_t px) { return px >> 24; }
std::uint32_t red(std::uint32_t px) { return (px >> 16) & 0xFF; }
std::uint32_t green(std::uint32_t px) { return (px >> 8) & 0xFF; }
std::uint32_t blue(std::uint32_t px) { return px & 0xFF; }

node full_rect(std::vector<attribute> extra = {}) {
  std::vector<attribute> a{{attr_width, len(100, 10)}, {attr_height, len(100, 10)}};
  a.insert(a.end(), extra.begin(), extra.end());
  return node{kind_rect, a};
}

}  // namespace

TEST(VectorRender, MissingDimensionFollowsTheAspectRatio) {
  auto d = make_document(svg_root(20, 10, {full_rect()}));
  ASSERT_TRUE(d);
  struct {
    int w, h, want_w, want_h;
  } cases[] = {{0, 16, 32, 16}, {15, 0, 15, 8}, {0, 0, 20, 10}, {40, 40, 40, 40}};
  for (const auto& c : cases) {
    auto s = d->render(c.w, c.h, as_designed, 96);
    ASSERT_TRUE(s);
    EXPECT_EQ(s.width(), c.want_w);
    EXPECT_EQ(s.height(), c.want_h);
    EXPECT_EQ(s.stride(), c.want_w * 4);
  }
  // Both given with another ratio stretch the drawing over the whole surface.
  auto s = d->render(10, 30, as_designed, 96);
  EXPECT_EQ(alpha(s.pixel(0, 0)), 255u);
  EXPECT_EQ(alpha(s.pixel(9, 29)), 255u);
}

TEST(VectorRender, ZeroIntrinsicSizeGivesNoSurface) {
  auto d = make_document(node{kind_svg, {{attr_width, len(100, 10)}}});
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->render(16, 16, as_designed, 96));
}

TEST(VectorRender, LargeVariantIsDrawnFromTheThreshold) {
  document d(1);
  d.root() = std::move(*build(svg_root(16, 16, {full_rect({{attr_fill, colour(1, 0, 0)}})})));
  auto variant = make_document(svg_root(16, 16, {full_rect({{attr_fill, colour(0, 0, 1)}})}), 0);
  d.set_large_variant(std::move(variant), 24);
  std::vector<std::uint8_t> bytes;
  d.serialize(bytes);
  document back(1);
  reader in(bytes);
  ASSERT_TRUE(back.decode(in));
  auto is_blue = [&](int w, int h) { return blue(back.render(w, h, as_designed, 96).pixel(0, 0)) == 255; };
  EXPECT_TRUE(is_blue(24, 24));
  EXPECT_TRUE(is_blue(32, 48));
  EXPECT_FALSE(is_blue(23, 32));
  EXPECT_FALSE(is_blue(0, 48));  // one dimension 0 never reaches a positive threshold
}

TEST(VectorRender, GroupOpacityCompositesChildrenAsOneLayer) {
  // Two overlapping opaque rectangles in a group at 0.5: the overlap is 50 %, not 75 %.
  auto group = make_document(svg_root(10, 10,
                                      {node{kind_group,
                                            {{attr_opacity, num(0.5)}},
                                            {full_rect({{attr_fill, colour(0, 0, 0)}}), full_rect()}}}));
  EXPECT_NEAR(double(alpha(group->render(10, 10, as_designed, 96).pixel(5, 5))), 128, 1);
  // A single rectangle with opacity 0.5 and both fill and stroke draws each at half opacity:
  // where the stroke covers the fill the result is 75 %.
  auto single = make_document(svg_root(
      10, 10,
      {full_rect({{attr_opacity, num(0.5)}, {attr_stroke, colour(0, 0, 0)}, {attr_stroke_width, len(4)}})}));
  auto s = single->render(10, 10, as_designed, 96);
  EXPECT_NEAR(double(alpha(s.pixel(5, 5))), 128, 1);  // fill only
  EXPECT_NEAR(double(alpha(s.pixel(0, 5))), 191, 2);  // fill and stroke
}

TEST(VectorRender, DisplayHidesTheSubtreeVisibilityOnlyTheElement) {
  auto hidden = make_document(
      svg_root(10, 10, {node{kind_group, {{attr_display, integer(value_type::display, 1)}}, {full_rect()}}}));
  EXPECT_EQ(alpha(hidden->render(10, 10, as_designed, 96).pixel(5, 5)), 0u);
  auto invisible_parent =
      make_document(svg_root(10, 10,
                             {node{kind_group,
                                   {{attr_visibility, integer(value_type::visibility, 1)}},
                                   {full_rect({{attr_visibility, integer(value_type::visibility, 0)}})}}}));
  EXPECT_EQ(alpha(invisible_parent->render(10, 10, as_designed, 96).pixel(5, 5)), 255u);
  auto invisible =
      make_document(svg_root(10, 10, {full_rect({{attr_visibility, integer(value_type::visibility, 1)}})}));
  EXPECT_EQ(alpha(invisible->render(10, 10, as_designed, 96).pixel(5, 5)), 0u);
}

TEST(VectorRender, DegenerateShapesDrawNothing) {
  const node shapes[] = {
      node{kind_ellipse, {{attr_cx, len(5)}, {attr_cy, len(5)}, {attr_rx, len(0)}, {attr_ry, len(5)}}},
      node{kind_circle, {{attr_cx, len(5)}, {attr_cy, len(5)}}},
      node{kind_polygon, {}},
      node{kind_rect, {{attr_width, len(10)}}},
      node{kind_path, {{attr_d, {value_type::path, path_data{}}}}},
  };
  for (const auto& shape : shapes) {
    auto d = make_document(svg_root(10, 10, {shape}));
    auto s = d->render(10, 10, as_designed, 96);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) ASSERT_EQ(s.pixel(x, y), 0u) << shape.kind;
  }
}

TEST(VectorRender, RectangleWithOnlyRxHasEqualRadii) {
  auto d = make_document(svg_root(
      20, 20, {node{kind_rect, {{attr_width, len(20)}, {attr_height, len(20)}, {attr_rx, len(8)}}}}));
  auto s = d->render(20, 20, as_designed, 96);
  EXPECT_EQ(alpha(s.pixel(0, 0)), 0u);  // rounded corner
  EXPECT_EQ(alpha(s.pixel(1, 1)), 0u);  // ry followed rx (with ry = 0 this corner would be filled)
  EXPECT_EQ(alpha(s.pixel(10, 0)), 255u);
}

TEST(VectorRender, ViewBoxMeetSliceAndNone) {
  // A 20 × 10 viewBox filled red on the left half and blue on the right, shown in 20 × 20.
  auto doc = [](std::uint32_t align, std::uint32_t slice) {
    return make_document(
        node{kind_svg,
             {{attr_width, len(20)},
              {attr_height, len(20)},
              {attr_view_box, view_box(0, 0, 20, 10)},
              {attr_preserve_aspect_ratio, aspect(align, slice)}},
             {node{kind_rect, {{attr_width, len(10)}, {attr_height, len(10)}, {attr_fill, colour(1, 0, 0)}}},
              node{kind_rect,
                   {{attr_x, len(10)},
                    {attr_width, len(10)},
                    {attr_height, len(10)},
                    {attr_fill, colour(0, 0, 1)}}}}});
  };
  auto meet = doc(5, 0)->render(20, 20, as_designed, 96);  // centred band rows 5..14
  EXPECT_EQ(alpha(meet.pixel(2, 2)), 0u);
  EXPECT_EQ(red(meet.pixel(2, 10)), 255u);
  EXPECT_EQ(blue(meet.pixel(17, 10)), 255u);
  auto slice = doc(5, 1)->render(20, 20, as_designed, 96);  // scaled 2×, centred: red left, blue right
  EXPECT_EQ(red(slice.pixel(2, 2)), 255u);
  EXPECT_EQ(blue(slice.pixel(17, 17)), 255u);
  auto none = doc(0, 0)->render(20, 20, as_designed, 96);  // stretched vertically
  EXPECT_EQ(red(none.pixel(2, 2)), 255u);
  EXPECT_EQ(blue(none.pixel(17, 18)), 255u);
  auto xmin = doc(1, 0)->render(20, 20, as_designed, 96);  // band at the top
  EXPECT_EQ(red(xmin.pixel(2, 2)), 255u);
  EXPECT_EQ(alpha(xmin.pixel(2, 15)), 0u);
}

TEST(VectorRender, SelfReferencingUseAndClipPathEnd) {
  // A use whose target is its own group, and a clip path that contains a use of its user.
  node cyclic_group{kind_group, {}, {node{kind_use, {{attr_href, ref(1)}}}, full_rect()}, true};
  auto d = make_document(
      node{kind_svg,
           {{attr_width, len(10)}, {attr_height, len(10)}, {attr_view_box, view_box(0, 0, 10, 10)}},
           {cyclic_group},
           true});
  ASSERT_TRUE(d);
  EXPECT_EQ(alpha(d->render(10, 10, as_designed, 96).pixel(5, 5)), 255u);

  node clip{kind_clip_path, {}, {node{kind_use, {{attr_href, ref(2)}}}}, true};
  node user{kind_rect, {{attr_width, len(10)}, {attr_height, len(10)}, {attr_clip_path, ref(1)}}, {}, true};
  auto c = make_document(svg_root(10, 10, {node{kind_defs, {}, {clip}}, user}));
  ASSERT_TRUE(c);
  c->render(10, 10, as_designed, 96);  // terminates
}

TEST(VectorRender, ClipPathKeepsOnlyCoveredPixels) {
  node clip{kind_clip_path, {}, {node{kind_rect, {{attr_width, len(5)}, {attr_height, len(10)}}}}, true};
  auto d = make_document(svg_root(
      10, 10,
      {node{kind_defs, {}, {clip}}, full_rect({{attr_clip_path, ref(0)}, {attr_fill, colour(0, 1, 0)}})}));
  auto s = d->render(10, 10, as_designed, 96);
  EXPECT_EQ(green(s.pixel(2, 5)), 255u);
  EXPECT_EQ(alpha(s.pixel(7, 5)), 0u);
}

TEST(VectorRender, UseOfSymbolWithoutWidthFillsTheViewport) {
  node symbol{kind_symbol,
              {{attr_view_box, view_box(0, 0, 1, 1)}},
              {node{kind_rect, {{attr_width, len(1)}, {attr_height, len(1)}}}},
              true};
  auto d =
      make_document(svg_root(10, 10, {node{kind_defs, {}, {symbol}}, node{kind_use, {{attr_href, ref(0)}}}}));
  auto s = d->render(10, 10, as_designed, 96);
  EXPECT_EQ(alpha(s.pixel(0, 0)), 255u);
  EXPECT_EQ(alpha(s.pixel(9, 9)), 255u);
}
