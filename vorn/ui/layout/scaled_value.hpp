// Lengths in logical units (96 per inch) that follow the DPI scale of the manager they belong to:
// the scale is read each time the value is used, so a declaration survives DPI changes.
#pragma once

#include <cassert>
#include <cstdint>

namespace vorn::layout {

struct scaled_value {
  float value = 0.0f;
  const float* scale = nullptr;  // the owning manager's dpi / 96; null counts as 1

  float pixels() const noexcept { return scale ? value * *scale : value; }

  friend scaled_value operator*(int n, scaled_value s) noexcept { return {float(n) * s.value, s.scale}; }
  friend scaled_value operator*(scaled_value s, int n) noexcept { return n * s; }
  friend scaled_value operator-(scaled_value s) noexcept { return {-s.value, s.scale}; }
  friend scaled_value operator+(scaled_value a, scaled_value b) noexcept {
    assert(a.scale == b.scale || !a.scale || !b.scale);
    return {a.value + b.value, a.scale ? a.scale : b.scale};
  }
  friend scaled_value operator-(scaled_value a, scaled_value b) noexcept { return a + -b; }
};

// The constant side of a constraint: a pixel offset plus a scaled value.
struct layout_constant {
  std::int32_t pixels = 0;
  scaled_value scaled;

  layout_constant() = default;
  layout_constant(std::int32_t px) noexcept : pixels(px) {}
  layout_constant(scaled_value s) noexcept : scaled(s) {}
  layout_constant(std::int32_t px, scaled_value s) noexcept : pixels(px), scaled(s) {}

  float value() const noexcept { return float(pixels) + scaled.pixels(); }
};

}  // namespace vorn::layout
