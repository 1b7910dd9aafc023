// The hue colour wheel: a disc of radius R centred at (R, R) whose hue follows the angle (0 red
// straight up, growing clockwise), whose saturation grows from the centre to the rim and whose
// lightness is one value for the whole disc; transparent outside. Computed on the CPU with the
// hue and saturation of every pixel kept per radius, so a lightness change only reruns the
// channel formula.
#pragma once

#include <vector>

#include "platform/base/hresult.hpp"
#include "platform/gfx/cpu_effect.hpp"

namespace vorn::theme {

class hue_wheel {
 public:
  static constexpr GUID class_id = make_guid("{ECD6FCD0-19B1-4D01-91C3-4043F144CE6C}");
  static constexpr UINT32 radius_property = 0;
  static constexpr UINT32 luminance_property = 1;
  // The effect's description: its name, author, category, and the two properties with their
  // ranges and defaults.
  static const char description_xml[];

  hue_wheel();
  hue_wheel(const hue_wheel&) = delete;
  hue_wheel& operator=(const hue_wheel&) = delete;

  // A property from 4 bytes: E_INVALIDARG (value kept) for another size or an unknown index;
  // the radius is clamped to 1..10000 (NaN: 1), the luminance to 0..1 (NaN: 0).
  HRESULT set_value(UINT32 index, const void* data, UINT32 size);
  // The property into `data` when `size` is not 0 (a size under 4 fails with the insufficient
  // buffer error); `actual`, when given, receives 4.
  HRESULT get_value(UINT32 index, void* data, UINT32 size, UINT32* actual) const;
  float radius() const noexcept { return radius_; }
  float luminance() const noexcept { return luminance_; }

  // The colour (straight alpha) at scene point (x, y), exactly.
  static D2D1_COLOR_F color_at(float radius, float luminance, float x, float y) noexcept;

  // The output (2R × 2R device pixels) drawn with its top-left corner at `offset` (DIPs).
  void draw(ID2D1RenderTarget* target, D2D1_POINT_2F offset);
  HRESULT get_bitmap(ID2D1RenderTarget* target, ID2D1Bitmap** bitmap);
  // The output's pixels computed into premultiplied BGRA rows (for benchmarks and tests).
  void render(std::vector<std::uint32_t>& pixels);
  unsigned geometry_computations() const noexcept { return geometry_computations_; }

 private:
  struct polar {
    float hue_twelfths;  // 0..12, or negative outside the disc
    float saturation;
  };
  UINT32 side() const noexcept;
  void update_geometry();
  D2D1_COLOR_F cached_color(float x, float y) const noexcept;

  float radius_ = 0;
  float luminance_ = 0;
  std::vector<polar> cache_;
  UINT32 cache_side_ = 0;
  float cache_radius_ = -1;
  unsigned geometry_computations_ = 0;
  tess::gfx::cpu_effect output_;
};

}  // namespace vorn::theme
