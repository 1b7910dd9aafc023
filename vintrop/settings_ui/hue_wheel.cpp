/*
 * Computes a disc of hue and saturation on the CPU and passes it to `output_` for drawing. draw,
 * get_bitmap and render first run update_geometry, which keeps hue and saturation for each pixel
 * of the current radius; colours are then made from that table and the current luminance.
 * cached_color reads the table without refreshing it, so update_geometry has to come first.
 * set_value invalidates the output only when a value changes, and a new luminance leaves the table
 * valid.
 */
#include "vintrop/settings_ui/hue_wheel.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vintrop/settings_ui/color_channels.hpp"

namespace vorn::theme {

namespace {

constexpr HRESULT insufficient_buffer = make_hresult(0x8007007A);
constexpr float two_pi = 6.2831853f;

float clamped(float v, float low, float high, float if_nan) noexcept {
  if (std::isnan(v)) return if_nan;
  return std::clamp(v, low, high);
}

}  // namespace

// The ranges given here are the ones set_value clamps to, radius 1 to 10000 and luminance 0 to 1,
// so a change in one place needs the same change in the other.
const char hue_wheel::description_xml[] =
    R"(<?xml version='1.0'?>)"
    R"(<Effect>)"
    R"(<Property name='DisplayName' type='string' value='Hue Color Wheel'/>)"
    R"(<Property name='Author' type='string' value='QVX Software'/>)"
    R"(<Property name='Category' type='string' value='Visual'/>)"
    R"(<Property name='Description' type='string' value='This effect generates hue color wheel using a pixel shader.'/>)"
    R"(<Inputs/>)"
    R"(<Property name='Radius' type='float'>)"
    R"(<Property name='DisplayName' type='string' value='Wheel radius'/>)"
    R"(<Property name='Min' type='float' value='1.0'/>)"
    R"(<Property name='Max' type='float' value='10000.0'/>)"
    R"(<Property name='Default' type='float' value='1.0'/>)"
    R"(</Property>)"
    R"(<Property name='Luminance' type='float'>)"
    R"(<Property name='DisplayName' type='string' value='Luminance'/>)"
    R"(<Property name='Min' type='float' value='0.0'/>)"
    R"(<Property name='Max' type='float' value='1.0'/>)"
    R"(<Property name='Default' type='float' value='1.0'/>)"
    R"(</Property>)"
    R"(</Effect>)";

hue_wheel::hue_wheel() : output_([this](float x, float y) { return cached_color(x, y); }) {}

HRESULT hue_wheel::set_value(UINT32 index, const void* data, UINT32 size) {
  if (size != 4 || data == nullptr || index > luminance_property) return E_INVALIDARG;
  float v;
  std::memcpy(&v, data, 4);
  if (index == radius_property) {
    // NaN becomes 1 before the comparison; left as it is, it would differ from every value and
    // invalidate the output on each call.
    const float r = clamped(v, 1.0f, 10000.0f, 1.0f);
    if (r != radius_) output_.invalidate();
    radius_ = r;
  } else {
    const float l = clamped(v, 0.0f, 1.0f, 0.0f);
    if (l != luminance_) output_.invalidate();
    luminance_ = l;
  }
  return S_OK;
}

HRESULT hue_wheel::get_value(UINT32 index, void* data, UINT32 size, UINT32* actual) const {
  if (index > luminance_property) return E_INVALIDARG;
  // Written before the buffer check, so a caller can pass size 0 to ask for the size, and one with
  // too small a buffer still learns it.
  if (actual != nullptr) *actual = 4;
  if (size != 0) {
    if (size < 4 || data == nullptr) return insufficient_buffer;
    const float v = index == radius_property ? radius_ : luminance_;
    std::memcpy(data, &v, 4);
  }
  return S_OK;
}

D2D1_COLOR_F hue_wheel::color_at(float radius, float luminance, float x, float y) noexcept {
  const float dx = x - radius, dy = y - radius;
  const float s = std::sqrt(dx * dx + dy * dy) / radius;
  // Written as a negation so that NaN, as from radius 0 at the point (0, 0), also counts as
  // outside.
  if (!(s <= 1)) return {0, 0, 0, 0};
  // Straight up gives -pi and h = 0; right of the centre gives -pi/2 and h = 0.25, thus 3
  // twelfths; straight down gives 0.5.
  const float h = std::atan2(-dx, dy) / two_pi + 0.5f;
  return hsl_twelfths_to_color(12 * h, s, luminance);
}

UINT32 hue_wheel::side() const noexcept { return UINT32(std::ceil(2 * std::max(radius_, 1.0f))); }

void hue_wheel::update_geometry() {
  const UINT32 n = side();
  // cache_radius_ starts at -1, which radius_ never holds, so the first call fills the table.
  if (cache_radius_ == radius_ && cache_side_ == n) return;
  cache_.resize(std::size_t(n) * n);
  for (UINT32 y = 0; y < n; ++y) {
    for (UINT32 x = 0; x < n; ++x) {
      // Samples the pixel centre: with radius 2 the side is 4, and pixel (0, 0) has dx = dy = -1.5
      // and s = 1.06, so it lies outside.
      const float dx = float(x) + 0.5f - radius_, dy = float(y) + 0.5f - radius_;
      const float s = std::sqrt(dx * dx + dy * dy) / radius_;
      polar& p = cache_[std::size_t(y) * n + x];
      if (!(s <= 1)) {
        p = {-1, 0};
        continue;
      }
      p = {12 * (std::atan2(-dx, dy) / two_pi + 0.5f), s};
    }
  }
  cache_side_ = n;
  cache_radius_ = radius_;
  ++geometry_computations_;
}

D2D1_COLOR_F hue_wheel::cached_color(float x, float y) const noexcept {
  const auto ix = UINT32(x), iy = UINT32(y);
  if (ix >= cache_side_ || iy >= cache_side_) return {0, 0, 0, 0};
  const polar& p = cache_[std::size_t(iy) * cache_side_ + ix];
  if (p.hue_twelfths < 0) return {0, 0, 0, 0};
  return hsl_twelfths_to_color(p.hue_twelfths, p.saturation, luminance_);
}

void hue_wheel::render(std::vector<std::uint32_t>& pixels) {
  update_geometry();
  pixels.resize(cache_.size());
  auto byte = [](float v) { return std::uint32_t(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); };
  for (std::size_t i = 0; i < cache_.size(); ++i) {
    const polar& p = cache_[i];
    if (p.hue_twelfths < 0) {
      pixels[i] = 0;
      continue;
    }
    const D2D1_COLOR_F c = hsl_twelfths_to_color(p.hue_twelfths, p.saturation, luminance_);
    // Alpha is either 0 or 255 here, so premultiplied and straight colours are the same.
    pixels[i] = 0xFF000000u | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
  }
}

HRESULT hue_wheel::get_bitmap(ID2D1RenderTarget* target, ID2D1Bitmap** bitmap) {
  update_geometry();
  return output_.get_bitmap(target, {cache_side_, cache_side_}, bitmap);
}

void hue_wheel::draw(ID2D1RenderTarget* target, D2D1_POINT_2F offset) {
  update_geometry();
  output_.draw(target, offset, {cache_side_, cache_side_});
}

}  // namespace vorn::theme
