#include "platform/gfx/cpu_effect.hpp"

#include <algorithm>
#include <cmath>

#include "platform/gfx/detail/surfaces.hpp"

namespace tess::gfx {

cpu_effect::~cpu_effect() = default;

void cpu_effect::invalidate() { stale_ = true; }

bool cpu_effect::fill(D2D1_SIZE_U size) {
  if (!stale_ && pixels_ && size == size_) return true;
  if (size.width == 0 || size.height == 0 || size.width > 8192 || size.height > 8192) return false;
  if (!pixels_ || size != size_) {
    pixels_.reset(detail::new_argb_surface(int(size.width), int(size.height)));
    if (!pixels_) return false;
    size_ = size;
  }
  cairo_surface_flush(pixels_.get());
  auto* data = cairo_image_surface_get_data(pixels_.get());
  const int stride = cairo_image_surface_get_stride(pixels_.get());
  auto byte = [](float v) { return std::uint32_t(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); };
  for (UINT32 y = 0; y < size.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + size_t(y) * stride);
    for (UINT32 x = 0; x < size.width; ++x) {
      const D2D1_COLOR_F c = function_(float(x) + 0.5f, float(y) + 0.5f);
      const float a = std::clamp(c.a, 0.f, 1.f);
      row[x] = byte(a) << 24 | byte(c.r * a) << 16 | byte(c.g * a) << 8 | byte(c.b * a);
    }
  }
  cairo_surface_mark_dirty(pixels_.get());
  stale_ = false;
  ++computations_;
  return true;
}

HRESULT cpu_effect::get_bitmap(ID2D1RenderTarget* target, D2D1_SIZE_U pixel_size, ID2D1Bitmap** bitmap) {
  if (!bitmap) return E_POINTER;
  *bitmap = nullptr;
  if (!target) return E_INVALIDARG;
  if (!fill(pixel_size)) return E_INVALIDARG;
  FLOAT dpi_x, dpi_y;
  target->GetDpi(&dpi_x, &dpi_y);
  if (!bitmap_ || bitmap_target_ != target || bitmap_dpi_ != dpi_x || bitmap_computation_ != computations_ ||
      bitmap_->GetPixelSize() != pixel_size) {
    cairo_surface_flush(pixels_.get());
    bitmap_.reset();
    const HRESULT hr = target->CreateBitmap(
        pixel_size, cairo_image_surface_get_data(pixels_.get()),
        UINT32(cairo_image_surface_get_stride(pixels_.get())),
        D2D1::BitmapProperties(D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED),
                               dpi_x, dpi_y),
        bitmap_.put());
    if (FAILED(hr)) return hr;
    bitmap_target_ = target;
    bitmap_dpi_ = dpi_x;
    bitmap_computation_ = computations_;
  }
  return hand_out(bitmap_, bitmap);
}

void cpu_effect::draw(ID2D1RenderTarget* target, D2D1_POINT_2F offset, D2D1_SIZE_U pixel_size) {
  com_ptr<ID2D1Bitmap> b;
  if (FAILED(get_bitmap(target, pixel_size, b.put()))) return;
  const D2D1_SIZE_F size = b->GetSize();
  target->DrawBitmap(b.get(), D2D1::RectF(offset.x, offset.y, offset.x + size.width, offset.y + size.height),
                     1, D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR);
}

}  // namespace tess::gfx
