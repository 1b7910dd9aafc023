#include "platform/controls/button.hpp"

#include <algorithm>

#include "platform/base/hresult.hpp"
#include "platform/controls/detail/classes.hpp"
#include "platform/controls/detail/common.hpp"
#include "platform/window/input.hpp"

namespace tess::controls {
namespace {

struct button {
  WPARAM check = BST_UNCHECKED;
  bool pushed = false;
  bool focused = false;
  bool tracking = false;  // mouse pressed on the button
  bool space_down = false;
  bool shield = false;
  HFONT font = nullptr;
};

DWORD style_of(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }
DWORD type_of(HWND hwnd) { return style_of(hwnd) & BS_TYPEMASK; }
bool is_push(DWORD type) { return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON; }
bool is_radio(DWORD type) { return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON; }
bool is_check(DWORD type) {
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
}

void set_check(HWND hwnd, button& b, WPARAM check) {
  DWORD type = type_of(hwnd);
  if (!is_radio(type) && !is_check(type)) return;
  WPARAM max = (type == BS_3STATE || type == BS_AUTO3STATE) ? BST_INDETERMINATE : BST_CHECKED;
  check = std::min(check, max);
  if (is_radio(type)) {
    // A checked radio button is a tab stop; the others of its group are not.
    DWORD style = style_of(hwnd);
    SetWindowLongPtrW(hwnd, GWL_STYLE, check ? (style | WS_TABSTOP) : (style & ~WS_TABSTOP));
  }
  if (b.check != check) {
    b.check = check;
    InvalidateRect(hwnd, nullptr, FALSE);
  }
}

// The automatic state change of a click, then BN_CLICKED. The window may be gone afterwards.
void click(HWND hwnd, button& b) {
  DWORD type = type_of(hwnd);
  if (type == BS_AUTOCHECKBOX) set_check(hwnd, b, b.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
  if (type == BS_AUTO3STATE) set_check(hwnd, b, (b.check + 1) % 3);
  if (type == BS_AUTORADIOBUTTON) {
    HWND parent = GetParent(hwnd);
    if (parent != nullptr) {
      // Uncheck the other automatic radio buttons of the group.
      HWND start = hwnd;
      for (HWND h = GetNextDlgGroupItem(parent, start, FALSE); h && h != start;
           h = GetNextDlgGroupItem(parent, h, FALSE)) {
        if (SendMessageW(h, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)
          SendMessageW(h, BM_SETCHECK, BST_UNCHECKED, 0);
      }
    }
    set_check(hwnd, b, BST_CHECKED);
  }
  notify_parent(hwnd, BN_CLICKED);
}

void set_pushed(HWND hwnd, button& b, bool pushed) {
  if (b.pushed == pushed) return;
  b.pushed = pushed;
  InvalidateRect(hwnd, nullptr, FALSE);
}

void paint(HWND hwnd, button& b, HDC dc) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  const DWORD style = style_of(hwnd), type = style & BS_TYPEMASK;
  const bool enabled = IsWindowEnabled(hwnd);
  auto colours = control_colours(hwnd, dc, is_push(type) ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC);
  const bool dark = colours.dark;
  SelectObject(dc, font_or_default(hwnd, b.font));
  const std::u16string text = window_text(hwnd);
  const COLORREF text_colour = enabled ? colours.text : palette(colour::gray_text, dark);
  UINT prefix = keyboard_cues_hidden(hwnd) ? DT_HIDEPREFIX : 0;
  UINT align = (style & BS_CENTER) == BS_CENTER  ? DT_CENTER
               : (style & BS_CENTER) == BS_RIGHT ? DT_RIGHT
                                                 : DT_LEFT;
  UINT lines = (style & BS_MULTILINE) ? DT_WORDBREAK : (DT_SINGLELINE | DT_VCENTER);
  fill(dc, rc, colours.background);
  if (is_push(type)) {
    const bool def = type == BS_DEFPUSHBUTTON;
    fill(dc, rc, b.pushed ? palette(colour::button_pressed, dark) : palette(colour::button_face, dark));
    frame(dc, rc, def ? palette(colour::accent, dark) : palette(colour::button_border, dark),
          def ? scale(hwnd, 2) / 2 + 1 : 1);
    RECT tr = rc;
    InflateRect(&tr, -scale(hwnd, 4), -scale(hwnd, 2));
    if (b.shield) {
      int s = scale(hwnd, 12);
      int w = text_width(dc, text) + s + scale(hwnd, 4);
      RECT glyph{tr.left + std::max(0, static_cast<int>(tr.right - tr.left - w) / 2),
                 rc.top + (rc.bottom - rc.top - s) / 2, 0, 0};
      glyph.right = glyph.left + s;
      glyph.bottom = glyph.top + s;
      shield_glyph(dc, glyph);
      tr.left = glyph.right + scale(hwnd, 4);
      draw_text(dc, text, tr, DT_LEFT | lines | prefix, text_colour);
    } else {
      draw_text(dc, text, tr, ((style & BS_CENTER) ? align : DT_CENTER) | lines | prefix, text_colour);
    }
    if (b.focused && !focus_cues_hidden(hwnd)) {
      RECT f = rc;
      InflateRect(&f, -scale(hwnd, 3), -scale(hwnd, 3));
      dotted_frame(dc, f, colours.text);
    }
    return;
  }
  if (type == BS_GROUPBOX) {
    int lh = line_height(dc);
    RECT box{rc.left, rc.top + lh / 2, rc.right, rc.bottom};
    frame(dc, box, palette(colour::button_border, dark));
    if (!text.empty()) {
      int pad = scale(hwnd, 8);
      RECT tr{rc.left + pad, rc.top, rc.left + pad + text_width(dc, text) + scale(hwnd, 4), rc.top + lh};
      fill(dc, tr, colours.background);
      OffsetRect(&tr, scale(hwnd, 2), 0);
      draw_text(dc, text, tr, DT_LEFT | DT_SINGLELINE | prefix, text_colour);
    }
    return;
  }
  // Check boxes and radio buttons: the glyph, then the text beside it.
  const int size = scale(hwnd, 13), gap = scale(hwnd, 4);
  const bool left_text = style & BS_LEFTTEXT;
  RECT glyph{left_text ? rc.right - size : rc.left, rc.top + (rc.bottom - rc.top - size) / 2, 0, 0};
  glyph.right = glyph.left + size;
  glyph.bottom = glyph.top + size;
  const COLORREF edge = enabled ? palette(colour::check_mark, dark) : palette(colour::gray_text, dark);
  const COLORREF inside = b.pushed ? palette(colour::button_pressed, dark) : palette(colour::window, dark);
  if (is_radio(type)) {
    fill_circle(dc, glyph, edge);
    RECT in = glyph;
    InflateRect(&in, -1, -1);
    fill_circle(dc, in, inside);
    if (b.check) {
      RECT dot = glyph;
      InflateRect(&dot, -size * 3 / 10, -size * 3 / 10);
      fill_circle(dc, dot, edge);
    }
  } else {
    fill(dc, glyph, inside);
    frame(dc, glyph, edge);
    if (b.check == BST_CHECKED) check_glyph(dc, glyph, edge);
    if (b.check == BST_INDETERMINATE) {
      RECT in = glyph;
      InflateRect(&in, -size * 3 / 10, -size * 3 / 10);
      fill(dc, in, edge);
    }
  }
  RECT tr = rc;
  if (left_text)
    tr.right = glyph.left - gap;
  else
    tr.left = glyph.right + gap;
  draw_text(dc, text, tr, align | lines | prefix, text_colour);
  if (b.focused && !focus_cues_hidden(hwnd) && !text.empty()) {
    RECT calc = tr;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &calc,
              (lines & ~DT_VCENTER) | prefix | DT_CALCRECT);
    int h = calc.bottom - calc.top;
    RECT f{tr.left - 1, tr.top + (tr.bottom - tr.top - h) / 2 - 1, calc.right + 1, 0};
    f.bottom = f.top + h + 2;
    dotted_frame(dc, f, colours.text);
  }
}

LRESULT dialog_code(HWND hwnd) {
  switch (type_of(hwnd)) {
    case BS_PUSHBUTTON:
      return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    case BS_DEFPUSHBUTTON:
      return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
      return DLGC_BUTTON | DLGC_RADIOBUTTON;
    case BS_GROUPBOX:
      return DLGC_STATIC;
    default:
      return DLGC_BUTTON;
  }
}

LRESULT button_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  if (msg == WM_NCCREATE) {
    attach_record<button>(hwnd);
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  if (msg == WM_NCDESTROY) {
    detach_record<button>(hwnd);
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  auto rec = record_of<button>(hwnd);
  if (!rec) return DefWindowProcW(hwnd, msg, wp, lp);
  button& b = *rec;
  if (msg == WM_GETFONT) return reinterpret_cast<LRESULT>(b.font);
  if (msg == WM_ERASEBKGND) return 1;  // the painter fills everything
  const DWORD type = type_of(hwnd);
  switch (msg) {
    case WM_GETDLGCODE:
      return dialog_code(hwnd);
    case WM_SETFONT:
      b.font = reinterpret_cast<HFONT>(wp);
      if (LOWORD(lp)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_PAINT: {
      paint_client(hwnd, [&](HDC dc) { paint(hwnd, b, dc); });
      return 0;
    }
    case WM_SETTEXT:
    case WM_ENABLE:
    case WM_UPDATEUISTATE: {
      LRESULT r = DefWindowProcW(hwnd, msg, wp, lp);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    case WM_NCHITTEST:
      if (type == BS_GROUPBOX) return HTTRANSPARENT;
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_SETFOCUS:
      b.focused = true;
      InvalidateRect(hwnd, nullptr, FALSE);
      if (GetWindowLongPtrW(hwnd, GWL_STYLE) & BS_NOTIFY) notify_parent(hwnd, BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      b.focused = false;
      b.space_down = false;
      if (b.tracking && GetCapture() == hwnd) ReleaseCapture();
      set_pushed(hwnd, b, false);
      InvalidateRect(hwnd, nullptr, FALSE);
      if (GetWindowLongPtrW(hwnd, GWL_STYLE) & BS_NOTIFY) notify_parent(hwnd, BN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (type == BS_GROUPBOX) return 0;
      SetFocus(hwnd);
      if (!IsWindow(hwnd)) return 0;
      SetCapture(hwnd);
      b.tracking = true;
      set_pushed(hwnd, b, true);
      return 0;
    case WM_MOUSEMOVE:
      if (b.tracking) {
        RECT rc;
        GetClientRect(hwnd, &rc);
        set_pushed(hwnd, b, PtInRect(&rc, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}));
      }
      return 0;
    case WM_LBUTTONUP: {
      if (!b.tracking) return 0;
      b.tracking = false;
      const bool inside = b.pushed;
      set_pushed(hwnd, b, false);
      ReleaseCapture();
      if (inside) click(hwnd, b);
      return 0;
    }
    case WM_CAPTURECHANGED:
      if (b.tracking) {
        b.tracking = false;
        set_pushed(hwnd, b, false);
      }
      return 0;
    case WM_KEYDOWN:
      if (wp == VK_SPACE && type != BS_GROUPBOX) {
        b.space_down = true;
        set_pushed(hwnd, b, true);
        return 0;
      }
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_KEYUP:
      if (wp == VK_SPACE && b.space_down) {
        b.space_down = false;
        set_pushed(hwnd, b, false);
        click(hwnd, b);
        return 0;
      }
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_CHAR:
      return 0;
    case BM_CLICK:
      if (type != BS_GROUPBOX && IsWindowEnabled(hwnd)) click(hwnd, b);
      return 0;
    case BM_GETCHECK:
      return static_cast<LRESULT>(b.check);
    case BM_SETCHECK:
      set_check(hwnd, b, wp);
      return 0;
    case BM_GETSTATE:
      return static_cast<LRESULT>(b.check | (b.pushed ? BST_PUSHED : 0) | (b.focused ? BST_FOCUS : 0));
    case BM_SETSTATE:
      set_pushed(hwnd, b, wp != 0);
      return 0;
    case BM_SETSTYLE: {
      DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
      style = (style & ~0xFFFFu) | (static_cast<DWORD>(wp) & 0xFFFFu);
      SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(style));
      if (LOWORD(lp)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case BCM_GETTEXTMARGIN: {
      auto* r = reinterpret_cast<RECT*>(lp);
      if (r == nullptr) return FALSE;
      int m = scale(hwnd, 1);
      *r = RECT{m, m, m, m};
      return TRUE;
    }
    case BCM_SETSHIELD:
      b.shield = lp != 0;
      InvalidateRect(hwnd, nullptr, TRUE);
      return 1;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace

WNDPROC button_window_proc() { return button_proc; }

}  // namespace tess::controls

UINT IsDlgButtonChecked(HWND dialog, int id) noexcept {
  return static_cast<UINT>(SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0));
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) noexcept {
  HWND h = GetDlgItem(dialog, id);
  if (h == nullptr) return FALSE;
  SendMessageW(h, BM_SETCHECK, check, 0);
  return TRUE;
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) noexcept {
  if (first > last || check < first || check > last) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (int id = first; id <= last; ++id) {
    if (HWND h = GetDlgItem(dialog, id))
      SendMessageW(h, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return TRUE;
}
