// The colour editor's integer view of one colour: red, green, blue 0..255, alpha in percent,
// hue in degrees and saturation and lightness in percent, with the conversions between the RGB
// and the HSL halves and from and to a colour of four floats.
#pragma once

#include <cstdint>

#include "platform/gfx/d2d_types.hpp"

namespace vorn::theme {

struct color_channels {
  std::int32_t red = 0, green = 0, blue = 0;
  std::int32_t alpha = 0;  // percent
  std::int32_t hue = 0;    // degrees
  std::int32_t saturation = 0, lightness = 0;

  // Hue, saturation and lightness from red, green and blue.
  void update_hsl_from_rgb() noexcept;
  // Red, green and blue from hue, saturation and lightness; alpha stays.
  void update_rgb_from_hsl() noexcept;
  // Hue, saturation and lightness from fractions 0..1 (truncated, clamped).
  void set_hsl_from_color(float hue_fraction, float saturation_fraction, float lightness_fraction) noexcept;
  // Red, green, blue (truncated) and alpha (rounded to the nearest percent) from a colour.
  void set_rgba_from_color(const D2D1_COLOR_F& color) noexcept;
  // All seven channels of a colour.
  void set_from_color(const D2D1_COLOR_F& color) noexcept;
  // The colour of red, green, blue and alpha.
  D2D1_COLOR_F to_color() const noexcept;

  bool operator==(const color_channels&) const = default;
};

// The largest value of channel `index` in the order red, green, blue, alpha, hue, saturation,
// lightness; the channel itself by index.
std::int32_t channel_max(int index) noexcept;
std::int32_t& channel_at(color_channels& channels, int index) noexcept;
std::int32_t channel_at(const color_channels& channels, int index) noexcept;

// The HSL colour formula with hue in twelfths of a turn (0..12), saturation and lightness 0..1.
D2D1_COLOR_F hsl_twelfths_to_color(float hue_twelfths, float saturation, float lightness) noexcept;

// 1/255 as a 32-bit float.
inline constexpr float byte_unit = 0.003921569f;

}  // namespace vorn::theme
