/*
 * Draws the stock icons as cairo shapes whose coordinates are fractions of the icon size, so one
 * set of drawing code serves large and small icons. SHGetStockIconInfo and message_box_icon both
 * end in draw_icon, which picks the shapes, copies the finished pixels out of the surface and
 * makes an icon handle from them. They differ in ownership: the first makes a new icon for its
 * caller, the second keeps one shared icon per kind behind a mutex.
 */
#include "platform/shell/stock_icons.hpp"

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>
#include <vector>

#include "platform/gfx/icon.hpp"
#include "platform/window/message_box.hpp"
#include "platform/window/monitors.hpp"

namespace {

struct rgb {
  double r, g, b;
};

void fill_circle(cairo_t* cr, double size, rgb c) {
  cairo_arc(cr, size / 2, size / 2, size * 0.47, 0, 2 * M_PI);
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
  cairo_fill(cr);
}

// A rounded warning triangle.
void fill_triangle(cairo_t* cr, double size, rgb c) {
  const double m = size * 0.05;
  cairo_move_to(cr, size / 2, m + size * 0.02);
  cairo_line_to(cr, size - m, size - m - size * 0.06);
  cairo_line_to(cr, m, size - m - size * 0.06);
  cairo_close_path(cr);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_width(cr, size * 0.08);
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
  // The fill keeps the path so that the stroke can follow the same outline and round its corners.
  // At 32 pixels the base corners lie 1.6 from the sides and the stroke reaches 1.28 beyond them,
  // so nothing is cut off.
  cairo_fill_preserve(cr);
  cairo_stroke(cr);
}

void stroke_cross(cairo_t* cr, double size) {
  const double a = size * 0.32, b = size * 0.68;
  cairo_move_to(cr, a, a);
  cairo_line_to(cr, b, b);
  cairo_move_to(cr, b, a);
  cairo_line_to(cr, a, b);
  cairo_set_line_width(cr, size * 0.1);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_stroke(cr);
}

// A bar from y0 to y1 and a dot at dot_y: "i" (dot above) or "!" (dot below).
void bar_and_dot(cairo_t* cr, double size, double y0, double y1, double dot_y, rgb c) {
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
  cairo_set_line_width(cr, size * 0.11);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, size / 2, y0 * size);
  cairo_line_to(cr, size / 2, y1 * size);
  cairo_stroke(cr);
  // The stroke above has cleared the path, so no line joins the bar to the dot.
  cairo_arc(cr, size / 2, dot_y * size, size * 0.07, 0, 2 * M_PI);
  cairo_fill(cr);
}

void question_mark(cairo_t* cr, double size) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, size * 0.1);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  const double r = size * 0.14;
  // Cairo's angles grow clockwise on screen: the hook starts at the left, passes over the top and
  // ends 54 degrees below the right-hand side. The next line runs from there to the centre, at
  // size 32 from about (18.6, 15.8) to (16, 18.6).
  cairo_arc(cr, size / 2, size * 0.38, r, M_PI, M_PI * 2.3);
  cairo_line_to(cr, size / 2, size * 0.58);
  cairo_stroke(cr);
  cairo_arc(cr, size / 2, size * 0.74, size * 0.065, 0, 2 * M_PI);
  cairo_fill(cr);
}

// A folder: the back with its tab, and the front sheet, slanted when the folder is open.
void folder(cairo_t* cr, double size, bool open) {
  constexpr rgb back{0.86, 0.66, 0.18}, front{0.98, 0.80, 0.32};
  const double l = size * 0.06, r = size * 0.94, top = size * 0.18, bottom = size * 0.84;
  cairo_set_source_rgb(cr, back.r, back.g, back.b);
  cairo_move_to(cr, l, top);
  cairo_line_to(cr, size * 0.40, top);
  cairo_line_to(cr, size * 0.48, top + size * 0.10);
  cairo_line_to(cr, r, top + size * 0.10);
  cairo_line_to(cr, r, bottom);
  cairo_line_to(cr, l, bottom);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, front.r, front.g, front.b);
  const double sheet = top + size * 0.22;
  if (open) {
    // The top edge spans 0.20 to 1.00 of the width and the bottom edge 0.06 to 0.88, which makes
    // the sheet lean right.
    cairo_move_to(cr, l + size * 0.14, sheet);
    cairo_line_to(cr, size, sheet);
    cairo_line_to(cr, r - size * 0.06, bottom);
    cairo_line_to(cr, l, bottom);
  } else {
    cairo_rectangle(cr, l, sheet, r - l, bottom - sheet);
  }
  cairo_close_path(cr);
  cairo_fill(cr);
}

