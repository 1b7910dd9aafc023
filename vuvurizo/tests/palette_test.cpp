/*
 * Checks the terminal's sixteen colours against the contrast rule: a base colour that already
 * reaches minimum_contrast on a theme's background stays as it is, and one that does not is moved
 * just past that limit while keeping its hue. The contrast formula is pinned first with fixed
 * figures, since the colour test measures everything with it.
 */
#include "vuvurizo/terminal/palette.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "vuvurizo/terminal/terminal_view.hpp"

namespace vuvurizo {
namespace {

// Hue in degrees, or -1 for a grey.
double hue(uint32_t rgb) {
  double r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  double high = std::max({r, g, b}), low = std::min({r, g, b});
  // Equal channels have no hue, and the divisions below would be by zero.
  if (high == low) return -1;
  double h = high == r   ? (g - b) / (high - low)
             : high == g ? 2 + (b - r) / (high - low)
                         : 4 + (r - g) / (high - low);
  // Adding 360 before the modulo brings negative angles into range: 0xFF0080 gives about -30,
  // which becomes about 330.
  return std::fmod(h * 60 + 360, 360);
}

TEST(TerminalPalette, ContrastRatioMatchesKnownFigures) {
  struct {
    uint32_t a, b;
    double ratio;
  } const cases[] = {
      {0x000000, 0xFFFFFF, 21.0}, {0xFFFFFF, 0x000000, 21.0}, {0xFFFFFF, 0xFFFFFF, 1.0},
      {0x767676, 0xFFFFFF, 4.54}, {0x0000FF, 0xFFFFFF, 8.59}, {0x808080, 0x000000, 5.32},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(contrast_ratio(c.a, c.b), c.ratio, 0.01) << std::hex << c.a << " on " << c.b;
}

TEST(TerminalPalette, EveryColourReadsOnBothThemesInItsOwnHue) {
  const auto& base = base_sixteen_colors();
  for (const terminal_colors& theme : {light_terminal_colors(), dark_terminal_colors()}) {
    EXPECT_EQ(theme.sixteen, sixteen_colors(theme.background));
    for (size_t i = 0; i < 16; ++i) {
      SCOPED_TRACE(::testing::Message() << "colour " << i << " on " << std::hex << theme.background);
      uint32_t shade = theme.sixteen[i];
      EXPECT_GE(contrast_ratio(shade, theme.background), minimum_contrast);
      if (contrast_ratio(base[i], theme.background) >= minimum_contrast) {
        EXPECT_EQ(shade, base[i]);  // readable already: left alone
        continue;
      }
      // Moved no further than needed, and still the same colour.
      EXPECT_LT(contrast_ratio(shade, theme.background), minimum_contrast + 0.2);
      // A grey has no hue to keep, so only its contrast is checked.
      if (hue(base[i]) >= 0) {
        EXPECT_NEAR(hue(shade), hue(base[i]), 3.0);
      }
    }
  }
}

}  // namespace
}  // namespace vuvurizo
