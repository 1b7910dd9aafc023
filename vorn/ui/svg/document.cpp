#include "vorn/ui/svg/document.hpp"

#include <cstring>
#include <functional>

namespace svg {

bool reader::read(void* out, std::size_t n) noexcept {
  if (n > remaining()) return false;
  std::memcpy(out, bytes_.data() + pos_, n);
  pos_ += n;
  return true;
}

document::document(imagehash_t key) : key_(key), root_(std::make_unique<element>()) {}
document::~document() = default;

void document::set_large_variant(std::unique_ptr<document> variant, std::int32_t threshold) {
  threshold_ = threshold;
  variant_ = std::move(variant);
}

namespace {

bool read_point(reader& in, point& p) { return in.read(p.x) && in.read(p.y); }

bool read_points(reader& in, std::uint32_t count, std::vector<point>& out) {
  if (std::uint64_t(count) * 16 > in.remaining()) return false;
  out.resize(count);
  for (auto& p : out)
    if (!read_point(in, p)) return false;
  return true;
}

bool read_value(reader& in, std::uint16_t type, attribute_value& v) {
  v.type = value_type(type);
  switch (value_type(type)) {
    case value_type::number: {
      double d;
      if (!in.read(d)) return false;
      v.value = d;
      return true;
    }
    case value_type::length: {
      length l;
      if (!in.read(l.value) || !in.read(l.unit) || !in.read(l.padding)) return false;
      v.value = l;
      return true;
    }
    case value_type::rect: {
      rect r;
      if (!in.read(r.x) || !in.read(r.y) || !in.read(r.width) || !in.read(r.height)) return false;
      v.value = r;
      return true;
    }
    case value_type::units: {
      std::uint32_t u;
      if (!in.read(u)) return false;
      v.value = u;
      return true;
    }
    case value_type::matrix: {
      matrix m;
      if (!in.read(m.a) || !in.read(m.b) || !in.read(m.c) || !in.read(m.d) || !in.read(m.e) || !in.read(m.f))
        return false;
      v.value = m;
      return true;
    }
    case value_type::spread:
    case value_type::fill_rule:
    case value_type::line_cap:
    case value_type::line_join:
    case value_type::clip_rule:
    case value_type::visibility:
    case value_type::display: {
      std::int32_t i;
      if (!in.read(i)) return false;
      v.value = i;
      return true;
    }
    case value_type::paint: {
      paint p;
      std::uint8_t set;
      if (!in.read(set)) return false;
      p.set = set != 0;
      if (p.set) {
        if (!in.read(p.kind)) return false;
        if (p.kind == std::uint32_t(paint_kind::color)) {
          if (!in.read(p.rgba.r) || !in.read(p.rgba.g) || !in.read(p.rgba.b) || !in.read(p.rgba.a))
            return false;
        } else if (p.kind == std::uint32_t(paint_kind::server)) {
          if (!in.read(p.ref.index)) return false;
        }
      }
      v.value = p;
      return true;
    }
    case value_type::path: {
      path_data d;
      std::uint8_t set;
      if (!in.read(set)) return false;
      d.set = set != 0;
      if (d.set) {
        std::uint32_t n;
        if (!in.read(d.contours) || !read_point(in, d.start) || !in.read(n)) return false;
        if (std::uint64_t(n) * 4 > in.remaining()) return false;
        d.commands.resize(n);
        for (auto& c : d.commands)
          if (!in.read(c)) return false;
        std::uint32_t m;
        if (!in.read(m) || !read_points(in, m, d.points)) return false;
      }
      v.value = std::move(d);
      return true;
    }
    case value_type::aspect_ratio: {
      aspect_ratio a;
      if (!in.read(a.align) || !in.read(a.slice)) return false;
      v.value = a;
      return true;
    }
    case value_type::reference: {
      reference r;
      if (!in.read(r.index)) return false;
      v.value = r;
      return true;
    }
    case value_type::points: {
      point_list pl;
      std::uint32_t k;
      if (!in.read(k) || !read_points(in, k, pl.items)) return false;
      v.value = std::move(pl);
      return true;
    }
  }
  return false;  // unknown value type: its size is unknown, so the document cannot be read
}

bool read_element(reader& in, element& e, int depth) {
  if (depth > document::max_depth) return false;
  std::uint32_t kind;
  std::uint8_t flags;
  std::uint32_t count;
  if (!in.read(kind) || !in.read(flags) || !in.read(count)) return false;
  e.kind = kind & 0x7FFFFFFFu;
  e.referenceable = (flags & 1) != 0;
  if (e.referenceable) in.references.push_back(&e);
  // Each attribute takes at least 7 bytes; a larger count cannot be real.
  if (std::uint64_t(count) * 7 > in.remaining()) return false;
  e.attributes.resize(count);
  for (auto& a : e.attributes) {
    std::uint16_t type;
    if (!in.read(a.id) || !in.read(type) || !read_value(in, type, a.value)) return false;
  }
  if (!in.read(count)) return false;
  // Each child record takes at least 13 bytes.
  if (std::uint64_t(count) * 13 > in.remaining()) return false;
  e.children.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    auto child = std::make_unique<element>();
    child->parent = &e;
    if (!read_element(in, *child, depth + 1)) return false;
    e.children.push_back(std::move(child));
  }
  return true;
}

void resolve(element& e, const std::vector<element*>& table) {
  auto target = [&](reference& r) { r.target = r.index < table.size() ? table[r.index] : nullptr; };
  for (auto& a : e.attributes) {
    if (auto* r = std::get_if<reference>(&a.value.value)) target(*r);
    if (auto* p = std::get_if<paint>(&a.value.value);
        p && p->set && p->kind == std::uint32_t(paint_kind::server))
      target(p->ref);
  }
  for (auto& c : e.children) {
    c->parent = &e;
    resolve(*c, table);
  }
}

template <class T>
void put(std::vector<std::uint8_t>& out, const T& v) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
  out.insert(out.end(), p, p + sizeof(T));
}