HICON draw_icon(SHSTOCKICONID id, int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  const double s = size;
  constexpr rgb blue{0.0, 0.40, 0.80}, red{0.80, 0.13, 0.13}, amber{0.98, 0.75, 0.10};
  switch (id) {
    case SIID_ERROR:
      fill_circle(cr, s, red);
      stroke_cross(cr, s);
      break;
    case SIID_WARNING:
      fill_triangle(cr, s, amber);
      bar_and_dot(cr, s, 0.36, 0.62, 0.77, rgb{0.1, 0.1, 0.1});
      break;
    case SIID_HELP:
      fill_circle(cr, s, blue);
      question_mark(cr, s);
      break;
    case SIID_FOLDER:
    case SIID_FOLDEROPEN:
      folder(cr, s, id == SIID_FOLDEROPEN);
      break;
    // SIID_INFO is drawn here, and so would be an id that no case names.
    default:
      fill_circle(cr, s, blue);
      bar_and_dot(cr, s, 0.45, 0.74, 0.28, rgb{1, 1, 1});
      break;
  }
  cairo_destroy(cr);
  // Pending drawing must reach the surface's memory before the pixels are read directly.
  cairo_surface_flush(surface);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * size);
  // Cairo decides the row length in bytes, so rows are copied one at a time into the tightly
  // packed vector.
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  for (int y = 0; y < size; ++y)
    std::memcpy(&pixels[static_cast<std::size_t>(y) * size], data + y * stride,
                static_cast<std::size_t>(size) * 4);
  cairo_surface_destroy(surface);
  return tess::gfx::create_icon(size, size, pixels);
}

// The message boxes' icons, drawn once per kind at the icon size and kept.
HICON message_box_icon(UINT kind) noexcept {
  // The icon kind sits in bits 4 and up: 0x30 gives index 3, the warning icon. Index 0 means no
  // icon, so the first table entry is only a filler; 0x50 gives 5, past the end, and returns null.
  const auto index = std::size_t(kind >> 4);
  static constexpr SHSTOCKICONID ids[] = {SIID_INFO, SIID_ERROR, SIID_HELP, SIID_WARNING, SIID_INFO};
  if (index == 0 || index >= std::size(ids)) return nullptr;
  static std::mutex lock;
  static HICON made[std::size(ids)] = {};
  const std::lock_guard hold(lock);
  // A failed drawing leaves the slot null and is tried again on the next call. The lock is held
  // while drawing, so two threads cannot both make the same icon.
  if (made[index] == nullptr) made[index] = draw_icon(ids[index], GetSystemMetrics(SM_CXICON));
  return made[index];
}

// The variable exists for its initializer, which registers the icon maker during static
// initialization; the comma expression supplies the value.
[[maybe_unused]] const bool message_box_icons_set =
    (tess::winsys::set_message_box_icon_maker(&message_box_icon), true);

}  // namespace

HRESULT SHGetStockIconInfo(SHSTOCKICONID id, UINT flags, SHSTOCKICONINFO* info) noexcept {
  if (info == nullptr || info->cbSize != sizeof(SHSTOCKICONINFO)) return E_INVALIDARG;
  // Other ids must stop here, since draw_icon would give them the information icon.
  if (id != SIID_HELP && id != SIID_WARNING && id != SIID_INFO && id != SIID_ERROR && id != SIID_FOLDER &&
      id != SIID_FOLDEROPEN)
    return E_INVALIDARG;
  info->hIcon = nullptr;
  info->iSysImageIndex = -1;
  info->iIcon = id;
  info->szPath[0] = 0;
  if (flags & SHGSI_ICON) {
    const int size = GetSystemMetrics((flags & SHGSI_SMALLICON) ? SM_CXSMICON : SM_CXICON);
    if (size <= 0) return E_FAIL;
    info->hIcon = draw_icon(id, size);
    if (info->hIcon == nullptr) return E_OUTOFMEMORY;
  }
  return S_OK;
}
