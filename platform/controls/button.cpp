/*
 * Implements the window procedure of the button class and the dialog helpers that query and set
 * check states by control id. Handlers picked by handler_for change the window's button record and
 * invalidate it; on_paint later draws from the record and the style. Mouse, space bar and BM_CLICK
 * meet in click, which changes the state of the automatic types and then sends BN_CLICKED. The
 * type is read from the window style when needed, so BM_SETSTYLE has no copy to update. As the
 * parent may destroy the window during that notification, click is the last step of its callers.
 */
#include "platform/controls/button.hpp"

#include <algorithm>

#include "platform/base/hresult.hpp"
#include "platform/controls/detail/classes.hpp"
#include "platform/controls/detail/common.hpp"
#include "platform/controls/detail/control_proc.hpp"
#include "platform/controls/owner_draw.hpp"
#include "platform/window/input.hpp"

namespace tess::controls {
namespace {

struct button {
  // Holds 0, 1 or 2 for the check types; set_check caps it by type, and push buttons and group
  // boxes stay at BST_UNCHECKED.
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

// Caps the value by type: 2 sent to a BS_CHECKBOX becomes 1, while BS_3STATE keeps it. Types that
// are neither radio nor check ignore the call, and no notification goes to the parent.
void set_check(HWND hwnd, button& b, WPARAM check) {
  DWORD type = type_of(hwnd);
  if (!is_radio(type) && !is_check(type)) return;
  WPARAM max = (type == BS_3STATE || type == BS_AUTO3STATE) ? BST_INDETERMINATE : BST_CHECKED;
  check = std::min(check, max);
  if (is_radio(type)) {
    // A checked radio button is a tab stop; the others of its group are not.
    DWORD style = style_of(hwnd);
    // Done before the comparison below, so the tab stop follows even when the check value stays
    // the same.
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
  // Cycles 0, 1, 2 and back to 0: from 2, (2 + 1) % 3 is 0.
  if (type == BS_AUTO3STATE) set_check(hwnd, b, (b.check + 1) % 3);
  if (type == BS_AUTORADIOBUTTON) {
    HWND parent = GetParent(hwnd);
    if (parent != nullptr) {
      // Uncheck the other automatic radio buttons of the group.
      HWND start = hwnd;
      // GetNextDlgGroupItem goes round the group, so the walk ends when it comes back to the
      // start.
      for (HWND h = GetNextDlgGroupItem(parent, start, FALSE); h && h != start;
           h = GetNextDlgGroupItem(parent, h, FALSE)) {
        // dialog_code gives DLGC_RADIOBUTTON for both radio types, so push buttons and check boxes
        // in the group keep their state.
        if (SendMessageW(h, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)
          SendMessageW(h, BM_SETCHECK, BST_UNCHECKED, 0);
      }
    }
    set_check(hwnd, b, BST_CHECKED);
  }
  notify_parent(hwnd, BN_CLICKED);
}

void set_pushed(HWND hwnd, button& b, bool pushed) {
  // on_mousemove calls this for each move while tracking; returning early avoids a repaint per
  // move.
  if (b.pushed == pushed) return;
  b.pushed = pushed;
  InvalidateRect(hwnd, nullptr, FALSE);
}

// What the painters of every button type share.
struct button_look {
  RECT rc;
  DWORD style;
  paint_colours colours;
  std::u16string text;
  COLORREF text_colour;
  UINT prefix;  // DT_HIDEPREFIX when keyboard cues are hidden
  UINT align;
  UINT lines;
};

void paint_push(HWND hwnd, const button& b, HDC dc, const button_look& look) {
  const bool dark = look.colours.dark, def = (look.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
  const RECT rc = look.rc;
  fill(dc, rc, b.pushed ? palette(colour::button_pressed, dark) : palette(colour::button_face, dark));
  // A default button gets the thicker frame: a scaled 2 gives 2 / 2 + 1 = 2, a scaled 4 gives 3.
  frame(dc, rc, def ? palette(colour::accent, dark) : palette(colour::button_border, dark),
        def ? scale(hwnd, 2) / 2 + 1 : 1);
  RECT tr = rc;
  InflateRect(&tr, -scale(hwnd, 4), -scale(hwnd, 2));
  if (b.shield) {
    int s = scale(hwnd, 12);
    int w = text_width(dc, look.text) + s + scale(hwnd, 4);
    // Centres glyph, gap and text as one unit: in a width of 100 with w = 76 the glyph starts 12
    // in. The 0 keeps the glyph at the left edge when the text is too long.
    RECT glyph{tr.left + std::max(0, static_cast<int>(tr.right - tr.left - w) / 2),
               rc.top + (rc.bottom - rc.top - s) / 2, 0, 0};
    glyph.right = glyph.left + s;
    glyph.bottom = glyph.top + s;
    shield_glyph(dc, glyph);
    tr.left = glyph.right + scale(hwnd, 4);
    draw_text(dc, look.text, tr, DT_LEFT | look.lines | look.prefix, look.text_colour);
  } else {
    // look.align falls back to DT_LEFT, but a push button without alignment bits has to be
    // centred.
    UINT align = (look.style & BS_CENTER) ? look.align : DT_CENTER;
    draw_text(dc, look.text, tr, align | look.lines | look.prefix, look.text_colour);
  }
  if (b.focused && !focus_cues_hidden(hwnd)) {
    RECT f = rc;
    InflateRect(&f, -scale(hwnd, 3), -scale(hwnd, 3));
    dotted_frame(dc, f, look.colours.text);
  }
}

void paint_group(HWND hwnd, HDC dc, const button_look& look) {
  const RECT rc = look.rc;
  int lh = line_height(dc);
  // The frame starts half a line down, so the caption sits across its top edge.
  RECT box{rc.left, rc.top + lh / 2, rc.right, rc.bottom};
  frame(dc, box, palette(colour::button_border, look.colours.dark));
  if (look.text.empty()) return;
  int pad = scale(hwnd, 8);
  RECT tr{rc.left + pad, rc.top, rc.left + pad + text_width(dc, look.text) + scale(hwnd, 4), rc.top + lh};
  // Painted over the frame to leave a gap behind the caption: the strip is a scaled 4 wider than
  // the text, and the shift by a scaled 2 below splits that between both sides.
  fill(dc, tr, look.colours.background);
  OffsetRect(&tr, scale(hwnd, 2), 0);
  draw_text(dc, look.text, tr, DT_LEFT | DT_SINGLELINE | look.prefix, look.text_colour);
}

// The box of a check box or the circle of a radio button, with its mark.
void paint_check_glyph(HWND hwnd, const button& b, HDC dc, RECT glyph, bool dark) {
  const int size = glyph.right - glyph.left;
  const COLORREF edge =
      IsWindowEnabled(hwnd) ? palette(colour::check_mark, dark) : palette(colour::gray_text, dark);
  const COLORREF inside = b.pushed ? palette(colour::button_pressed, dark) : palette(colour::window, dark);
  if (is_radio(type_of(hwnd))) {
    fill_circle(dc, glyph, edge);
    RECT in = glyph;
    InflateRect(&in, -1, -1);
    fill_circle(dc, in, inside);
    if (b.check) {
      RECT dot = glyph;
      // For a size of 13 the inset is -39 / 10 = -3, which leaves a dot 7 pixels wide.
      InflateRect(&dot, -size * 3 / 10, -size * 3 / 10);
      fill_circle(dc, dot, edge);
    }
    return;
  }
  fill(dc, glyph, inside);
  frame(dc, glyph, edge);
  if (b.check == BST_CHECKED) check_glyph(dc, glyph, edge);
  if (b.check == BST_INDETERMINATE) {
    RECT in = glyph;
    InflateRect(&in, -size * 3 / 10, -size * 3 / 10);
    fill(dc, in, edge);
  }
}

// Check boxes and radio buttons: the glyph, then the text beside it.
void paint_check(HWND hwnd, const button& b, HDC dc, const button_look& look) {
  const RECT rc = look.rc;
  const int size = scale(hwnd, 13), gap = scale(hwnd, 4);
  const bool left_text = look.style & BS_LEFTTEXT;
  RECT glyph{left_text ? rc.right - size : rc.left, rc.top + (rc.bottom - rc.top - size) / 2, 0, 0};
  glyph.right = glyph.left + size;
  glyph.bottom = glyph.top + size;
  paint_check_glyph(hwnd, b, dc, glyph, look.colours.dark);
  RECT tr = rc;
  if (left_text)
    tr.right = glyph.left - gap;
  else
    tr.left = glyph.right + gap;
  draw_text(dc, look.text, tr, look.align | look.lines | look.prefix, look.text_colour);
  if (b.focused && !focus_cues_hidden(hwnd) && !look.text.empty()) {
    // DT_CALCRECT measures the text without drawing, to size the focus frame by its height; with
    // tr 20 high and h = 14 the frame starts 2 below tr.top and is 16 high.
    RECT calc = tr;
    DrawTextW(dc, look.text.c_str(), static_cast<int>(look.text.size()), &calc,
              (look.lines & ~DT_VCENTER) | look.prefix | DT_CALCRECT);
    int h = calc.bottom - calc.top;
    RECT f{tr.left - 1, tr.top + (tr.bottom - tr.top - h) / 2 - 1, calc.right + 1, 0};
    f.bottom = f.top + h + 2;
    dotted_frame(dc, f, look.colours.text);
  }
}

// BS_OWNERDRAW: the parent paints the button (WM_DRAWITEM).
void paint_owner_drawn(HWND hwnd, const button& b, HDC dc) {
  DRAWITEMSTRUCT di;
  di.CtlType = ODT_BUTTON;
  di.CtlID = static_cast<UINT>(GetWindowLongPtrW(hwnd, GWL_ID));
  di.itemAction = ODA_DRAWENTIRE;
  di.itemState = (b.pushed ? ODS_SELECTED : 0) | (b.focused ? ODS_FOCUS : 0) |
                 (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
  di.hwndItem = hwnd;
  di.hDC = dc;
  GetClientRect(hwnd, &di.rcItem);
  // di lives on this stack frame, so it is valid for the parent only while the message is handled.
  SendMessageW(GetParent(hwnd), WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
}

void paint(HWND hwnd, button& b, HDC dc) {
  if (type_of(hwnd) == BS_OWNERDRAW) {
    paint_owner_drawn(hwnd, b, dc);
    return;
  }
  button_look look{};
  GetClientRect(hwnd, &look.rc);
  look.style = style_of(hwnd);
  const DWORD type = look.style & BS_TYPEMASK;
  look.colours = control_colours(hwnd, dc, is_push(type) ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC);
  SelectObject(dc, font_or_default(hwnd, b.font));
  look.text = window_text(hwnd);
  look.text_colour =
      IsWindowEnabled(hwnd) ? look.colours.text : palette(colour::gray_text, look.colours.dark);
  look.prefix = keyboard_cues_hidden(hwnd) ? DT_HIDEPREFIX : 0;
  // BS_CENTER is BS_LEFT and BS_RIGHT together, so the masked value is compared whole; testing a
  // single bit would take centred text for right-aligned.
  look.align = (look.style & BS_CENTER) == BS_CENTER  ? DT_CENTER
               : (look.style & BS_CENTER) == BS_RIGHT ? DT_RIGHT
                                                      : DT_LEFT;
  look.lines = (look.style & BS_MULTILINE) ? DT_WORDBREAK : (DT_SINGLELINE | DT_VCENTER);
  fill(dc, look.rc, look.colours.background);
  if (is_push(type)) {
    paint_push(hwnd, b, dc, look);
  } else if (type == BS_GROUPBOX) {
    paint_group(hwnd, dc, look);
  } else {
    // Types that are neither push button nor group box are drawn as check boxes, the circle being
    // chosen by is_radio.
    paint_check(hwnd, b, dc, look);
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

using button_message = control_message<button>;

LRESULT on_getdlgcode(const button_message& m) { return dialog_code(m.hwnd); }

LRESULT on_setfont(const button_message& m) {
  // The handle is kept, not copied, and this code does not delete it; the caller must keep the
  // font alive while the button uses it.
  m.rec.font = reinterpret_cast<HFONT>(m.wp);
  if (LOWORD(m.lp)) InvalidateRect(m.hwnd, nullptr, TRUE);
  return 0;
}

LRESULT on_paint(const button_message& m) {
  paint_client(m.hwnd, [&](HDC dc) { paint(m.hwnd, m.rec, dc); });
  return 0;
}

LRESULT on_nchittest(const button_message& m) {
  // Lets the mouse reach the controls that lie inside the box.
  if (type_of(m.hwnd) == BS_GROUPBOX) return HTTRANSPARENT;
  return m.pass();
}

LRESULT on_setfocus(const button_message& m) {
  m.rec.focused = true;
  InvalidateRect(m.hwnd, nullptr, FALSE);
  if (style_of(m.hwnd) & BS_NOTIFY) notify_parent(m.hwnd, BN_SETFOCUS);
  return 0;
}

LRESULT on_killfocus(const button_message& m) {
  button& b = m.rec;
  b.focused = false;
  // Forgetting the space bar here keeps a release after the focus returns from counting as a
  // click.
  b.space_down = false;
  if (b.tracking && GetCapture() == m.hwnd) ReleaseCapture();
  set_pushed(m.hwnd, b, false);
  InvalidateRect(m.hwnd, nullptr, FALSE);
  if (style_of(m.hwnd) & BS_NOTIFY) notify_parent(m.hwnd, BN_KILLFOCUS);
  return 0;
}

LRESULT on_lbuttondown(const button_message& m) {
  if (type_of(m.hwnd) == BS_GROUPBOX) return 0;
  SetFocus(m.hwnd);
  // Moving the focus sends notifications, and a handler of those may destroy the window.
  if (!IsWindow(m.hwnd)) return 0;
  SetCapture(m.hwnd);
  m.rec.tracking = true;
  set_pushed(m.hwnd, m.rec, true);
  return 0;
}

LRESULT on_mousemove(const button_message& m) {
  if (m.rec.tracking) {
    RECT rc;
    GetClientRect(m.hwnd, &rc);
    // Dragging off the button lifts it and dragging back presses it again. PtInRect excludes the
    // right and bottom edges: at a width of 80, x = 80 is outside.
    set_pushed(m.hwnd, m.rec, PtInRect(&rc, POINT{GET_X_LPARAM(m.lp), GET_Y_LPARAM(m.lp)}));
  }
  return 0;
}

LRESULT on_lbuttonup(const button_message& m) {
  button& b = m.rec;
  if (!b.tracking) return 0;
  // Cleared before ReleaseCapture, so on_capturechanged finds nothing to cancel; pushed is saved
  // before set_pushed resets it.
  b.tracking = false;
  const bool inside = b.pushed;
  set_pushed(m.hwnd, b, false);
  ReleaseCapture();
  if (inside) click(m.hwnd, b);
  return 0;
}

LRESULT on_capturechanged(const button_message& m) {
  if (m.rec.tracking) {
    m.rec.tracking = false;
    set_pushed(m.hwnd, m.rec, false);
  }
  return 0;
}

LRESULT on_keydown(const button_message& m) {
  if (m.wp != VK_SPACE || type_of(m.hwnd) == BS_GROUPBOX) return m.pass();
  m.rec.space_down = true;
  set_pushed(m.hwnd, m.rec, true);
  return 0;
}

LRESULT on_keyup(const button_message& m) {
  // A space bar pressed in another window and released here does not click.
  if (m.wp != VK_SPACE || !m.rec.space_down) return m.pass();
  m.rec.space_down = false;
  set_pushed(m.hwnd, m.rec, false);
  click(m.hwnd, m.rec);
  return 0;
}

LRESULT on_char(const button_message&) { return 0; }

LRESULT on_click(const button_message& m) {
  if (type_of(m.hwnd) != BS_GROUPBOX && IsWindowEnabled(m.hwnd)) click(m.hwnd, m.rec);
  return 0;
}

LRESULT on_getcheck(const button_message& m) { return static_cast<LRESULT>(m.rec.check); }

LRESULT on_setcheck(const button_message& m) {
  set_check(m.hwnd, m.rec, m.wp);
  return 0;
}

LRESULT on_getstate(const button_message& m) {
  const button& b = m.rec;
  // Check value and flags share one number: checked and focused gives 1 | 8 = 9.
  return static_cast<LRESULT>(b.check | (b.pushed ? BST_PUSHED : 0) | (b.focused ? BST_FOCUS : 0));
}

LRESULT on_setstate(const button_message& m) {
  set_pushed(m.hwnd, m.rec, m.wp != 0);
  return 0;
}

LRESULT on_setstyle(const button_message& m) {
  // Replaces the low 16 bits, where the BS_ values live, and keeps the WS_ bits above: 0x50010002
  // with wp = 3 becomes 0x50010003, tab stop included.
  DWORD style = (style_of(m.hwnd) & ~0xFFFFu) | (static_cast<DWORD>(m.wp) & 0xFFFFu);
  SetWindowLongPtrW(m.hwnd, GWL_STYLE, static_cast<LONG_PTR>(style));
  if (LOWORD(m.lp)) InvalidateRect(m.hwnd, nullptr, TRUE);
  return 0;
}

LRESULT on_gettextmargin(const button_message& m) {
  auto* r = reinterpret_cast<RECT*>(m.lp);
  if (r == nullptr) return FALSE;
  int margin = scale(m.hwnd, 1);
  *r = RECT{margin, margin, margin, margin};
  return TRUE;
}

LRESULT on_setshield(const button_message& m) {
  m.rec.shield = m.lp != 0;
  InvalidateRect(m.hwnd, nullptr, TRUE);
  return 1;
}

control_handler<button> handler_for(UINT msg) {
  switch (msg) {
    case WM_GETDLGCODE:
      return on_getdlgcode;
    case WM_SETFONT:
      return on_setfont;
    case WM_PAINT:
      return on_paint;
    case WM_SETTEXT:
    case WM_ENABLE:
    case WM_UPDATEUISTATE:
      // paint reads text, enabled state and cue state afresh, so default handling plus a repaint
      // is enough.
      return pass_and_invalidate<button>;
    case WM_NCHITTEST:
      return on_nchittest;
    case WM_SETFOCUS:
      return on_setfocus;
    case WM_KILLFOCUS:
      return on_killfocus;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // The second press of a double click counts as an ordinary press, so quick clicks are not
      // lost.
      return on_lbuttondown;
    case WM_MOUSEMOVE:
      return on_mousemove;
    case WM_LBUTTONUP:
      return on_lbuttonup;
    case WM_CAPTURECHANGED:
      return on_capturechanged;
    case WM_KEYDOWN:
      return on_keydown;
    case WM_KEYUP:
      return on_keyup;
    case WM_CHAR:
      return on_char;
    case BM_CLICK:
      return on_click;
    case BM_GETCHECK:
      return on_getcheck;
    case BM_SETCHECK:
      return on_setcheck;
    case BM_GETSTATE:
      return on_getstate;
    case BM_SETSTATE:
      return on_setstate;
    case BM_SETSTYLE:
      return on_setstyle;
    case BCM_GETTEXTMARGIN:
      return on_gettextmargin;
    case BCM_SETSHIELD:
      return on_setshield;
    default:
      return nullptr;
  }
}

}  // namespace

WNDPROC button_window_proc() { return control_proc<button, handler_for>; }

}  // namespace tess::controls

UINT IsDlgButtonChecked(HWND dialog, int id) noexcept {
  return static_cast<UINT>(SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0));
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) noexcept {
  HWND h = GetDlgItem(dialog, id);
  if (h == nullptr) return FALSE;
  SendMessageW(h, BM_SETCHECK, check, 0);
  // TRUE says that the control exists, not that the state changed; a push button ignores
  // BM_SETCHECK.
  return TRUE;
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) noexcept {
  if (first > last || check < first || check > last) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (int id = first; id <= last; ++id) {
    // Walks ids, not the dialog group, and skips gaps: for 10 to 12 with check = 11 the values
    // sent are 0, 1, 0.
    if (HWND h = GetDlgItem(dialog, id))
      SendMessageW(h, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return TRUE;
}
