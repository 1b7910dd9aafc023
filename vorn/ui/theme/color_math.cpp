/*
 * Converts colours between RGB and HSL and builds the other adjustments on that pair. A colour
 * goes to HSL, one or more parts are changed, and to_color() clamps saturation and lightness
 * before going back. The functions keep no state, and inputs are expected to have channels in
 * 0..1.
 */
#include "vorn/ui/theme/color_math.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace vorn::theme {
namespace {
float clamp01(float v) noexcept { return std::clamp(v, 0.0f, 1.0f); }
}  // namespace

hsl_color rgb_to_hsl(D2D1_COLOR_F c) noexcept {
  const float max = std::max({c.r, c.g, c.b});
  const float min = std::min({c.r, c.g, c.b});
  const float lightness = (max + min) / 2;
  const float d = max - min;
  float hue = 0;
  // A grey has no hue; leaving it at 0 also avoids dividing by zero.
  if (d != 0) {
    if (max == c.r)
      hue = std::fmod((c.g - c.b) / d, 6.0f) / 6;
    else if (max == c.g)
      hue = (c.b - c.r) / d / 6 + 1.0f / 3;
    else
      hue = (c.r - c.g) / d / 6 + 2.0f / 3;
    // Reds that lean to blue come out negative: (1, 0, 0.5) gives -0.5 / 6 = -0.083, which becomes
    // 0.917.
    if (hue < 0) hue += 1;
  }
  const float saturation = max == min ? 0.0f : d / (1 - std::fabs(2 * lightness - 1));
  return {hue, saturation, lightness, c.a};
}

rgb_triple hsl_to_rgb(float hue, float saturation, float lightness) noexcept {
  const float a = saturation * std::min(lightness, 1 - lightness);
  // Hue 1/3 at full saturation and lightness 0.5 gives a = 0.5 and k = 4, 0 and 8, so the channels
  // are 0, 1 and 0: green. The floor wraps a hue outside 0..1.
  auto channel = [&](float n) {
    const float v = n + 12 * hue;
    const float k = v - 12 * std::floor(v / 12);
    return lightness - a * std::max(-1.0f, std::min({k - 3, 9 - k, 1.0f}));
  };
  return {channel(0), channel(8), channel(4)};
}

D2D1_COLOR_F to_color(hsl_color hsl) noexcept {
  const rgb_triple rgb = hsl_to_rgb(hsl.hue, clamp01(hsl.saturation), clamp01(hsl.lightness));
  return {rgb.red, rgb.green, rgb.blue, hsl.alpha};
}

D2D1_COLOR_F contrast_color(D2D1_COLOR_F color) noexcept {
  return rgb_to_hsl(color).lightness >= 0.5f ? D2D1_COLOR_F{0, 0, 0, 1} : D2D1_COLOR_F{1, 1, 1, 1};
}

float contrast_ratio(const D2D1_COLOR_F& first, const D2D1_COLOR_F& second) noexcept {
  auto luminance = [](const D2D1_COLOR_F& c) {
    auto linear = [](float v) { return v <= 0.03928f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
    return 0.2126f * linear(c.r) + 0.7152f * linear(c.g) + 0.0722f * linear(c.b);
  };
  // The 0.05 keeps the divisor above zero; white on black gives 1.05 / 0.05 = 21.
  const float a = luminance(first) + 0.05f, b = luminance(second) + 0.05f;
  return std::max(a, b) / std::min(a, b);
}

D2D1_COLOR_F readable_on(const D2D1_COLOR_F& color, const D2D1_COLOR_F& background, float ratio) noexcept {
  const float direction = rgb_to_hsl(background).lightness < 0.5f ? 1.0f : -1.0f;
  hsl_color hsl = rgb_to_hsl(color);
  D2D1_COLOR_F out = color;
  constexpr float step = 0.02f;
  // Stops at lightness 0 or 1 even if the ratio is not reached; a colour that starts there comes
  // back unchanged.
  while (contrast_ratio(out, background) < ratio && hsl.lightness > 0.0f && hsl.lightness < 1.0f) {
    hsl.lightness = std::clamp(hsl.lightness + direction * step, 0.0f, 1.0f);
    out = to_color(hsl);
  }
  return out;
}

D2D1_COLOR_F lighten_color(D2D1_COLOR_F color, float amount) noexcept {
  hsl_color hsl = rgb_to_hsl(color);
  hsl.lightness += amount;
  return to_color(hsl);
}

D2D1_COLOR_F darken_color(D2D1_COLOR_F color, float amount) noexcept { return lighten_color(color, -amount); }

D2D1_COLOR_F blend_colors(const D2D1_COLOR_F& first, const D2D1_COLOR_F& second, float t) noexcept {
  const hsl_color a = rgb_to_hsl(first);
  const hsl_color b = rgb_to_hsl(second);
  return to_color({a.hue, a.saturation + (b.saturation - a.saturation) * t,
                   a.lightness + (b.lightness - a.lightness) * t, 1.0f});
}

float rotated_hue(float hue) noexcept {
  static const float lower = std::bit_cast<float>(std::uint32_t{0x3DB851E8});
  static const float upper = std::bit_cast<float>(std::uint32_t{0x3EAE147A});
  // A hue of 0.6 moves to 1.26 and wraps to 0.26.
  float moved = hue + ((hue > lower && hue < upper) ? 0.33f : 0.66f);
  return moved >= 1 ? moved - 1 : moved;
}

D2D1_COLOR_F rotate_hue(D2D1_COLOR_F color) noexcept {
  hsl_color hsl = rgb_to_hsl(color);
  hsl.hue = rotated_hue(hsl.hue);
  return to_color(hsl);
}

}  // namespace vorn::theme
