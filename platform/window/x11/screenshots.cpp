// Screenshots of what the X server shows of a window (the tests compare them with its pixels).
#include <cstdlib>

#include "platform/window/x11/detail/backend.hpp"
#include "platform/window/x11/detail/window_facts.hpp"

namespace tess::x11::detail {

// Copies the window's area out of the root window's image, so whatever overlaps it on screen is in
// the picture too. The caller owns the returned surface; null means an unknown window, a dead
// connection, nothing on screen or a failed request.
cairo_surface_t* backend::screenshot(HWND hwnd) {
  RECT r{};
  {
    std::lock_guard lk(mtx_);
    auto it = windows_.find(hwnd);
    if (it == windows_.end() || dead_) return nullptr;
    // The server refuses an image request reaching outside the root, so the area is clipped: a
    // window shown from x = -10 to 90 gives a picture 90 wide, not 100.
    r = intersect(it->second.shown, RECT{0, 0, screen_->width_in_pixels, screen_->height_in_pixels});
  }
  if (r.right <= r.left) return nullptr;
  const int width = r.right - r.left, height = r.bottom - r.top;
  auto* reply = xcb_get_image_reply(
      c_,
      xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, static_cast<std::int16_t>(r.left),
                    static_cast<std::int16_t>(r.top), static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(height), UINT32_MAX),
      nullptr);
  if (reply == nullptr) return nullptr;
  auto* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  const auto* src = xcb_get_image_data(reply);
  const std::size_t length = static_cast<std::size_t>(xcb_get_image_data_length(reply));
  cairo_surface_flush(out);
  auto* dst = cairo_image_surface_get_data(out);
  const int stride = cairo_image_surface_get_stride(out);
  const std::size_t src_stride = static_cast<std::size_t>(width) * 4;
  // Rows are taken as four bytes per pixel without padding, so a width of 100 needs 400 bytes per
  // row; a shorter reply is not read.
  if (reply->depth >= 24 && length >= src_stride * static_cast<std::size_t>(height)) {
    for (int y = 0; y < height; ++y) {
      const auto* in = reinterpret_cast<const std::uint32_t*>(src + src_stride * static_cast<std::size_t>(y));
      auto* row = reinterpret_cast<std::uint32_t*>(dst + static_cast<std::size_t>(y) *
                                                             static_cast<std::size_t>(stride));
      // At depth 24 the top byte carries no colour, but ARGB32 reads it as alpha: it is set to
      // opaque.
      for (int x = 0; x < width; ++x) row[x] = in[x] | 0xFF000000u;
    }
  }
  cairo_surface_mark_dirty(out);
  std::free(reply);
  return out;
}

}  // namespace tess::x11::detail
