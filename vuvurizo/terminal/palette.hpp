// The sixteen terminal colours in the shades a theme draws them: each keeps its hue and is made
// lighter or darker only as far as it takes to stay readable on the theme's background.
#pragma once

#include <array>
#include <cstdint>

namespace vuvurizo {

// The least contrast ratio a colour keeps against the background.
constexpr double minimum_contrast = 3.0;

// Relative luminance of an sRGB colour 0xRRGGBB (0 black .. 1 white), and the contrast ratio of
// two colours (1 .. 21).
double relative_luminance(uint32_t rgb);
double contrast_ratio(uint32_t a, uint32_t b);

// Colours 0..15 (normal then bright: black, red, green, yellow, blue, magenta, cyan, white),
// each adjusted to reach `minimum_contrast` against `background`.
std::array<uint32_t, 16> sixteen_colors(uint32_t background);
// The same colours before any adjustment.
const std::array<uint32_t, 16>& base_sixteen_colors();

}  // namespace vuvurizo
