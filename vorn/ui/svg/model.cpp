#include "vorn/ui/svg/model.hpp"

namespace svg {

const attribute_value* element::find(std::uint32_t id) const noexcept {
  for (const auto& a : attributes)
    if (a.id == id) return &a.value;
  return nullptr;
}

namespace {
template <class T>
const T* typed(const element& e, std::uint32_t id) noexcept {
  const attribute_value* v = e.find(id);
  return v ? std::get_if<T>(&v->value) : nullptr;
}
}  // namespace

const double* element::number(std::uint32_t id) const noexcept { return typed<double>(*this, id); }
const length* element::length_of(std::uint32_t id) const noexcept { return typed<length>(*this, id); }
const paint* element::paint_of(std::uint32_t id) const noexcept {
  const paint* p = typed<paint>(*this, id);
  return p && p->set ? p : nullptr;
}
const element* element::reference_of(std::uint32_t id) const noexcept {
  const reference* r = typed<reference>(*this, id);
  return r ? r->target : nullptr;
}
const std::int32_t* element::integer(std::uint32_t id) const noexcept {
  return typed<std::int32_t>(*this, id);
}
const std::uint32_t* element::unsigned_of(std::uint32_t id) const noexcept {
  return typed<std::uint32_t>(*this, id);
}
const matrix* element::matrix_of(std::uint32_t id) const noexcept { return typed<matrix>(*this, id); }
const rect* element::rect_of(std::uint32_t id) const noexcept { return typed<rect>(*this, id); }
const aspect_ratio* element::aspect_of(std::uint32_t id) const noexcept {
  return typed<aspect_ratio>(*this, id);
}
const path_data* element::path_of(std::uint32_t id) const noexcept { return typed<path_data>(*this, id); }
const point_list* element::points_of(std::uint32_t id) const noexcept { return typed<point_list>(*this, id); }

}  // namespace svg
