#include <gtest/gtest.h>

#include "vorn/ui/svg/tests/doc_builder.hpp"

using namespace svg;
using namespace svg::testing;

namespace {

std::vector<std::uint8_t> reserialize(const std::vector<std::uint8_t>& bytes, bool* ok = nullptr) {
  document d;
  reader in(bytes);
  bool decoded = d.decode(in);
  if (ok) *ok = decoded && in.position() == bytes.size();
  std::vector<std::uint8_t> out;
  if (decoded) d.serialize(out);
  return out;
}

// A document that exercises every value type, an unknown kind and attribute, a dangling
// reference and a referenceable element that nothing references.
node everything() {
  path_data p;
  p.set = true;
  p.contours = 1;
  p.start = {1, 2};
  p.commands = {move_to, line_to, cubic_to, close_path};
  p.points = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {1, 2}};
  node grad{kind_linear_gradient,
            {{attr_gradient_units, units(1)},
             {attr_spread_method, integer(value_type::spread, 2)},
             {attr_gradient_transform, {value_type::matrix, matrix{1, 2, 3, 4, 5, 6}}}},
            {node{kind_stop, {{attr_offset, num(0.5)}, {attr_stop_color, colour(1, 0, 0)}}}},
            true};
  node unused{kind_group, {}, {}, true};
  node shape{kind_path,
             {{attr_d, {value_type::path, p}},
              {attr_fill, server(1)},
              {attr_stroke, paint_kind_only(paint_kind::current_color)},
              {attr_color, {value_type::paint, paint{}}},
              {attr_fill_rule, integer(value_type::fill_rule, 1)},
              {attr_stroke_linecap, integer(value_type::line_cap, 2)},
              {attr_stroke_linejoin, integer(value_type::line_join, 1)},
              {attr_clip_rule, integer(value_type::clip_rule, 1)},
              {attr_visibility, integer(value_type::visibility, 0)},
              {attr_display, integer(value_type::display, 0)},
              {attr_clip_path, ref(40)},  // out of range: kept as stored
              {99, num(42)},              // unknown attribute
              {attr_points, points({{0, 0}, {1, 1}})},
              {attr_preserve_aspect_ratio, aspect(3, 1)}}};
  node unknown_kind{16, {{attr_opacity, num(0.25)}}, {}};
  return node{kind_svg,
              {{attr_width, {value_type::length, length{16, 1, 0xDEADBEEF}}},
               {attr_view_box, view_box(0, 0, 16, 16)}},
              {node{kind_defs, {}, {unused, grad}}, shape, unknown_kind},
              true};
}

}  // namespace

TEST(VectorDocument, DecodeThenSerializeIsByteExact) {
  auto bytes = bytes_of(everything());
  bool ok = false;
  EXPECT_EQ(reserialize(bytes, &ok), bytes);
  EXPECT_TRUE(ok);
}

TEST(VectorDocument, LengthPaddingSurvivesTheRoundTrip) {
  auto d = make_document(everything());
  ASSERT_TRUE(d);
  ASSERT_TRUE(d->root().length_of(attr_width));
  EXPECT_EQ(d->root().length_of(attr_width)->padding, 0xDEADBEEFu);
}

TEST(VectorDocument, ReferencesCountUnreferencedTargetsInPreOrder) {
  auto d = make_document(everything());
  ASSERT_TRUE(d);
  // Table: root (0), unused group (1), gradient (2). The fill names index 1: the unused group.
  const element& shape = *d->root().children[1];
  const paint* fill = shape.paint_of(attr_fill);
  ASSERT_TRUE(fill);
  EXPECT_EQ(fill->ref.target, d->root().children[0]->children[0].get());
  EXPECT_EQ(shape.reference_of(attr_clip_path), nullptr);  // index 40 has no target
  EXPECT_EQ(shape.paint_of(attr_color), nullptr);          // an unset paint counts as absent
}

TEST(VectorDocument, FirstOfDuplicateAttributesWins) {
  auto d = make_document(node{kind_svg, {{attr_opacity, num(0.25)}, {attr_opacity, num(0.75)}}});
  ASSERT_TRUE(d);
  EXPECT_EQ(*d->root().number(attr_opacity), 0.25);
}

TEST(VectorDocument, UnsetPaintAndPathTakeOneByte) {
  auto with_paint = bytes_of(node{kind_rect, {{attr_fill, {value_type::paint, paint{}}}}});
  auto without = bytes_of(node{kind_rect, {}});
  EXPECT_EQ(with_paint.size(), without.size() + 4 + 2 + 1);
  auto with_path = bytes_of(node{kind_path, {{attr_d, {value_type::path, path_data{}}}}});
  EXPECT_EQ(with_path.size(), without.size() + 4 + 2 + 1);
  // No variant: a zero byte and the threshold end the document.
  ASSERT_GE(without.size(), 5u);
  EXPECT_EQ(without[without.size() - 5], 0);
}

TEST(VectorDocument, LargeVariantRoundTripsWithItsOwnReferenceTable) {
  document d(7);
  d.root() = std::move(*build(svg_root(16, 16, {})));
  auto v = std::make_unique<document>(0);
  v->root() = std::move(*build(node{kind_svg, {}, {node{kind_group, {}, {}, true}}, true}));
  d.set_large_variant(std::move(v), 24);
  std::vector<std::uint8_t> bytes;
  d.serialize(bytes);
  document back(7);
  reader in(bytes);
  ASSERT_TRUE(back.decode(in));
  ASSERT_TRUE(back.large_variant());
  EXPECT_EQ(back.variant_threshold(), 24);
  EXPECT_EQ(back.large_variant()->hash(), 0u);
  EXPECT_EQ(reserialize(bytes), bytes);
}

TEST(VectorDocument, MalformedInputIsRejectedWithoutReadingPastTheEnd) {
  auto good = bytes_of(everything());
  // Every truncation fails.
  for (std::size_t n = 0; n < good.size(); n += 7) {
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + long(n));
    document d;
    reader in(cut);
    EXPECT_FALSE(d.decode(in)) << n;
  }
  // A value type above 16.
  auto bad_type = bytes_of(node{kind_svg, {{attr_opacity, num(1)}}});
  bad_type[4 + 1 + 4 + 4] = 17;
  document d;
  reader in(bad_type);
  EXPECT_FALSE(d.decode(in));
  // A child count that the bytes cannot hold.
  auto huge = bytes_of(node{kind_svg, {}});
  huge[9] = 0xFF, huge[10] = 0xFF, huge[11] = 0xFF, huge[12] = 0x7F;
  reader in2(huge);
  EXPECT_FALSE(d.decode(in2));
}

TEST(VectorDocument, NestingDeeperThanTheLimitIsRejected) {
  node deep{kind_group, {}, {}};
  for (int i = 0; i < document::max_depth + 5; ++i) deep = node{kind_group, {}, {deep}};
  auto bytes = bytes_of(deep);
  document d;
  reader in(bytes);
  EXPECT_FALSE(d.decode(in));
}
