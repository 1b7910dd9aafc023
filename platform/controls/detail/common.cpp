/*
 * Shared helpers for the controls: telling the parent, choosing colours and fonts, measuring text,
 * scaling to the window's DPI and drawing. Most drawing ends in fill, which paints one solid
 * rectangle; frames, circles and glyphs are built from rows or columns of such rectangles. A
 * control's paint code typically gets its colours from palette or control_colours, its font from
 * font_or_default, then draws. The only state kept between calls is the font cache.
 */
#include "platform/controls/detail/common.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "platform/base/display_units.hpp"
#include "platform/base/utf.hpp"
#include "platform/gfx/icon.hpp"
#include "platform/window/monitors.hpp"
#include "platform/window/scrollbar.hpp"

namespace tess::controls {

// Sent, not posted: the parent's handler has run when this returns, and it may have changed or
// even destroyed the control. Control id 5 with code 1 arrives as wParam 0x00010005.
void notify_parent(HWND hwnd, WORD code) {
  HWND parent = GetParent(hwnd);
  if (parent == nullptr) return;
  SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), code), reinterpret_cast<LPARAM>(hwnd));
}

COLORREF palette(colour c, bool dark) {
  struct pair {
    COLORREF light, dark;
  };
  // Indexed by the numeric value of colour without a range check, so the rows must stay in the
  // order of its enumerators.
  static constexpr pair table[] = {
      {RGB(0xF0, 0xF0, 0xF0), RGB(0x20, 0x20, 0x20)},  // face
      {RGB(0xFF, 0xFF, 0xFF), RGB(0x19, 0x19, 0x19)},  // window
      {RGB(0x00, 0x00, 0x00), RGB(0xFF, 0xFF, 0xFF)},  // text
      {RGB(0x6D, 0x6D, 0x6D), RGB(0x8A, 0x8A, 0x8A)},  // gray_text
      {RGB(0x7A, 0x7A, 0x7A), RGB(0x9B, 0x9B, 0x9B)},  // border
      {RGB(0xE1, 0xE1, 0xE1), RGB(0x33, 0x33, 0x33)},  // button_face
      {RGB(0xCC, 0xE4, 0xF7), RGB(0x45, 0x45, 0x45)},  // button_pressed
      {RGB(0xAD, 0xAD, 0xAD), RGB(0x6E, 0x6E, 0x6E)},  // button_border
      {RGB(0x00, 0x78, 0xD7), RGB(0x4C, 0xC2, 0xFF)},  // accent
      {RGB(0x00, 0x78, 0xD7), RGB(0x00, 0x5A, 0x9E)},  // selection
      {RGB(0xFF, 0xFF, 0xFF), RGB(0xFF, 0xFF, 0xFF)},  // selection_text
      {RGB(0x33, 0x33, 0x33), RGB(0xFF, 0xFF, 0xFF)},  // check_mark
      {RGB(0x00, 0x78, 0xD7), RGB(0x4C, 0xC2, 0xFF)},  // focus_border
  };
  const auto& p = table[static_cast<int>(c)];
  return dark ? p.dark : p.light;
}

// Starts from the palette and lets the parent override it by answering the WM_CTLCOLOR message;
// without a parent the palette colours stand.
paint_colours control_colours(HWND hwnd, HDC dc, UINT message) {
  const bool dark = window_dark(hwnd);
  const bool editlike = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
  paint_colours c{palette(editlike ? colour::window : colour::face, dark), palette(colour::text, dark), dark};
  HWND parent = GetParent(hwnd);
  if (parent == nullptr) return c;
  // Set before asking, so that a parent which leaves the text colour alone hands back the default
  // when it is read below.
  SetTextColor(dc, c.text);
  auto brush = reinterpret_cast<HBRUSH>(
      SendMessageW(parent, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)));
  // A null or stock system brush counts as no choice, which keeps the dark palette when the parent
  // merely passes on the default answer. Any text colour it set is then ignored too.
  const bool standard =
      brush == nullptr || brush == GetSysColorBrush(COLOR_BTNFACE) || brush == GetSysColorBrush(COLOR_WINDOW);
  if (standard) return c;
  if (auto* obj = find_gdi_object(brush); obj && obj->kind() == gdi_kind::brush)
    c.background = static_cast<HBRUSH__*>(obj)->color;
  // SetTextColor returns the previous colour, so this call reads the parent's choice and the next
  // one puts it back.
  c.text = SetTextColor(dc, c.text);  // what the parent chose
  SetTextColor(dc, c.text);
  return c;
}

