/*
 * Provides the light and dark colour sets and a process-wide choice between them or a caller's own
 * set, with the light set as the fallback.
 */
#include "vorn/ui/menu/menu_colors.hpp"

namespace vorn::menu {
namespace {

// Takes 0xRRGGBB and gives channels from 0 to 1: 0xCCE4F7 has red 0xCC = 204, and 204 / 255 = 0.8.
constexpr D2D1_COLOR_F rgb(unsigned v, float a = 1.0f) {
  return {float((v >> 16) & 0xFF) / 255.0f, float((v >> 8) & 0xFF) / 255.0f, float(v & 0xFF) / 255.0f, a};
}

// Only the pointer is kept, so a set handed in must live until it is replaced.
const menu_colors* chosen = nullptr;

}  // namespace

const menu_colors& light_menu_colors() noexcept {
  // The values are matched to the fields by position; a field added to menu_colors needs its value
  // at the same place in both sets.
  static const menu_colors colors{rgb(0xF9F9F9),
                                  rgb(0x1A1A1A),
                                  rgb(0xD0D0D0),
                                  rgb(0x8C8C8C),
                                  rgb(0xCCE4F7),
                                  rgb(0xE5E5E5),
                                  rgb(0xB8B8B8),
                                  {rgb(0xE5F1FB), rgb(0x99C9EF), rgb(0x000000)},
                                  {rgb(0xF0F0F0), rgb(0xD6D6D6), rgb(0x8C8C8C)},
                                  false};
  return colors;
}

const menu_colors& dark_menu_colors() noexcept {
  static const menu_colors colors{rgb(0x2B2B2B),
                                  rgb(0xF0F0F0),
                                  rgb(0x505050),
                                  rgb(0x7A7A7A),
                                  rgb(0x1F4A6E),
                                  rgb(0x3A3A3A),
                                  rgb(0x5A5A5A),
                                  {rgb(0x3D3D3D), rgb(0x5C8DB8), rgb(0xFFFFFF)},
                                  {rgb(0x353535), rgb(0x474747), rgb(0x7A7A7A)},
                                  true};
  return colors;
}

void set_menu_colors(const menu_colors* colors) noexcept { chosen = colors; }

const menu_colors& current_menu_colors() noexcept { return chosen ? *chosen : light_menu_colors(); }

}  // namespace vorn::menu
