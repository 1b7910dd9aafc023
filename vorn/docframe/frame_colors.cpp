/*
 * Supplies the two built-in colour tables of the docking visuals and keeps the current choice. The
 * tables are filled by position, so the order of the values must follow the order of the struct
 * fields. The choice is one process-wide atomic pointer, and readers get the light table while it
 * is null.
 */
#include "vorn/docframe/frame_colors.hpp"

#include <atomic>

namespace vorn::docframe::impl {

namespace {
// Takes 0xRRGGBB and gives opaque channels from 0 to 1: 0x3D6FC4 is 61, 111 and 196 over 255,
// about 0.24, 0.44 and 0.77.
constexpr D2D1_COLOR_F rgb(unsigned v) {
  return {float((v >> 16) & 0xFF) / 255.0f, float((v >> 8) & 0xFF) / 255.0f, float(v & 0xFF) / 255.0f, 1.0f};
}
constexpr D2D1_COLOR_F rgba(unsigned v, float alpha) {
  D2D1_COLOR_F c = rgb(v);
  c.a = alpha;
  return c;
}
}  // namespace

const frame_colors& light_frame_colors() noexcept {
  static const frame_colors colors{rgb(0xEEEEF2),
                                   rgb(0xF5F5F5),
                                   rgb(0xE0E0E6),
                                   rgb(0xCCCEDB),
                                   rgb(0xDADBE3),
                                   rgb(0x404040),
                                   rgb(0x3D6FC4),
                                   rgb(0xFFFFFF),
                                   rgb(0xC5D4EE),
                                   rgb(0x1E1E1E),
                                   rgb(0x505050),
                                   {rgba(0xCCCCCC, 0.6f), rgb(0xFFFFFF), rgba(0x8DAAE0, 0.6f),
                                    rgba(0x3D6FC4, 0.6f), rgba(0x24508F, 0.6f)}};
  return colors;
}

const frame_colors& dark_frame_colors() noexcept {
  static const frame_colors colors{rgb(0x2D2D30),
                                   rgb(0x252526),
                                   rgb(0x1E1E1E),
                                   rgb(0x3F3F46),
                                   rgb(0x3F3F46),
                                   rgb(0xD0D0D0),
                                   rgb(0x3D6FC4),
                                   rgb(0xFFFFFF),
                                   rgb(0x505057),
                                   rgb(0xFFFFFF),
                                   rgb(0xB0B0B0),
                                   {rgba(0x4B4B4B, 0.6f), rgb(0x1E1E1E), rgba(0x24508F, 0.6f),
                                    rgba(0x3D6FC4, 0.6f), rgba(0x8DAAE0, 0.6f)}};
  return colors;
}

namespace {
std::atomic<const frame_colors*> chosen{nullptr};
}  // namespace

// Only the pointer is kept, so the table must outlive its use here and in each context that stored
// its address.
void set_frame_colors(const frame_colors* colors) noexcept { chosen.store(colors); }

const frame_colors& current_frame_colors() noexcept {
  const frame_colors* c = chosen.load();
  return c ? *c : light_frame_colors();
}

}  // namespace vorn::docframe::impl
