// Solid brushes for the colours that dialogs paint their controls with: one brush per colour
// role; a brush replaced by a new colour is kept until the next colour refresh and then freed,
// so the cache stays bounded however often the colours change.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "platform/gdi/dc.hpp"

namespace vorn::theme::detail {

enum class brush_role { background, control_background, count };

class brush_cache {
 public:
  brush_cache() = default;
  brush_cache(const brush_cache&) = delete;
  brush_cache& operator=(const brush_cache&) = delete;
  // Brushes left at exit belong to the process's GDI object table, which frees them.
  ~brush_cache() = default;

  // The role's brush of `color`, created on first use.
  HBRUSH brush(brush_role role, COLORREF color);
  // Frees the brushes that were replaced since the last call.
  void release_replaced();
  // Brushes alive: the current ones and the replaced ones not yet freed.
  std::size_t live_brushes() const;

  static brush_cache& instance();

 private:
  struct slot {
    COLORREF color = 0;
    HBRUSH brush = nullptr;
  };
  mutable std::mutex mutex_;
  slot slots_[static_cast<std::size_t>(brush_role::count)];
  std::vector<HBRUSH> replaced_;
};

}  // namespace vorn::theme::detail
