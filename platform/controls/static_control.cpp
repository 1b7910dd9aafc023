#include "platform/controls/static_control.hpp"

#include "platform/controls/detail/classes.hpp"
#include "platform/controls/detail/common.hpp"
#include "platform/gfx/icon.hpp"
#include "platform/window/input.hpp"

namespace tess::controls {
namespace {

struct static_record {
  HFONT font = nullptr;
  HICON icon = nullptr;
};

DWORD style_of(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }

void paint(HWND hwnd, static_record& s, HDC dc) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  const DWORD style = style_of(hwnd), type = style & SS_TYPEMASK;
  auto colours = control_colours(hwnd, dc, WM_CTLCOLORSTATIC);
  const bool dark = colours.dark;
  switch (type) {
    case SS_BLACKRECT:
      fill(dc, rc, palette(colour::text, dark));
      return;
    case SS_GRAYRECT:
      fill(dc, rc, palette(colour::gray_text, dark));
      return;
    case SS_WHITERECT:
      fill(dc, rc, palette(colour::window, dark));
      return;
    case SS_BLACKFRAME:
      fill(dc, rc, colours.background);
      frame(dc, rc, palette(colour::text, dark));
      return;
    case SS_GRAYFRAME:
      fill(dc, rc, colours.background);
      frame(dc, rc, palette(colour::gray_text, dark));
      return;
    case SS_WHITEFRAME:
      fill(dc, rc, colours.background);
      frame(dc, rc, palette(colour::window, dark));
      return;
    default:
      break;
  }
  fill(dc, rc, colours.background);
  if (type == SS_ICON) {
    if (s.icon != nullptr) draw_icon(dc, s.icon, 0, 0);
    return;
  }
  SelectObject(dc, font_or_default(hwnd, s.font));
  UINT format = type == SS_CENTER ? DT_CENTER : type == SS_RIGHT ? DT_RIGHT : DT_LEFT;
  if (type == SS_LEFTNOWORDWRAP || type == SS_SIMPLE) {
    format |= DT_SINGLELINE;
  } else {
    format |= DT_WORDBREAK;
  }
  if (style & SS_CENTERIMAGE) format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
  if (style & SS_ENDELLIPSIS) format |= DT_END_ELLIPSIS;
  if (style & SS_NOPREFIX) {
    format |= DT_NOPREFIX;
  } else if (keyboard_cues_hidden(hwnd)) {
    format |= DT_HIDEPREFIX;
  }
  COLORREF text = IsWindowEnabled(hwnd) ? colours.text : palette(colour::gray_text, dark);
  draw_text(dc, window_text(hwnd), rc, format | DT_EXPANDTABS, text);
}

HICON set_icon(HWND hwnd, static_record& s, HICON icon) {
  HICON old = s.icon;
  s.icon = icon;
  if (cairo_surface_t* image = gfx::icon_surface(icon)) {
    // The control takes the icon's size.
    SetWindowPos(hwnd, nullptr, 0, 0, cairo_image_surface_get_width(image),
                 cairo_image_surface_get_height(image), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  InvalidateRect(hwnd, nullptr, TRUE);
  return old;
}

LRESULT static_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  if (msg == WM_NCCREATE) {
    attach_record<static_record>(hwnd);
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  if (msg == WM_NCDESTROY) {
    detach_record<static_record>(hwnd);
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  auto rec = record_of<static_record>(hwnd);
  if (!rec) return DefWindowProcW(hwnd, msg, wp, lp);
  static_record& s = *rec;
  if (msg == WM_GETFONT) return reinterpret_cast<LRESULT>(s.font);
  if (msg == WM_ERASEBKGND) return 1;  // the painter fills everything
  const bool icon_type = (style_of(hwnd) & SS_TYPEMASK) == SS_ICON;
  switch (msg) {
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_NCHITTEST:
      return (style_of(hwnd) & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    case WM_LBUTTONDOWN:
      if (style_of(hwnd) & SS_NOTIFY) notify_parent(hwnd, STN_CLICKED);
      return 0;
    case WM_SETFONT:
      s.font = reinterpret_cast<HFONT>(wp);
      if (LOWORD(lp)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_SETTEXT:
    case WM_ENABLE:
    case WM_UPDATEUISTATE: {
      LRESULT r = DefWindowProcW(hwnd, msg, wp, lp);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    case WM_PAINT: {
      paint_client(hwnd, [&](HDC dc) { paint(hwnd, s, dc); });
      return 0;
    }
    case STM_SETICON:
      return icon_type ? reinterpret_cast<LRESULT>(set_icon(hwnd, s, reinterpret_cast<HICON>(wp))) : 0;
    case STM_GETICON:
      return reinterpret_cast<LRESULT>(s.icon);
    case STM_SETIMAGE:
      if (wp != IMAGE_ICON || !icon_type) return 0;
      return reinterpret_cast<LRESULT>(set_icon(hwnd, s, reinterpret_cast<HICON>(lp)));
    case STM_GETIMAGE:
      return wp == IMAGE_ICON ? reinterpret_cast<LRESULT>(s.icon) : 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace

WNDPROC static_window_proc() { return static_proc; }

}  // namespace tess::controls
