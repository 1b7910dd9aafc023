// A small fixture that builds compiled documents in memory for the tests.
#pragma once

#include <memory>
#include <utility>

#include "vorn/ui/svg/document.hpp"

namespace svg::testing {

inline attribute_value num(double v) { return {value_type::number, v}; }
inline attribute_value len(double v, std::uint32_t unit = 1) {
  return {value_type::length, length{v, unit, 0}};
}
inline attribute_value colour(double r, double g, double b, double a = 1) {
  return {value_type::paint, paint{true, std::uint32_t(paint_kind::color), {r, g, b, a}, {}}};
}
inline attribute_value paint_kind_only(paint_kind k) {
  return {value_type::paint, paint{true, std::uint32_t(k), {}, {}}};
}
inline attribute_value server(std::uint16_t index) {
  return {value_type::paint, paint{true, std::uint32_t(paint_kind::server), {}, {index, nullptr}}};
}
inline attribute_value ref(std::uint16_t index) { return {value_type::reference, reference{index, nullptr}}; }
inline attribute_value view_box(double x, double y, double w, double h) {
  return {value_type::rect, rect{x, y, w, h}};
}
inline attribute_value integer(value_type t, std::int32_t v) { return {t, v}; }
inline attribute_value units(std::uint32_t v) { return {value_type::units, v}; }
inline attribute_value aspect(std::uint32_t align, std::uint32_t slice) {
  return {value_type::aspect_ratio, aspect_ratio{align, slice}};
}
inline attribute_value points(std::vector<point> p) { return {value_type::points, point_list{std::move(p)}}; }

struct node {
  std::uint32_t kind;
  std::vector<attribute> attrs = {};
  std::vector<node> children = {};
  bool referenceable = false;
};

inline std::unique_ptr<element> build(const node& n) {
  auto e = std::make_unique<element>();
  e->kind = n.kind;
  e->referenceable = n.referenceable;
  e->attributes = n.attrs;
  for (const auto& c : n.children) e->children.push_back(build(c));
  return e;
}

// Serialises a tree (references given as table indexes) and decodes it, so references resolve
// exactly as they do for stored icons.
inline std::vector<std::uint8_t> bytes_of(const node& root) {
  document d;
  d.root() = std::move(*build(root));
  std::vector<std::uint8_t> out;
  d.serialize(out);
  return out;
}

inline std::unique_ptr<document> make_document(const node& root, imagehash_t key = 1) {
  auto bytes = bytes_of(root);
  auto d = std::make_unique<document>(key);
  reader in(bytes);
  if (!d->decode(in)) return nullptr;
  return d;
}

// An svg root of size w × h with a matching viewBox.
inline node svg_root(double w, double h, std::vector<node> children) {
  return node{kind_svg,
              {{attr_width, len(w)}, {attr_height, len(h)}, {attr_view_box, view_box(0, 0, w, h)}},
              std::move(children)};
}

}  // namespace svg::testing
