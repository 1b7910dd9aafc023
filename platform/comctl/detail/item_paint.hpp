// What the item controls (tree view, list view, header) paint with: the window and text
// colours of the light and dark look, the selection colours, and small GDI fills.
#pragma once

#include "platform/comctl/theme.hpp"
#include "platform/gdi/dc.hpp"
#include "platform/window/monitors.hpp"

namespace tess::comctl::detail {

// Colours of item controls; `set` values of CLR_INVALID mean "the look's own".
struct item_colours {
  COLORREF background;
  COLORREF text;
  COLORREF selection;  // the selected item's fill while the control has the focus
  COLORREF selection_text;
  COLORREF inactive_selection;  // the fill without the focus (the show-selection-always styles)
  COLORREF lines;               // tree lines, button frames, grid
};

inline item_colours item_colours_for(HWND hwnd, COLORREF set_background, COLORREF set_text) {
  const bool dark = window_theme_is_dark(hwnd);
  item_colours c{};
  c.background = set_background != CLR_INVALID ? set_background : dark ? RGB(32, 32, 32) : RGB(255, 255, 255);
  c.text = set_text != CLR_INVALID ? set_text : dark ? RGB(255, 255, 255) : RGB(0, 0, 0);
  c.selection = dark ? RGB(0, 95, 184) : RGB(0, 120, 215);
  c.selection_text = RGB(255, 255, 255);
  c.inactive_selection = dark ? RGB(77, 77, 77) : RGB(217, 217, 217);
  c.lines = dark ? RGB(128, 128, 128) : RGB(160, 160, 160);
  return c;
}

inline void fill_rect(HDC dc, const RECT& r, COLORREF c) {
  HBRUSH brush = CreateSolidBrush(c);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

inline void frame_rect(HDC dc, const RECT& r, COLORREF c) {
  fill_rect(dc, RECT{r.left, r.top, r.right, r.top + 1}, c);
  fill_rect(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, c);
  fill_rect(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, c);
  fill_rect(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, c);
}

// A length at 96 DPI for the window's DPI.
inline int scaled(HWND hwnd, int dips) {
  return static_cast<int>((static_cast<long long>(dips) * GetDpiForWindow(hwnd) + 48) / 96);
}

}  // namespace tess::comctl::detail