// The default fonts are cached per DPI and shared between windows, so callers must not delete the
// result. The lock also covers creation, so two threads cannot make two fonts for one DPI; a
// failed creation stays null and is tried again next time.
HFONT font_or_default(HWND hwnd, HFONT font) {
  if (font != nullptr) return font;
  static std::mutex mtx;
  static std::map<UINT, HFONT> fonts;
  UINT dpi = GetDpiForWindow(hwnd);
  std::lock_guard lk(mtx);
  auto& f = fonts[dpi];
  if (f == nullptr) {
    LOGFONTW lf;
    // Eight points in pixels, rounded: at 96 dpi (768 + 36) / 72 gives 11. The minus sign asks for
    // character height rather than cell height.
    lf.lfHeight = -static_cast<LONG>((8 * dpi + 36) / 72);
    lf.lfWeight = FW_NORMAL;
    std::u16string_view face = u"MS Shell Dlg";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    f = CreateFontIndirectW(&lf);
  }
  return f;
}

// Pair each call with release_measure_dc. This is a screen DC, so measuring works outside
// painting.
HDC measure_dc(HWND hwnd, HFONT font) {
  HDC dc = GetDC(nullptr);
  SelectObject(dc, font_or_default(hwnd, font));
  return dc;
}

void release_measure_dc(HWND, HDC dc) { ReleaseDC(nullptr, dc); }

int text_width(HDC dc, std::u16string_view text) {
  if (text.empty()) return 0;
  SIZE size{};
  GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
  return size.cx;
}

int line_height(HDC dc) {
  TEXTMETRICW tm;
  GetTextMetricsW(dc, &tm);
  // At least 1, so that callers can divide by the result.
  return std::max<int>(1, tm.tmHeight);
}

std::u16string window_text(HWND hwnd) {
  int n = GetWindowTextLengthW(hwnd);
  std::u16string s(static_cast<std::size_t>(n) + 1, u'\0');
  int got = GetWindowTextW(hwnd, s.data(), n + 1);
  // Trims the terminator's slot, and more if the text became shorter between the two calls.
  s.resize(static_cast<std::size_t>(std::max(got, 0)));
  return s;
}

// Adding half the divisor rounds to nearest: with a default_dpi of 96, 3 at 144 dpi becomes (432 +
// 48) / 96 = 5.
int scale(HWND hwnd, int value) {
  return static_cast<int>((static_cast<long long>(value) * GetDpiForWindow(hwnd) + default_dpi / 2) /
                          default_dpi);
}

