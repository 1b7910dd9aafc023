// Colour arithmetic in HSL for the colour table and the controls: conversions, lighten and
// darken, the black-or-white contrast colour, contrast ratios, blending and hue rotation.
#pragma once

#include "platform/gfx/d2d_types.hpp"

namespace vorn::theme {

// Hue, saturation, lightness and alpha, each 0..1.
struct hsl_color {
  float hue = 0, saturation = 0, lightness = 0, alpha = 1;
};

struct rgb_triple {
  float red = 0, green = 0, blue = 0;
};

hsl_color rgb_to_hsl(D2D1_COLOR_F color) noexcept;
rgb_triple hsl_to_rgb(float hue, float saturation, float lightness) noexcept;
// The colour of `hsl`, saturation and lightness clamped to 0..1 first.
D2D1_COLOR_F to_color(hsl_color hsl) noexcept;

// Opaque black when the lightness is at least 0.5, otherwise opaque white.
D2D1_COLOR_F contrast_color(D2D1_COLOR_F color) noexcept;
D2D1_COLOR_F lighten_color(D2D1_COLOR_F color, float amount) noexcept;
D2D1_COLOR_F darken_color(D2D1_COLOR_F color, float amount) noexcept;
// The first colour's hue with saturation and lightness moved towards the second's by t; opaque.
D2D1_COLOR_F blend_colors(const D2D1_COLOR_F& first, const D2D1_COLOR_F& second, float t) noexcept;
// The contrast ratio of two opaque colours by their relative luminance: 1 (same) to 21.
float contrast_ratio(const D2D1_COLOR_F& first, const D2D1_COLOR_F& second) noexcept;
// `color` with its lightness moved away from `background` until the pair reaches `ratio` (or the
// lightness its end): the same hue, made readable on that background.
D2D1_COLOR_F readable_on(const D2D1_COLOR_F& color, const D2D1_COLOR_F& background,
                         float ratio = 4.5f) noexcept;
// The hue moved by a third (from yellow-orange to green) or two thirds (anything else).
float rotated_hue(float hue) noexcept;
D2D1_COLOR_F rotate_hue(D2D1_COLOR_F color) noexcept;

}  // namespace vorn::theme
