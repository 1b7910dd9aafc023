/*
 * Opens theme handles, answers colour and size queries from the built-in tables, and paints
 * control parts with cairo. OpenThemeData picks a class table and fixes the light or dark choice
 * and the DPI in the handle; the other calls first check that handle against the set of live ones.
 * DrawThemeBackground wraps the target rectangle in a part_painter, which chooses a shape by class
 * and part and asks the table for each colour. SetWindowTheme stores a name as a window property,
 * which later OpenThemeData calls read to decide on dark colours. One mutex guards both the live
 * handles and the stored names.
 */
#include "platform/comctl/theme.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>

#include "platform/base/display_units.hpp"
#include "platform/comctl/dark_mode.hpp"
#include "platform/comctl/detail/theme_tables.hpp"
#include "platform/window/appearance.hpp"
#include "platform/window/device_caps.hpp"
#include "platform/window/monitors.hpp"
#include "platform/window/windows.hpp"

using tess::comctl::detail::theme_class;

// What a handle points at. The dark flag and DPI are taken once at opening, so after a theme or
// DPI change the caller must close the handle and open a new one to see it.
struct HTHEME__ {
  const theme_class* cls;
  bool dark;
  UINT dpi;
};

namespace {

constexpr const char16_t* theme_name_property = u"tess.theme.name";

std::mutex themes_mutex;
// Lets a closed or foreign handle be answered with E_HANDLE without reading the memory it points
// at.
std::unordered_set<HTHEME> live_themes;
// Theme names live for the process; windows point at them through a property.
std::set<std::u16string, std::less<>> interned_names;

// The lock is held only for the lookup, so a caller must not close a handle while another thread
// is still using it.
bool live(HTHEME theme) {
  std::lock_guard lock(themes_mutex);
  return theme != nullptr && live_themes.count(theme) != 0;
}

bool starts_with_dark_mode(std::u16string_view name) { return name.starts_with(u"DarkMode_"); }

// A "DarkMode_" prefix wins regardless of the application setting. ItemsView, as theme name or
// class, follows the application, and anything else is light.
bool is_dark_for(std::u16string_view window_theme, std::u16string_view cls) {
  if (starts_with_dark_mode(window_theme)) return true;
  if (window_theme == u"ItemsView" || cls == u"ItemsView") return tess::app_uses_dark_mode();
  return false;
}

// Restores clip, colour and line settings on every way out, so painting a part leaves the caller's
// DC state as it was.
struct surface_scope {
  cairo_t* cr;
  explicit surface_scope(cairo_t* c) : cr(c) { cairo_save(cr); }
  ~surface_scope() { cairo_restore(cr); }
};

void set_color(cairo_t* cr, DWORD c) {
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

void rounded(cairo_t* cr, double x, double y, double w, double h, double r) {
  // A radius over half the shorter side would make the corner arcs overlap: in a box 6 wide and 20
  // high, a radius of 4 becomes 3.
  r = std::min({r, w / 2, h / 2});
  // Without a new sub-path, cairo would draw a line from the current point to the first arc. The
  // four arcs then run clockwise from the top right corner, and cairo joins them with the straight
  // edges.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Draws one part: the colours come from the table, the shapes are ours.
struct part_painter {
  cairo_t* cr;
  const HTHEME__& theme;
  int part, state;
  double scale;
  double x, y, w, h;

  // Empty when the table has no such colour, in which case the painters leave out that fill,
  // border or glyph. The accent is read at each call, so a new accent shows at the next paint even
  // through an old handle.
  std::optional<DWORD> color(int property) const {
    return tess::comctl::detail::theme_color_of(*theme.cls, theme.dark, part, state, property,
                                                tess::current_system_appearance().accent);
  }
  // Whole pixels, never thinner than one: a scale of 1.25 gives 1 and 1.5 gives 2.
  double line() const { return std::max(1.0, std::round(scale)); }

  // Fills a rounded box and draws its border inside the rectangle.
  void box(double bx, double by, double bw, double bh, double radius) const {
    const double t = line();
    if (auto fill = color(TMT_FILLCOLOR)) {
      rounded(cr, bx, by, bw, bh, radius);
      set_color(cr, *fill);
      cairo_fill(cr);
    }
    if (auto border = color(TMT_BORDERCOLOR)) {
      // A stroke is centred on its path, so the path moves in by half the line width to keep the
      // border inside the box. With t = 1 and bx = 0 the path lies at 0.5 and the line covers 0 to
      // 1.
      rounded(cr, bx + t / 2, by + t / 2, bw - t, bh - t, std::max(0.0, radius - t / 2));
      set_color(cr, *border);
      cairo_set_line_width(cr, t);
      cairo_stroke(cr);
    }
  }

  void check_box() const {
    // The box is at most 13 units, shrinks with a small rectangle and sits centred on whole
    // pixels. At scale 1 in a 20 by 16 rectangle the side is 13 and the offsets are floor(3.5) = 3
    // and floor(1.5) = 1.
    const double side = std::min({w, h, 13 * scale});
    const double bx = x + std::floor((w - side) / 2), by = y + std::floor((h - side) / 2);
    box(bx, by, side, side, 2 * scale);
    auto glyph = color(TMT_GLYPHCOLOR);
    // This relies on the numeric order of the states: 1 to 4 are unchecked and stop here, 5 to 8
    // get a tick, and 9 to 12 get a dash.
    if (!glyph || state < CBS_CHECKEDNORMAL) return;
    set_color(cr, *glyph);
    cairo_set_line_width(cr, 1.6 * scale);
    if (state >= CBS_MIXEDNORMAL) {
      cairo_move_to(cr, bx + side * 0.25, by + side / 2);
      cairo_line_to(cr, bx + side * 0.75, by + side / 2);
    } else {
      cairo_move_to(cr, bx + side * 0.22, by + side * 0.52);
      cairo_line_to(cr, bx + side * 0.42, by + side * 0.72);
      cairo_line_to(cr, bx + side * 0.78, by + side * 0.30);
    }
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
  }

  void radio() const {
    const double side = std::min({w, h, 13 * scale});
    const double cx = x + w / 2, cy = y + h / 2, r = side / 2;
    if (auto fill = color(TMT_FILLCOLOR)) {
      cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
      set_color(cr, *fill);
      cairo_fill(cr);
    }
    if (auto border = color(TMT_BORDERCOLOR)) {
      cairo_arc(cr, cx, cy, r - line() / 2, 0, 2 * M_PI);
      set_color(cr, *border);
      cairo_set_line_width(cr, line());
      cairo_stroke(cr);
    }
    auto glyph = color(TMT_GLYPHCOLOR);
    if (glyph && state >= RBS_CHECKEDNORMAL) {
      cairo_arc(cr, cx, cy, r * 0.4, 0, 2 * M_PI);
      set_color(cr, *glyph);
      cairo_fill(cr);
    }
  }

  void arrow() const {
    if (auto fill = color(TMT_FILLCOLOR)) {
      cairo_rectangle(cr, x, y, w, h);
      set_color(cr, *fill);
      cairo_fill(cr);
    }
    auto glyph = color(TMT_GLYPHCOLOR);
    if (!glyph) return;
    // States come in groups of four per direction, so ABS_DOWNHOT (6) gives (6 - 1) / 4 = 1, down.
    // State 0 draws an up arrow, and values past the last group are clamped to right.
    const int direction = state > 0 ? (state - 1) / 4 : 0;  // up, down, left, right
    const double cx = x + w / 2, cy = y + h / 2, a = std::min(w, h) * 0.22;
    // Three x, y corner pairs per direction, measured from the centre in units of a.
    static constexpr double shapes[4][6] = {{-1, 0.5, 1, 0.5, 0, -0.5},
                                            {-1, -0.5, 1, -0.5, 0, 0.5},
                                            {0.5, -1, 0.5, 1, -0.5, 0},
                                            {-0.5, -1, -0.5, 1, 0.5, 0}};
    const auto& s = shapes[std::clamp(direction, 0, 3)];
    cairo_move_to(cr, cx + s[0] * a, cy + s[1] * a);
    cairo_line_to(cr, cx + s[2] * a, cy + s[3] * a);
    cairo_line_to(cr, cx + s[4] * a, cy + s[5] * a);
    cairo_close_path(cr);
    set_color(cr, *glyph);
    cairo_fill(cr);
  }

  void size_box() const {
    auto glyph = color(TMT_GLYPHCOLOR);
    if (!glyph) return;
    set_color(cr, *glyph);
    const double d = std::max(1.0, std::round(2 * scale)), step = d * 2;
    for (int row = 0; row < 3; ++row)
      for (int col = 2 - row; col < 3; ++col) {
        cairo_rectangle(cr, x + w - (3 - col) * step, y + h - (3 - row) * step, d, d);
      }
    cairo_fill(cr);
  }

  void header_item() const {
    if (auto fill = color(TMT_FILLCOLOR)) {
      cairo_rectangle(cr, x, y, w, h);
      set_color(cr, *fill);
      cairo_fill(cr);
    }
    if (auto border = color(TMT_BORDERCOLOR)) {
      const double t = line();
      // A divider on the right edge over the middle 60 percent of the height, then a full-width
      // line along the bottom.
      cairo_rectangle(cr, x + w - t, y + h * 0.2, t, h * 0.6);
      cairo_rectangle(cr, x, y + h - t, w, t);
      set_color(cr, *border);
      cairo_fill(cr);
    }
  }

  void paint() const {
    // The comparisons are case-sensitive and use the spelling in the class table, not the one the
    // caller passed to OpenThemeData. Parts without a shape of their own fall through to a plain
    // fill.
    const std::u16string_view cls = theme.cls->name;
    if (cls == u"BUTTON" && part == BP_CHECKBOX) return check_box();
    if (cls == u"BUTTON" && part == BP_RADIOBUTTON) return radio();
    if (cls == u"BUTTON" && (part == BP_PUSHBUTTON || part == BP_GROUPBOX)) return box(x, y, w, h, 4 * scale);
    if (cls == u"ScrollBar" && part == SBP_ARROWBTN) return arrow();
    if (cls == u"ScrollBar" && part == SBP_SIZEBOX) return size_box();
    if (cls == u"ScrollBar" && (part == SBP_THUMBBTNHORZ || part == SBP_THUMBBTNVERT)) {
      // The thumb is narrowed only across its scrolling direction. At scale 1 a vertical thumb 17
      // wide starts 3 pixels in and is 11 wide, while its length stays unchanged.
      const double inset = std::round(3 * scale);
      const bool horizontal = part == SBP_THUMBBTNHORZ;
      const double ix = horizontal ? 0 : inset, iy = horizontal ? inset : 0;
      return box(x + ix, y + iy, w - 2 * ix, h - 2 * iy, 3 * scale);
    }
    if (cls == u"Header" && part == HP_HEADERITEM) return header_item();
    if (cls == u"EDIT" || cls == u"Tooltip" || cls == u"Progress") return box(x, y, w, h, 0);
    if (auto fill = color(TMT_FILLCOLOR)) {
      cairo_rectangle(cr, x, y, w, h);
      set_color(cr, *fill);
      cairo_fill(cr);
    }
  }
};

}  // namespace

HTHEME OpenThemeData(HWND hwnd, LPCWSTR classList) noexcept {
  if (classList == nullptr) {
    SetLastError(static_cast<DWORD>(E_POINTER));
    return nullptr;
  }
  const std::u16string_view window_theme = tess::window_theme_name(hwnd);
  std::u16string_view rest = classList;
  while (true) {
    const auto end = rest.find(u';');
    // For the last name, end is npos and substr takes everything that remains. With "Foo;Button",
    // "Foo" is tried first, and "Button" only if "Foo" has no table.
    const std::u16string_view name = rest.substr(0, end);
    if (const theme_class* cls = tess::comctl::detail::find_theme_class(name)) {
      const UINT dpi =
          hwnd != nullptr && GetDpiForWindow(hwnd) != 0 ? GetDpiForWindow(hwnd) : GetDpiForSystem();
      try {
        // The unique_ptr keeps ownership until the handle is registered, so an exception from the
        // insert frees it.
        auto theme = std::make_unique<HTHEME__>(HTHEME__{cls, is_dark_for(window_theme, cls->name), dpi});
        std::lock_guard lock(themes_mutex);
        live_themes.insert(theme.get());
        return theme.release();
      } catch (...) {
        SetLastError(static_cast<DWORD>(E_OUTOFMEMORY));
        return nullptr;
      }
    }
    if (end == std::u16string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  SetLastError(static_cast<DWORD>(E_PROP_ID_UNSUPPORTED));
  return nullptr;
}

HRESULT CloseThemeData(HTHEME theme) noexcept {
  {
    std::lock_guard lock(themes_mutex);
    // Erasing under the lock decides who may delete: a second close of the same handle finds
    // nothing and gets E_HANDLE.
    if (theme == nullptr || live_themes.erase(theme) == 0) return E_HANDLE;
  }
  delete theme;
  return S_OK;
}

HRESULT GetThemeColor(HTHEME theme, int part, int state, int property, COLORREF* color) noexcept {
  if (!live(theme)) return E_HANDLE;
  if (color == nullptr) return E_POINTER;
  auto value = tess::comctl::detail::theme_color_of(*theme->cls, theme->dark, part, state, property,
                                                    tess::current_system_appearance().accent);
  if (!value) return E_PROP_ID_UNSUPPORTED;
  *color = *value;
  return S_OK;
}

HRESULT GetThemePartSize(HTHEME theme, HDC dc, int part, int, LPCRECT, THEMESIZE, SIZE* out) noexcept {
  if (!live(theme)) return E_HANDLE;
  if (out == nullptr) return E_POINTER;
  auto size = tess::comctl::detail::theme_size_of(*theme->cls, part);
  if (!size) return E_PROP_ID_UNSUPPORTED;
  const int dpi = dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSX) : static_cast<int>(theme->dpi);
  // Scales from default_dpi and rounds to the nearest pixel: a size of 13 at one and a half times
  // the default gives 19.5, stored as 20.
  out->cx = static_cast<LONG>(std::lround(size->cx * dpi / double(tess::default_dpi)));
  out->cy = static_cast<LONG>(std::lround(size->cy * dpi / double(tess::default_dpi)));
  return S_OK;
}

HRESULT DrawThemeBackground(HTHEME theme, HDC dc, int part, int state, LPCRECT rect, LPCRECT clip) noexcept {
  if (!live(theme)) return E_HANDLE;
  if (dc == nullptr || dc->cr == nullptr || rect == nullptr) return E_INVALIDARG;
  surface_scope scope(dc->cr);
  if (clip != nullptr) {
    cairo_rectangle(dc->cr, clip->left, clip->top, clip->right - clip->left, clip->bottom - clip->top);
    cairo_clip(dc->cr);
  }
  const part_painter painter{dc->cr,
                             *theme,
                             part,
                             state,
                             GetDeviceCaps(dc, LOGPIXELSX) / double(tess::default_dpi),
                             double(rect->left),
                             double(rect->top),
                             double(rect->right - rect->left),
                             double(rect->bottom - rect->top)};
  // An empty or inverted rectangle draws nothing and still counts as success.
  if (painter.w > 0 && painter.h > 0) painter.paint();
  return S_OK;
}

HRESULT SetWindowTheme(HWND hwnd, LPCWSTR subAppName, LPCWSTR) noexcept {
  if (!IsWindow(hwnd)) return E_HANDLE;
  if (subAppName == nullptr) {
    RemovePropW(hwnd, theme_name_property);
  } else {
    const char16_t* stored = nullptr;
    try {
      std::lock_guard lock(themes_mutex);
      // Set nodes do not move when others are added, so the pointer stays valid for the property.
      // Setting the same name again reuses the stored copy.
      stored = interned_names.emplace(subAppName).first->c_str();
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    if (!SetPropW(hwnd, theme_name_property, const_cast<char16_t*>(stored))) return E_FAIL;
  }
  // Sent after the property has changed, so the handler sees the new name, and after the mutex is
  // released, because a handler that opens a theme locks it again.
  SendMessageW(hwnd, WM_THEMECHANGED, 0, 0);
  return S_OK;
}

// The view points into the interned names, so it stays readable even after the window gets another
// theme name or is destroyed.
std::u16string_view tess::window_theme_name(HWND hwnd) noexcept {
  if (hwnd == nullptr) return {};
  const auto* name = static_cast<const char16_t*>(GetPropW(hwnd, theme_name_property));
  return name != nullptr ? std::u16string_view(name) : std::u16string_view();
}

// No class is passed, so only the window's theme name counts here; an ItemsView class is
// recognised only by OpenThemeData.
bool tess::window_theme_is_dark(HWND hwnd) noexcept { return is_dark_for(window_theme_name(hwnd), {}); }