bool keyboard_cues_hidden(HWND hwnd) { return SendMessageW(hwnd, WM_QUERYUISTATE, 0, 0) & UISF_HIDEACCEL; }
bool focus_cues_hidden(HWND hwnd) { return SendMessageW(hwnd, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS; }

void fill(HDC dc, RECT r, COLORREF c) {
  // Empty and inverted rectangles draw nothing; frame relies on this when a box is too small to
  // have sides.
  if (r.right <= r.left || r.bottom <= r.top) return;
  HBRUSH brush = CreateSolidBrush(c);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

void frame(HDC dc, RECT r, COLORREF c, int width) {
  fill(dc, RECT{r.left, r.top, r.right, r.top + width}, c);
  fill(dc, RECT{r.left, r.bottom - width, r.right, r.bottom}, c);
  // The sides leave out the top and bottom strips, so no corner is painted twice.
  fill(dc, RECT{r.left, r.top + width, r.left + width, r.bottom - width}, c);
  fill(dc, RECT{r.right - width, r.top + width, r.right, r.bottom - width}, c);
}

void dotted_frame(HDC dc, RECT r, COLORREF c) {
  for (LONG x = r.left; x < r.right; x += 2) {
    fill(dc, RECT{x, r.top, x + 1, r.top + 1}, c);
    fill(dc, RECT{x, r.bottom - 1, x + 1, r.bottom}, c);
  }
  for (LONG y = r.top; y < r.bottom; y += 2) {
    fill(dc, RECT{r.left, y, r.left + 1, y + 1}, c);
    fill(dc, RECT{r.right - 1, y, r.right, y + 1}, c);
  }
}

void fill_circle(HDC dc, RECT box, COLORREF c) {
  double rx = (box.right - box.left) / 2.0, ry = (box.bottom - box.top) / 2.0;
  double cx = box.left + rx, cy = box.top + ry;
  for (LONG y = box.top; y < box.bottom; ++y) {
    // Each row is sampled at its pixel centre. In a 12 by 12 box at the origin, row 0 has dy of
    // about -0.92 and half of about 2.4, so it fills columns 4 to 7.
    double dy = (y + 0.5 - cy) / ry;
    if (dy * dy >= 1) continue;
    double half = rx * std::sqrt(1 - dy * dy);
    fill(dc,
         RECT{static_cast<LONG>(std::lround(cx - half)), y, static_cast<LONG>(std::lround(cx + half)), y + 1},
         c);
  }
}

// Heights derive from the width, so the box should be square. For 13 pixels at the origin, the
// stroke runs from (2, 6) down to (5, 9) and up to (10, 3).
void check_glyph(HDC dc, RECT box, COLORREF c) {
  int w = box.right - box.left;
  int t = std::max(1, w / 7);  // stroke
  // Short leg down to the bottom point, then the long leg up to the right.
  int x0 = box.left + w / 5, y0 = box.top + w / 2;
  int xb = box.left + w * 2 / 5, yb = box.top + w * 7 / 10;
  int x1 = box.left + w * 4 / 5;
  for (int x = x0; x < xb; ++x) {
    int y = y0 + (x - x0) * (yb - y0) / std::max(1, xb - x0);
    fill(dc, RECT{x, y - t, x + 1, y + t}, c);
  }
  for (int x = xb; x <= x1; ++x) {
    // This loop includes x1, so in a box one pixel wide x1 equals xb and only the max prevents a
    // division by zero.
    int y = yb - (x - xb) * (yb - (box.top + w / 4)) / std::max(1, x1 - xb);
    fill(dc, RECT{x, y - t, x + 1, y + t}, c);
  }
}

// Two arms, each two pixels wide, move inwards by one pixel per row until they coincide. A 16 by
// 16 box gives half 4: row 0 covers columns 4-5 and 10-11, row 3 only 7-8.
void chevron_down(HDC dc, RECT box, COLORREF c) {
  int w = box.right - box.left, h = box.bottom - box.top;
  int half = std::max(3, std::min(w, h) / 4);
  int cx = box.left + w / 2, top = box.top + (h - half) / 2;
  for (int i = 0; i < half; ++i) {
    int y = top + i;
    fill(dc, RECT{cx - half + i, y, cx - half + i + 2, y + 1}, c);
    fill(dc, RECT{cx + half - i - 2, y, cx + half - i, y + 1}, c);
  }
}

void shield_glyph(HDC dc, RECT box) {
  int w = box.right - box.left, h = box.bottom - box.top;
  for (int y = 0; y < h; ++y) {
    // Straight sides for the upper half, then narrowing to a point.
    int half = y < h / 2 ? w / 2 : (w / 2) * (h - y) / std::max(1, h - h / 2);
    int cx = box.left + w / 2;
    fill(dc, RECT{cx - half, box.top + y, cx, box.top + y + 1}, RGB(0x1E, 0x64, 0xC8));
    fill(dc, RECT{cx, box.top + y, cx + half, box.top + y + 1}, RGB(0xF5, 0xC2, 0x11));
  }
}

void draw_icon(HDC dc, HICON icon, int x, int y) {
  cairo_surface_t* image = gfx::icon_surface(icon);
  if (image == nullptr || dc == nullptr || dc->cr == nullptr) return;
  // Save and restore keep the icon from remaining the DC's cairo source for later drawing.
  cairo_save(dc->cr);
  cairo_set_source_surface(dc->cr, image, x, y);
  cairo_paint(dc->cr);
  cairo_restore(dc->cr);
}

// The rectangle is a copy, so with DT_CALCRECT the caller gets only the returned height. The text
// colour and transparent mode stay set on the DC.
int draw_text(HDC dc, std::u16string_view text, RECT r, UINT format, COLORREF c) {
  SetTextColor(dc, c);
  SetBkMode(dc, TRANSPARENT);
  return DrawTextW(dc, text.data(), static_cast<int>(text.size()), &r, format);
}

void paint_nonclient(HWND hwnd, COLORREF border, COLORREF fill_colour) {
  DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  DWORD ex = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
  if ((style & WS_BORDER) || (ex & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE))) {
    HDC dc = GetWindowDC(hwnd);
    if (dc != nullptr) {
      RECT wr{}, cr{};
      GetWindowRect(hwnd, &wr);
      GetClientRect(hwnd, &cr);
      // Client corners go to screen coordinates first; subtracting the window's origin then gives
      // the coordinates a window DC uses.
      MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&cr), 2);
      RECT all{0, 0, wr.right - wr.left, wr.bottom - wr.top};
      RECT inner{cr.left - wr.left, cr.top - wr.top, cr.right - wr.left, cr.bottom - wr.top};
      // Everything between the window edge and the client area (and the bars) is frame.
      fill(dc, RECT{all.left, all.top, all.right, inner.top}, fill_colour);
      fill(dc, RECT{all.left, inner.bottom, all.right, all.bottom}, fill_colour);
      fill(dc, RECT{all.left, inner.top, inner.left, inner.bottom}, fill_colour);
      fill(dc, RECT{inner.right, inner.top, all.right, inner.bottom}, fill_colour);
      // Drawn after the strips, which would otherwise cover it.
      frame(dc, all, border);
      ReleaseDC(hwnd, dc);
    }
  }
  // Last, because the strips also cover the area of the bars; it runs for windows without a border
  // too.
  winsys::paint_scroll_bars(hwnd);
}

// Folds case for ASCII letters only; other characters compare by code unit. If one text begins the
// other, the shorter sorts first: "Ab" before "abc".
int compare_no_case(std::u16string_view a, std::u16string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    char16_t x = ascii_lower(a[i]), y = ascii_lower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// An empty prefix matches any text.
bool starts_with_no_case(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && compare_no_case(text.substr(0, prefix.size()), prefix) == 0;
}

}  // namespace tess::controls
