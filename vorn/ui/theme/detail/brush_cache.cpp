#include "vorn/ui/theme/detail/brush_cache.hpp"

namespace vorn::theme::detail {

HBRUSH brush_cache::brush(brush_role role, COLORREF color) {
  std::lock_guard lock(mutex_);
  slot& s = slots_[static_cast<std::size_t>(role)];
  if (s.brush != nullptr && s.color == color) return s.brush;
  HBRUSH fresh = CreateSolidBrush(color);
  if (fresh == nullptr) return s.brush;
  // The old brush may still be selected into a DC being painted: freed at the next refresh.
  if (s.brush != nullptr) replaced_.push_back(s.brush);
  s = {color, fresh};
  return fresh;
}

void brush_cache::release_replaced() {
  std::vector<HBRUSH> doomed;
  {
    std::lock_guard lock(mutex_);
    doomed.swap(replaced_);
  }
  for (HBRUSH b : doomed) DeleteObject(b);
}

std::size_t brush_cache::live_brushes() const {
  std::lock_guard lock(mutex_);
  std::size_t n = replaced_.size();
  for (const slot& s : slots_) n += s.brush != nullptr ? 1 : 0;
  return n;
}

brush_cache& brush_cache::instance() {
  static brush_cache cache;
  return cache;
}

}  // namespace vorn::theme::detail
