/*
 * Draws the static control in its forms: filled rectangles, frames, icons and text. Messages go
 * through handler_for(), which picks a handler working on the window's static_record; paint() then
 * combines that record with the current style, text and enabled state. Icon messages all end in
 * set_icon(), which swaps the handle, resizes the control and requests a repaint.
 */
#include "platform/controls/static_control.hpp"

#include "platform/controls/detail/classes.hpp"
#include "platform/controls/detail/common.hpp"
#include "platform/controls/detail/control_proc.hpp"
#include "platform/gfx/icon.hpp"
#include "platform/window/input.hpp"

namespace tess::controls {
namespace {

// Per-window state. Both handles are only stored here, and nothing in this code destroys them; a
// replaced icon is handed back to the sender.
struct static_record {
  HFONT font = nullptr;
  HICON icon = nullptr;
};

DWORD style_of(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }

void paint(HWND hwnd, static_record& s, HDC dc) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  // The type is a number within the masked bits, not a set of flags, so it must be compared for
  // equality, whereas styles such as SS_NOTIFY are tested as single bits.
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
      // Frames fill their inside first, so the outline drawn afterwards stays visible.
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
  // Vertical centring works only on single-line text, so word breaking chosen above has to be
  // removed again.
  if (style & SS_CENTERIMAGE) format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
  if (style & SS_ENDELLIPSIS) format |= DT_END_ELLIPSIS;
  // SS_NOPREFIX shows ampersands literally. Otherwise they mark access keys, and the underline is
  // left out while keyboard cues are hidden.
  if (style & SS_NOPREFIX) {
    format |= DT_NOPREFIX;
  } else if (keyboard_cues_hidden(hwnd)) {
    format |= DT_HIDEPREFIX;
  }
  COLORREF text = IsWindowEnabled(hwnd) ? colours.text : palette(colour::gray_text, dark);
  draw_text(dc, window_text(hwnd), rc, format | DT_EXPANDTABS, text);
}

// Returns the previous icon, null if there was none. When the new handle yields no surface, as
// when the icon is being cleared, the control keeps its size but is still repainted.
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

using static_message = control_message<static_record>;

bool is_icon(HWND hwnd) { return (style_of(hwnd) & SS_TYPEMASK) == SS_ICON; }

LRESULT on_getdlgcode(const static_message&) { return DLGC_STATIC; }

LRESULT on_nchittest(const static_message& m) {
  // Without SS_NOTIFY the mouse falls through to the window beneath, so on_lbuttondown() normally
  // sees clicks only on controls that have the style.
  return (style_of(m.hwnd) & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
}

LRESULT on_lbuttondown(const static_message& m) {
  if (style_of(m.hwnd) & SS_NOTIFY) notify_parent(m.hwnd, STN_CLICKED);
  return 0;
}

LRESULT on_setfont(const static_message& m) {
  m.rec.font = reinterpret_cast<HFONT>(m.wp);
  // The low word of lParam is the sender's redraw flag; when it is zero the new font shows at the
  // next repaint.
  if (LOWORD(m.lp)) InvalidateRect(m.hwnd, nullptr, TRUE);
  return 0;
}

LRESULT on_paint(const static_message& m) {
  paint_client(m.hwnd, [&](HDC dc) { paint(m.hwnd, m.rec, dc); });
  return 0;
}

LRESULT on_seticon(const static_message& m) {
  // Other types refuse the icon, so they are neither resized nor given a handle that they would
  // not draw.
  if (!is_icon(m.hwnd)) return 0;
  return reinterpret_cast<LRESULT>(set_icon(m.hwnd, m.rec, reinterpret_cast<HICON>(m.wp)));
}

LRESULT on_geticon(const static_message& m) { return reinterpret_cast<LRESULT>(m.rec.icon); }

LRESULT on_setimage(const static_message& m) {
  // STM_SETIMAGE carries the image kind in wParam and the handle in lParam, while STM_SETICON has
  // the handle in wParam.
  if (m.wp != IMAGE_ICON || !is_icon(m.hwnd)) return 0;
  return reinterpret_cast<LRESULT>(set_icon(m.hwnd, m.rec, reinterpret_cast<HICON>(m.lp)));
}

LRESULT on_getimage(const static_message& m) {
  return m.wp == IMAGE_ICON ? reinterpret_cast<LRESULT>(m.rec.icon) : 0;
}

control_handler<static_record> handler_for(UINT msg) {
  switch (msg) {
    case WM_GETDLGCODE:
      return on_getdlgcode;
    case WM_NCHITTEST:
      return on_nchittest;
    case WM_LBUTTONDOWN:
      return on_lbuttondown;
    case WM_SETFONT:
      return on_setfont;
    case WM_SETTEXT:
    case WM_ENABLE:
    case WM_UPDATEUISTATE:
      // Text, enabled state and cue visibility all feed paint(), so a change to any of them needs
      // a repaint.
      return pass_and_invalidate<static_record>;
    case WM_PAINT:
      return on_paint;
    case STM_SETICON:
      return on_seticon;
    case STM_GETICON:
      return on_geticon;
    case STM_SETIMAGE:
      return on_setimage;
    case STM_GETIMAGE:
      return on_getimage;
    default:
      return nullptr;
  }
}

}  // namespace

WNDPROC static_window_proc() { return control_proc<static_record, handler_for>; }

}  // namespace tess::controls
