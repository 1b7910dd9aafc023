#include "vuvurizo/terminal/palette.hpp"

#include <cmath>
#include <utility>

namespace vuvurizo {
namespace {

// libvterm's own sixteen colours.
constexpr std::array<uint32_t, 16> base_colors = {
    0x000000, 0xE00000, 0x00E000, 0xE0E000, 0x0000E0, 0xE000E0, 0x00E0E0, 0xE0E0E0,
    0x808080, 0xFF4040, 0x40FF40, 0xFFFF40, 0x4040FF, 0xFF40FF, 0x40FFFF, 0xFFFFFF,
};

double linear(uint32_t channel) {
  double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Every channel moved the fraction `t` of the way to `target` (0 or 255); moving all channels
// alike keeps the hue.
uint32_t toward(uint32_t rgb, uint32_t target, double t) {
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    double c = (rgb >> shift) & 0xFF;
    out |= static_cast<uint32_t>(std::lround(c + (target - c) * t)) << shift;
  }
  return out;
}

uint32_t readable(uint32_t color, uint32_t background) {
  if (contrast_ratio(color, background) >= minimum_contrast) return color;
  // Away from the background: toward whichever end reads better on it.
  uint32_t target = contrast_ratio(0xFFFFFF, background) >= contrast_ratio(0x000000, background) ? 255 : 0;
  uint32_t end = target ? 0xFFFFFF : 0x000000;
  if (contrast_ratio(end, background) < minimum_contrast) return end;
  // The least move that reaches the contrast (it grows with the move).
  double low = 0, high = 1;
  for (int step = 0; step < 24; ++step) {
    double middle = (low + high) / 2;
    (contrast_ratio(toward(color, target, middle), background) >= minimum_contrast ? high : low) = middle;
  }
  return toward(color, target, high);
}

}  // namespace

double relative_luminance(uint32_t rgb) {
  return 0.2126 * linear((rgb >> 16) & 0xFF) + 0.7152 * linear((rgb >> 8) & 0xFF) +
         0.0722 * linear(rgb & 0xFF);
}

double contrast_ratio(uint32_t a, uint32_t b) {
  double la = relative_luminance(a), lb = relative_luminance(b);
  if (la < lb) std::swap(la, lb);
  return (la + 0.05) / (lb + 0.05);
}

std::array<uint32_t, 16> sixteen_colors(uint32_t background) {
  std::array<uint32_t, 16> colors{};
  for (size_t i = 0; i < colors.size(); ++i) colors[i] = readable(base_colors[i], background);
  return colors;
}

const std::array<uint32_t, 16>& base_sixteen_colors() { return base_colors; }

}  // namespace vuvurizo