void put_point(std::vector<std::uint8_t>& out, const point& p) {
  put(out, p.x);
  put(out, p.y);
}

void collect_references(const element& e, std::vector<const element*>& table) {
  if (e.referenceable) table.push_back(&e);
  for (const auto& c : e.children) collect_references(*c, table);
}

std::uint16_t reference_index(const reference& r, const std::vector<const element*>& table) {
  if (r.target)
    for (std::size_t i = 0; i < table.size(); ++i)
      if (table[i] == r.target) return std::uint16_t(i);
  return r.index;  // an unresolved index is written back as it was read
}

void write_value(std::vector<std::uint8_t>& out, const attribute_value& v,
                 const std::vector<const element*>& table) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, double> || std::is_same_v<T, std::uint32_t> ||
                      std::is_same_v<T, std::int32_t>) {
          put(out, x);
        } else if constexpr (std::is_same_v<T, length>) {
          put(out, x.value);
          put(out, x.unit);
          put(out, x.padding);
        } else if constexpr (std::is_same_v<T, rect>) {
          put(out, x.x), put(out, x.y), put(out, x.width), put(out, x.height);
        } else if constexpr (std::is_same_v<T, matrix>) {
          put(out, x.a), put(out, x.b), put(out, x.c), put(out, x.d), put(out, x.e), put(out, x.f);
        } else if constexpr (std::is_same_v<T, paint>) {
          put(out, std::uint8_t(x.set ? 1 : 0));
          if (!x.set) return;
          put(out, x.kind);
          if (x.kind == std::uint32_t(paint_kind::color)) {
            put(out, x.rgba.r), put(out, x.rgba.g), put(out, x.rgba.b), put(out, x.rgba.a);
          } else if (x.kind == std::uint32_t(paint_kind::server)) {
            put(out, reference_index(x.ref, table));
          }
        } else if constexpr (std::is_same_v<T, path_data>) {
          put(out, std::uint8_t(x.set ? 1 : 0));
          if (!x.set) return;
          put(out, x.contours);
          put_point(out, x.start);
          put(out, std::uint32_t(x.commands.size()));
          for (auto c : x.commands) put(out, c);
          put(out, std::uint32_t(x.points.size()));
          for (const auto& p : x.points) put_point(out, p);
        } else if constexpr (std::is_same_v<T, aspect_ratio>) {
          put(out, x.align);
          put(out, x.slice);
        } else if constexpr (std::is_same_v<T, reference>) {
          put(out, reference_index(x, table));
        } else if constexpr (std::is_same_v<T, point_list>) {
          put(out, std::uint32_t(x.items.size()));
          for (const auto& p : x.items) put_point(out, p);
        }
      },
      v.value);
}

void write_element(std::vector<std::uint8_t>& out, const element& e,
                   const std::vector<const element*>& table) {
  put(out, e.kind);
  put(out, std::uint8_t(e.referenceable ? 1 : 0));
  put(out, std::uint32_t(e.attributes.size()));
  for (const auto& a : e.attributes) {
    put(out, a.id);
    put(out, std::uint16_t(a.value.type));
    write_value(out, a.value, table);
  }
  put(out, std::uint32_t(e.children.size()));
  for (const auto& c : e.children) write_element(out, *c, table);
}

}  // namespace

bool document::decode(reader& in) { return decode(in, 0); }

bool document::decode(reader& in, int variant_depth) {
  root_ = std::make_unique<element>();
  variant_.reset();
  in.references.clear();
  if (!read_element(in, *root_, 0)) return false;
  resolve(*root_, in.references);
  std::uint8_t has_variant;
  if (!in.read(has_variant)) return false;
  if (has_variant) {
    if (variant_depth >= max_variant_depth) return false;
    auto v = std::make_unique<document>(0);
    if (!v->decode(in, variant_depth + 1)) return false;
    variant_ = std::move(v);
  }
  return in.read(threshold_);
}

void document::serialize(std::vector<std::uint8_t>& out) const {
  std::vector<const element*> table;
  collect_references(*root_, table);
  write_element(out, *root_, table);
  put(out, std::uint8_t(variant_ ? 1 : 0));
  if (variant_) variant_->serialize(out);
  put(out, threshold_);
}

}  // namespace svg
