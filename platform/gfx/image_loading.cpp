/*
 * Finds icon images in a module's resources and makes resized copies of icons and cursors.
 * LoadIconW picks one entry of an icon group and leaves decoding to CreateIconFromResourceEx,
 * while LoadImageW passes shared cursor requests on to LoadCursorW. CopyImage works from the
 * pixels of a live icon, or draws the wait cursor when given that system handle. Its copies go
 * through adopt_icon, which takes over the surface and turns a null one into a null handle.
 * Failures found here are reported as a null result with SetLastError.
 */
#include "platform/gfx/image_loading.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/base/hresult.hpp"
#include "platform/base/resource.hpp"
#include "platform/gdi/c_holders.hpp"
#include "platform/gfx/detail/icon_handles.hpp"
#include "platform/gfx/detail/surfaces.hpp"
#include "platform/gfx/icon.hpp"
#include "platform/window/input.hpp"
#include "platform/window/monitors.hpp"

namespace {

constexpr WORD wait_cursor_id = 32514;
constexpr int max_icon_size = 1024;  // as for every icon of this layer

// An hourglass with the sand run half through, on a transparent square of `width` x `height`.
cairo_surface_t* draw_wait_cursor(int width, int height) {
  cairo_surface_t* s = tess::gfx::detail::new_argb_surface(width, height);
  if (!s) return nullptr;
  const tess::gdi::cairo_holder cr(cairo_create(s));
  cairo_t* c = cr.get();
  // The shape is laid out on a 32 x 32 grid and stretched: at 64 x 64 both factors are 2, and
  // unequal sides distort it.
  cairo_scale(c, width / 32.0, height / 32.0);
  // The glass.
  cairo_move_to(c, 9, 5);
  cairo_line_to(c, 23, 5);
  cairo_curve_to(c, 23, 11, 17, 14, 17, 16);
  cairo_curve_to(c, 17, 18, 23, 21, 23, 27);
  cairo_line_to(c, 9, 27);
  cairo_curve_to(c, 9, 21, 15, 18, 15, 16);
  cairo_curve_to(c, 15, 14, 9, 11, 9, 5);
  cairo_close_path(c);
  cairo_set_source_rgb(c, 1, 1, 1);
  // The path is kept after the white fill so that the black outline follows the same curve. The
  // stroke then clears it, and the sand starts a new path.
  cairo_fill_preserve(c);
  cairo_set_source_rgb(c, 0, 0, 0);
  cairo_set_line_width(c, 1.5);
  cairo_stroke(c);
  // The sand, above and below.
  cairo_move_to(c, 12, 10);
  cairo_line_to(c, 20, 10);
  cairo_line_to(c, 16, 14);
  cairo_close_path(c);
  cairo_move_to(c, 10.5, 26);
  cairo_line_to(c, 21.5, 26);
  cairo_line_to(c, 16, 21);
  cairo_close_path(c);
  // Both triangles are in one path and use the black set for the outline, as do the caps below.
  cairo_fill(c);
  // The caps.
  cairo_rectangle(c, 6, 3, 20, 2.5);
  cairo_rectangle(c, 6, 26.5, 20, 2.5);
  cairo_fill(c);
  return s;
}

// `source` drawn at `width` x `height`.
cairo_surface_t* scaled_copy(cairo_surface_t* source, int width, int height) {
  const int w = cairo_image_surface_get_width(source);
  const int h = cairo_image_surface_get_height(source);
  // An equal size needs no resampling, so the pixels are not filtered.
  if (w == width && h == height) return tess::gfx::detail::copy_to_argb(source);
  cairo_surface_t* s = tess::gfx::detail::new_argb_surface(width, height);
  // A zero side would divide by zero below. The new surface is returned undrawn, or null if it
  // could not be made.
  if (!s || w == 0 || h == 0) return s;
  const tess::gdi::cairo_holder cr(cairo_create(s));
  cairo_scale(cr.get(), double(width) / w, double(height) / h);
  cairo_set_source_surface(cr.get(), source, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(cairo_get_source(cr.get()), CAIRO_EXTEND_PAD);  // no faded edges
  cairo_paint(cr.get());
  return s;
}

// Rounds to the nearest pixel: 5 in an image 32 wide becomes 5 * 48 / 32 = 7.5, so 8, at width 48.
// A zero source side gives 0.
LONG scale_coordinate(LONG v, int from, int to) {
  return from == 0 ? 0 : static_cast<LONG>(std::lround(double(v) * to / from));
}

}  // namespace

HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int, int, UINT flags) noexcept {
  // Each of the three conditions must hold: no module, a cursor, and a shared handle. The
  // requested size is not used.
  if (instance != nullptr || type != IMAGE_CURSOR || (flags & LR_SHARED) == 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  return LoadCursorW(nullptr, name);
}

namespace {

// The bytes of a module's resource, or empty.
std::span<const BYTE> resource_bytes(HINSTANCE module, LPCWSTR name, LPCWSTR type) {
  // The span points at the loaded resource and copies nothing. A resource that is missing, cannot
  // be loaded or cannot be locked gives an empty span, so callers need one test for all three.
  HRSRC found = FindResourceW(module, name, type);
  if (!found) return {};
  HGLOBAL loaded = LoadResource(module, found);
  const auto* data = static_cast<const BYTE*>(loaded ? LockResource(loaded) : nullptr);
  return data ? std::span<const BYTE>(data, SizeofResource(module, found)) : std::span<const BYTE>();
}

WORD read_word(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

}  // namespace

// Goes from the group resource to the id of its best entry, and from that id to the image
// resource. The caller destroys the icon.
HICON LoadIconW(HINSTANCE instance, LPCWSTR name) noexcept {
  if (instance == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  // GRPICONDIR: reserved, type 1, count; then 14-byte entries: width, height (0 = 256), colours,
  // reserved, planes, bit count, bytes in the image, RT_ICON id.
  const auto group = resource_bytes(instance, name, RT_GROUP_ICON);
  if (group.empty()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  constexpr std::size_t header = 6, entry_size = 14;
  if (group.size() < header || read_word(&group[2]) != 1) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  const std::size_t count = read_word(&group[4]);
  // Checked before any entry is read: a group of 3 needs 6 + 3 * 14 = 48 bytes.
  if (count == 0 || group.size() < header + count * entry_size) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  const int wanted = GetSystemMetrics(SM_CXICON);
  int best_distance = 0, best_bits = 0, best_size = 0;
  WORD best_id = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const BYTE* e = &group[header + i * entry_size];
    const int size = e[0] == 0 ? 256 : e[0];
    const int bits = read_word(e + 6);
    const int distance = std::abs(size - wanted);
    // A best_id of 0 means nothing has been chosen yet. With 32 wanted, entries of 16 px/32 bit,
    // 32 px/8 bit and 32 px/32 bit have distances 16, 0 and 0; the second replaces the first, and
    // the third wins on depth. A full tie keeps the earlier entry.
    if (best_id == 0 || distance < best_distance || (distance == best_distance && bits > best_bits)) {
      best_distance = distance;
      best_bits = bits;
      best_size = size;
      best_id = read_word(e + 12);
    }
  }
  const auto image = resource_bytes(instance, MAKEINTRESOURCEW(best_id), RT_ICON);
  // The group named an image that the module does not hold, so the group counts as malformed.
  if (image.empty()) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return CreateIconFromResourceEx(image.data(), static_cast<DWORD>(image.size()), TRUE, 0x00030000, best_size,
                                  best_size, 0);
}

HANDLE CopyImage(HANDLE image, UINT type, int cx, int cy, UINT flags) noexcept {
  if (type != IMAGE_ICON && type != IMAGE_CURSOR) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  if (cx < 0 || cy < 0 || cx > max_icon_size || cy > max_icon_size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const bool as_icon = type == IMAGE_ICON;
  // The default size follows the type asked for, not what the source is: copying an icon as
  // IMAGE_CURSOR uses the cursor size.
  const int default_cx = GetSystemMetrics(as_icon ? SM_CXICON : SM_CXCURSOR);
  const int default_cy = GetSystemMetrics(as_icon ? SM_CYICON : SM_CYCURSOR);
  const bool default_size = (flags & LR_DEFAULTSIZE) != 0;

  // System cursors are recognised before the handle is treated as an icon. The wait cursor is the
  // one that can be drawn here, so the others are refused.
  if (const WORD cursor = tess::system_cursor_id(static_cast<HCURSOR>(image)); cursor != 0) {
    if (cursor != wait_cursor_id) {
      SetLastError(ERROR_NOT_SUPPORTED);
      return nullptr;
    }
    // A system cursor's own size is the system's cursor size.
    const int width = cx != 0 ? cx : default_size ? default_cx : GetSystemMetrics(SM_CXCURSOR);
    const int height = cy != 0 ? cy : default_size ? default_cy : GetSystemMetrics(SM_CYCURSOR);
    // The hotspot is the middle of the drawing: (16, 24) for 32 x 48.
    return tess::gfx::detail::adopt_icon(draw_wait_cursor(width, height), as_icon, {width / 2, height / 2});
  }

  auto icon = static_cast<HICON>(image);
  cairo_surface_t* source = tess::gfx::icon_surface(icon);
  if (!source) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const int w = cairo_image_surface_get_width(source);
  const int h = cairo_image_surface_get_height(source);
  // Each side is settled separately. For a 32 x 32 source, cx = 48 and cy = 0 without
  // LR_DEFAULTSIZE give 48 x 32.
  const int width = cx != 0 ? cx : default_size ? default_cx : w;
  const int height = cy != 0 ? cy : default_size ? default_cy : h;
  // The hotspot is scaled with the image, so it stays on the same spot of the picture.
  const POINT hotspot{scale_coordinate(icon->hotspot.x, w, width),
                      scale_coordinate(icon->hotspot.y, h, height)};
  return tess::gfx::detail::adopt_icon(scaled_copy(source, width, height), as_icon, hotspot);
}
