#include <gtest/gtest.h>

#include "vorn/ui/svg/tests/doc_builder.hpp"

using namespace svg;
using namespace svg::testing;

namespace {

std::uint32_t px(const node& root, const color_mode& mode = std::uint32_t{0}, int x = 5, int y = 5) {
  auto d = make_document(root);
  EXPECT_TRUE(d);
  return d ? d->render(10, 10, mode, 96).pixel(x, y) : 0;
}

node rect_with(std::vector<attribute> a) {
  a.push_back({attr_width, len(10)});
  a.push_back({attr_height, len(10)});
  return node{kind_rect, a};
}

}  // namespace

TEST(VectorPaint, ColourModesMapToGreyRanges) {
  struct {
    color in;
    color_mode mode;
    double want;
  } cases[] = {
      {{1, 1, 1, 1}, std::uint32_t{1}, (1 + 1) * 80.0 / 255 + 96.0 / 255},  // clamped when drawn
      {{0, 0, 0, 1}, std::uint32_t{1}, 96.0 / 255},
      {{1, 1, 1, 1}, std::uint32_t{2}, 128.0 / 255},
      {{0, 0, 0, 1}, std::uint32_t{7}, 33.0 / 255},
  };
  for (const auto& c : cases) {
    color out = apply_color_mode(c.in, c.mode);
    EXPECT_NEAR(out.r, c.want, 1e-9);
    EXPECT_EQ(out.r, out.g);
    EXPECT_EQ(out.a, c.in.a);
  }
  EXPECT_EQ(apply_color_mode({0.2, 0.4, 0.6, 0.5}, std::uint32_t{0}), (color{0.2, 0.4, 0.6, 0.5}));
  EXPECT_EQ(apply_color_mode({0.2, 0.4, 0.6, 0.5}, color{1, 0, 0, 1}), (color{1, 0, 0, 1}));
}

TEST(VectorPaint, CurrentColourDefaultsToBlackAndInheritsFromTheTree) {
  EXPECT_EQ(px(svg_root(10, 10, {rect_with({{attr_fill, paint_kind_only(paint_kind::current_color)}})})),
            0xFF000000u);
  EXPECT_EQ(
      px(node{
          kind_svg,
          {{attr_width, len(10)}, {attr_height, len(10)}, {attr_color, colour(0, 1, 0)}},
          {node{kind_group, {}, {rect_with({{attr_fill, paint_kind_only(paint_kind::current_color)}})}}}}),
      0xFF00FF00u);
}

TEST(VectorPaint, SolidColourUsesItsOwnOpacityNotTheColoursAlpha) {
  node solid{
      kind_solid_color, {{attr_solid_color, colour(0, 0, 1, 1)}, {attr_solid_opacity, num(0.5)}}, {}, true};
  std::uint32_t p = px(svg_root(10, 10, {node{kind_defs, {}, {solid}}, rect_with({{attr_fill, server(0)}})}));
  EXPECT_NEAR(double(p >> 24), 128, 1);
  EXPECT_NEAR(double(p & 0xFF), 128, 1);  // premultiplied blue
}

TEST(VectorPaint, GradientStopsAreOrderedByOffsetAndIgnoreColourAlpha) {
  // Offsets 0.7 (blue), 0.3 (red), 0.3 (green): sorted 0.3 red, 0.3 green, 0.7 blue. Left of 0.3
  // pads with red, right of 0.7 pads with blue; the stop colour's alpha 0.2 is not used.
  node grad{kind_linear_gradient,
            {},
            {node{kind_stop, {{attr_offset, num(0.7)}, {attr_stop_color, colour(0, 0, 1, 0.2)}}},
             node{kind_stop, {{attr_offset, num(0.3)}, {attr_stop_color, colour(1, 0, 0)}}},
             node{kind_stop, {{attr_offset, num(0.3)}, {attr_stop_color, colour(0, 1, 0)}}},
             node{kind_stop, {{attr_offset, num(1.5)}, {attr_stop_color, colour(0, 0, 1)}}}},
            true};
  node root = svg_root(10, 10, {node{kind_defs, {}, {grad}}, rect_with({{attr_fill, server(0)}})});
  EXPECT_EQ(px(root, std::uint32_t{0}, 0, 5), 0xFFFF0000u);
  EXPECT_EQ(px(root, std::uint32_t{0}, 9, 5), 0xFF0000FFu);
  // A replacement colour makes the gradient uniform.
  EXPECT_EQ(px(root, color{1, 0, 0, 1}, 9, 5), 0xFFFF0000u);
}

TEST(VectorPaint, GradientTemplateSuppliesStopsAndUnits) {
  // The template has stops and user-space units spanning x 0..10; the user gives x1/x2 of its
  // own, which win: red until x=5, blue after.
  node tmpl{kind_linear_gradient,
            {{attr_gradient_units, units(1)}, {attr_x1, len(0)}, {attr_x2, len(10)}},
            {node{kind_stop, {{attr_offset, num(0)}, {attr_stop_color, colour(1, 0, 0)}}},
             node{kind_stop, {{attr_offset, num(1)}, {attr_stop_color, colour(0, 0, 1)}}}},
            true};
  node user{kind_linear_gradient, {{attr_href, ref(0)}, {attr_x1, len(5)}, {attr_x2, len(5.01)}}, {}, true};
  node root = svg_root(10, 10, {node{kind_defs, {}, {tmpl, user}}, rect_with({{attr_fill, server(1)}})});
  EXPECT_EQ(px(root, std::uint32_t{0}, 2, 5), 0xFFFF0000u);
  EXPECT_EQ(px(root, std::uint32_t{0}, 8, 5), 0xFF0000FFu);
  // A chain that loops without stops draws nothing.
  node a{kind_linear_gradient, {{attr_href, ref(1)}}, {}, true};
  node b{kind_linear_gradient, {{attr_href, ref(0)}}, {}, true};
  EXPECT_EQ(px(svg_root(10, 10, {node{kind_defs, {}, {a, b}}, rect_with({{attr_fill, server(0)}})})), 0u);
}
