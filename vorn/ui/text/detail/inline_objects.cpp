/*
 * Gives DirectWrite layouts objects that take up room in a line of text: empty space or icons.
 * Measuring needs only the sizes given at construction, while drawing needs a target, so
 * set_render_target must come before Draw or the icon objects draw nothing. Bitmaps are made on
 * the first Draw and kept until the target, the site's generation or the colour flag makes them
 * out of date.
 */
#include "vorn/ui/text/detail/inline_objects.hpp"

#include <cmath>

#include "platform/base/display_units.hpp"

namespace vorn::d2d::details {
namespace {
HRESULT no_overhang(DWRITE_OVERHANG_METRICS* o) {
  if (!o) return E_POINTER;
  *o = {};
  return S_OK;
}
HRESULT neutral(DWRITE_BREAK_CONDITION* before, DWRITE_BREAK_CONDITION* after) {
  if (!before || !after) return E_POINTER;
  *before = *after = DWRITE_BREAK_CONDITION_NEUTRAL;
  return S_OK;
}
HRESULT square(DWRITE_INLINE_OBJECT_METRICS* m, float size, float baseline) {
  if (!m) return E_POINTER;
  *m = {size, size, baseline, FALSE};
  return S_OK;
}
}  // namespace

// The gap is one DIP high and wholly above the baseline, so the text beside it normally sets the
// line height.
HRESULT gap_object::GetMetrics(DWRITE_INLINE_OBJECT_METRICS* m) {
  if (!m) return E_POINTER;
  *m = {width, 1.0f, 1.0f, FALSE};
  return S_OK;
}
HRESULT gap_object::GetOverhangMetrics(DWRITE_OVERHANG_METRICS* o) { return no_overhang(o); }
HRESULT gap_object::GetBreakConditions(DWRITE_BREAK_CONDITION* b, DWRITE_BREAK_CONDITION* a) {
  return neutral(b, a);
}

// Rounds the size down to whole device pixels and keeps the matching DIP size for drawing. At 120
// DPI the scale is 1.25: 15 DIPs become 18.75, cut to 18 pixels, which are drawn as 14.4 DIPs.
void icon_bitmap::prepare(vector_icon_site* site, ID2D1RenderTarget* target, float size, int mode) {
  bitmap.reset();
  if (hash == 0 || !site || !target) return;
  // Recorded before rendering, so an icon that fails is not tried again on each Draw, only after
  // something has changed.
  generation = site->generation();
  FLOAT dpi_x = tess::default_dpi, dpi_y = tess::default_dpi;
  target->GetDpi(&dpi_x, &dpi_y);
  scale_x = dpi_x / tess::default_dpi;
  scale_y = dpi_y / tess::default_dpi;
  pixel_size = std::uint32_t(std::floor(size * scale_x));
  dip_size = float(pixel_size) / scale_x;
  source_rect = {0, 0, float(pixel_size), float(pixel_size)};
  if (pixel_size == 0 || !site->render_icon(target, hash, pixel_size, mode, bitmap.put())) bitmap.reset();
}

void icon_bitmap::draw(ID2D1RenderTarget* target, float x, float y) const {
  if (!bitmap || !target) return;
  // Snaps in device pixels and converts back: at scale 1.25, x 10.3 is 12.875 pixels, rounded to
  // 13, which is 10.4 DIPs. Off the pixel grid, nearest-neighbour sampling could drop or double
  // pixels.
  const float left = std::round(x * scale_x) / scale_x, top = std::round(y * scale_y) / scale_y;
  target->DrawBitmap(bitmap.get(), D2D1_RECT_F{left, top, left + dip_size, top + dip_size}, 1.0f,
                     D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR, &source_rect);
}

raster_icon_object::raster_icon_object(IWICImagingFactory* factory, HICON icon, float size, float baseline,
                                       vector_icon_site* site, std::uint32_t overlay_icon)
    : icon(icon), size(size), baseline(baseline), site(site) {
  overlay.hash = overlay_icon;
  com_ptr<IWICBitmap> bitmap_of_icon;
  com_ptr<IWICFormatConverter> converter;
  // The conversion gives premultiplied BGRA, a format Direct2D can make bitmaps from. If a step
  // fails, source stays null and Draw still shows the overlay.
  if (factory && SUCCEEDED(factory->CreateBitmapFromHICON(icon, bitmap_of_icon.put())) &&
      SUCCEEDED(factory->CreateFormatConverter(converter.put())) &&
      SUCCEEDED(converter->Initialize(bitmap_of_icon.get(), GUID_WICPixelFormat32bppPBGRA,
                                      WICBitmapDitherTypeNone, nullptr, 0.0, WICBitmapPaletteTypeCustom)))
    source = com_ptr<IWICBitmapSource>(converter.get());
}

HRESULT raster_icon_object::Draw(void*, IDWriteTextRenderer*, FLOAT x, FLOAT y, BOOL, BOOL, IUnknown*) {
  if (!target) return S_OK;
  // The icon's bitmap is made once for each target it is drawn on.
  if (target != bitmaps_target) bitmap.reset();
  // A new generation alone renders only the overlay again, since the raster bitmap does not come
  // from the site. The check above must run before bitmaps_target is overwritten, or the old
  // target's bitmap would be kept.
  if (target != bitmaps_target || overlay.stale(site)) {
    bitmaps_target = target;
    overlay.prepare(site, target, size, 0);
  }
  draw_raster(x, y);
  // Over the raster icon, at the object's origin.
  overlay.draw(target, x, y);
  return S_OK;
}

void raster_icon_object::draw_raster(float x, float y) {
  if (!source) return;  // an icon that could not be converted draws nothing
  FLOAT dpi_x = tess::default_dpi, dpi_y = tess::default_dpi;
  target->GetDpi(&dpi_x, &dpi_y);
  // At 96 DPI the bitmap's DIPs are its pixels: the source rectangle below is in pixels.
  D2D1_BITMAP_PROPERTIES props =
      D2D1::BitmapProperties(D2D1::PixelFormat(), tess::default_dpi, tess::default_dpi);
  if (!bitmap && FAILED(target->CreateBitmapFromWicBitmap(source.get(), &props, bitmap.put())))
    bitmap.reset();
  if (!bitmap) return;
  UINT w = 0, h = 0;
  source->GetSize(&w, &h);
  source_rect = {0, 0, FLOAT(w), FLOAT(h)};
  // The icon grows with the DPI like the text (its pixels taken as DIPs), centred on the object's
  // square so that it sits on the line; its corner on a whole device pixel.
  const float sx = dpi_x / tess::default_dpi, sy = dpi_y / tess::default_dpi;
  // With size 20, a 16-pixel icon and x 10.3, the centred edge is 12.3; at scale 1.5 that is 18.45
  // pixels, rounded to 18, so 12 DIPs.
  const float left = std::round((x + (size - FLOAT(w)) / 2) * sx) / sx;
  const float top = std::round((y + (size - FLOAT(h)) / 2) * sy) / sy;
  destination = {left, top, left + FLOAT(w), top + FLOAT(h)};
  // At a whole scale such as 2, each icon pixel fills an even block of device pixels and stays
  // sharp; at 1.5 the blocks would be uneven, so the pixels are interpolated.
  const bool pixel_for_pixel = sx == std::round(sx) && sy == std::round(sy);
  target->DrawBitmap(bitmap.get(), destination, 1.0f,
                     pixel_for_pixel ? D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR
                                     : D2D1_BITMAP_INTERPOLATION_MODE_LINEAR,
                     &source_rect);
}
HRESULT raster_icon_object::GetMetrics(DWRITE_INLINE_OBJECT_METRICS* m) { return square(m, size, baseline); }
HRESULT raster_icon_object::GetOverhangMetrics(DWRITE_OVERHANG_METRICS* o) { return no_overhang(o); }
HRESULT raster_icon_object::GetBreakConditions(DWRITE_BREAK_CONDITION* b, DWRITE_BREAK_CONDITION* a) {
  return neutral(b, a);
}

// Nothing is rendered yet, as no target is known. Draw relies on the slot order to paint the
// overlay last, on top.
vector_icon_object::vector_icon_object(vector_icon_site* site, std::uint32_t hash, std::uint32_t overlay,
                                       float size, float baseline, bool themed)
    : site(site), size(size), baseline(baseline), themed(themed) {
  icons[0].hash = hash;
  icons[1].hash = overlay;
}

HRESULT vector_icon_object::Draw(void*, IDWriteTextRenderer*, FLOAT x, FLOAT y, BOOL, BOOL, IUnknown*) {
  if (!target) return S_OK;
  // The flag is compared too because it selects the colour mode of a themed icon.
  if (target != bitmaps_target || icon_flag != bitmaps_flag || icons[0].stale(site) || icons[1].stale(site)) {
    bitmaps_target = target;
    bitmaps_flag = icon_flag;
    // When themed, flag 0 gives mode 1 and flag 1 gives mode 3; otherwise the mode is 0 whatever
    // the flag.
    icons[0].prepare(site, target, size, themed ? 1 + 2 * icon_flag : 0);
    icons[1].prepare(site, target, size, 0);  // the overlay in its own colours
  }
  for (const slot& s : icons) s.draw(target, x, y);
  return S_OK;
}
HRESULT vector_icon_object::GetMetrics(DWRITE_INLINE_OBJECT_METRICS* m) { return square(m, size, baseline); }
HRESULT vector_icon_object::GetOverhangMetrics(DWRITE_OVERHANG_METRICS* o) { return no_overhang(o); }
HRESULT vector_icon_object::GetBreakConditions(DWRITE_BREAK_CONDITION* b, DWRITE_BREAK_CONDITION* a) {
  return neutral(b, a);
}

}  // namespace vorn::d2d::details
