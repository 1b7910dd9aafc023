/*
 * Converts one colour between its float form, bytes for red, green and blue, and whole degrees and
 * percents for hue, saturation and lightness. The RGB and HSL halves are stored side by side and
 * nothing ties them together: whoever writes one half has to call the matching update for the
 * other. Apart from alpha, float values are cut and not rounded on the way to integers, so a trip
 * through both halves can lose a step.
 */
#include "vintrop/settings_ui/color_channels.hpp"

#include <algorithm>
#include <cmath>

#include "vorn/ui/theme/color_math.hpp"

namespace vorn::theme {

namespace {

// The range is tested before the cast, since converting a float that does not fit the integer type
// is undefined. A value of 254.9 gives 254.
std::int32_t truncated(float value, std::int32_t max) noexcept {
  if (!(value > 0)) return 0;  // NaN too
  if (value >= float(max)) return max;
  return std::int32_t(value);
}

}  // namespace

D2D1_COLOR_F hsl_twelfths_to_color(float hue_twelfths, float saturation, float lightness) noexcept {
  const float a = saturation * std::min(lightness, 1 - lightness);
  auto channel = [&](float n) {
    const float v = n + hue_twelfths;
    // Wraps v into one turn of 12, for negative values too: 18 becomes 6 and -3 becomes 9.
    const float k = v - 12 * std::floor(v / 12);
    return lightness - a * std::max(-1.0f, std::min({k - 3, 9 - k, 1.0f}));
  };
  return {channel(0), channel(8), channel(4), 1};
}

void color_channels::set_hsl_from_color(float hue_fraction, float saturation_fraction,
                                        float lightness_fraction) noexcept {
  hue = truncated(hue_fraction * 360, 360);
  saturation = truncated(saturation_fraction * 100, 100);
  lightness = truncated(lightness_fraction * 100, 100);
}

void color_channels::update_hsl_from_rgb() noexcept {
  // The mask keeps the low byte, so a channel outside 0..255 wraps: 256 counts as 0.
  const D2D1_COLOR_F c{float(red & 0xFF) * byte_unit, float(green & 0xFF) * byte_unit,
                       float(blue & 0xFF) * byte_unit, 1};
  const hsl_color hsl = rgb_to_hsl(c);
  set_hsl_from_color(hsl.hue, hsl.saturation, hsl.lightness);
}

void color_channels::update_rgb_from_hsl() noexcept {
  // The hue factor is 12/360, so 120 degrees become 4 twelfths.
  const D2D1_COLOR_F c =
      hsl_twelfths_to_color(float(hue) * 0.033333335f, float(saturation) * 0.01f, float(lightness) * 0.01f);
  red = truncated(c.r * 255, 255);
  green = truncated(c.g * 255, 255);
  blue = truncated(c.b * 255, 255);
}

void color_channels::set_rgba_from_color(const D2D1_COLOR_F& color) noexcept {
  red = truncated(color.r * 255, 255);
  green = truncated(color.g * 255, 255);
  blue = truncated(color.b * 255, 255);
  // Rounded, so a stored percentage reads back as itself (a byte holds 255 steps, not 100).
  alpha = truncated(std::nearbyint(color.a * 100), 100);
}

void color_channels::set_from_color(const D2D1_COLOR_F& color) noexcept {
  set_rgba_from_color(color);
  // HSL is taken from the float colour and not from the bytes just stored, which avoids cutting
  // twice.
  const hsl_color hsl = rgb_to_hsl(color);
  set_hsl_from_color(hsl.hue, hsl.saturation, hsl.lightness);
}

D2D1_COLOR_F color_channels::to_color() const noexcept {
  return {float(red) * byte_unit, float(green) * byte_unit, float(blue) * byte_unit, float(alpha) * 0.01f};
}

// An index outside 0..6 gives 0, whereas channel_at moves such an index to the nearest valid one.
std::int32_t channel_max(int index) noexcept {
  constexpr std::int32_t maxima[7] = {255, 255, 255, 100, 360, 100, 100};
  return index >= 0 && index < 7 ? maxima[index] : 0;
}

std::int32_t& channel_at(color_channels& channels, int index) noexcept {
  std::int32_t* all[7] = {&channels.red, &channels.green,      &channels.blue,     &channels.alpha,
                          &channels.hue, &channels.saturation, &channels.lightness};
  return *all[std::clamp(index, 0, 6)];
}

// The cast only lets both overloads share one table; the value is copied out and nothing is
// written.
std::int32_t channel_at(const color_channels& channels, int index) noexcept {
  return channel_at(const_cast<color_channels&>(channels), index);
}

}  // namespace vorn::theme
