/*
 * Implements a combo box as a field window, a popup list and, for two of its styles, an edit
 * child. The list holds the items and the current selection; show_selection copies the selected
 * text into the field, and messages about items are forwarded to the list. Mouse, keys and wheel
 * lead to drop, close_up or user_select, which notify the parent. Since the parent may destroy the
 * window in a notification, code that goes on afterwards checks IsWindow first. Both helper
 * windows carry a property with the combo's handle, through which combo_of_edit and combo_of_list
 * lead back to it.
 */
#include "platform/controls/combobox.hpp"

#include <algorithm>

#include "platform/controls/detail/classes.hpp"
#include "platform/controls/detail/combo_link.hpp"
#include "platform/controls/detail/common.hpp"
#include "platform/controls/detail/control_proc.hpp"
#include "platform/controls/edit.hpp"
#include "platform/controls/listbox.hpp"
#include "platform/window/input.hpp"
#include "platform/window/monitors.hpp"

namespace tess::controls {
namespace {

constexpr const char16_t* combo_prop = u"tess.combo";
constexpr int edit_id = 1001;

struct combo {
  HWND list = nullptr;
  HWND edit = nullptr;
  bool dropped = false;
  bool focused = false;
  bool setting_text = false;  // the program changes the edit: no CBN_EDITCHANGE
  // Height the creator asked for, covering the field and the open list together; the field itself
  // is sized from the font.
  int drop_height = 0;
  int dropped_width = 0;
  // Selection when the list opened: close_up goes back to it on cancel and compares with it on
  // accept.
  int sel_at_drop = -1;
  std::u16string cue;
  HFONT font = nullptr;
};

DWORD style_of(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }
bool has_edit(HWND hwnd) {
  return (style_of(hwnd) & 0x3) == CBS_DROPDOWN || (style_of(hwnd) & 0x3) == CBS_SIMPLE;
}

int field_height(HWND hwnd, combo& c) {
  HDC dc = measure_dc(hwnd, c.font);
  int h = line_height(dc) + scale(hwnd, 8);
  release_measure_dc(hwnd, dc);
  return h;
}

RECT button_rect(HWND hwnd) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  int w = GetSystemMetricsForDpi(SM_CXVSCROLL, GetDpiForWindow(hwnd));
  // A client area of 100 by 24 with w = 17 gives left 82, top 1, right 99, bottom 23, leaving the
  // frame free. The maximum keeps the button inside a field narrower than itself.
  return RECT{std::max(rc.left, rc.right - w - 1), rc.top + 1, rc.right - 1, rc.bottom - 1};
}

RECT item_rect(HWND hwnd) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  RECT b = button_rect(hwnd);
  int pad = scale(hwnd, 3);
  // Where the text or the edit goes: in the same 100 by 24 area with a pad of 3, from 3, 3 to 81,
  // 21.
  return RECT{rc.left + pad, rc.top + pad, b.left - 1, rc.bottom - pad};
}

int cur_sel(const combo& c) { return static_cast<int>(SendMessageW(c.list, LB_GETCURSEL, 0, 0)); }

std::u16string item_text(const combo& c, int index) {
  LRESULT n = SendMessageW(c.list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (n < 0) return {};
  std::u16string s(static_cast<std::size_t>(n) + 1, u'\0');
  SendMessageW(c.list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(s.data()));
  s.resize(static_cast<std::size_t>(n));
  return s;
}

// Shows the selected item in the field (and in the edit).
void show_selection(HWND hwnd, combo& c) {
  int sel = cur_sel(c);
  std::u16string text = sel >= 0 ? item_text(c, sel) : std::u16string();
  if (c.edit != nullptr) {
    // SetWindowTextW brings EN_CHANGE before it returns, and on_command must not report that as
    // typing.
    c.setting_text = true;
    SetWindowTextW(c.edit, text.c_str());
    c.setting_text = false;
    if (c.focused) SendMessageW(c.edit, EM_SETSEL, 0, -1);
  }
  // Stores the window text through the default handler; a WM_SETTEXT sent to hwnd would reach
  // on_settext, which without an edit calls this function again.
  DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  InvalidateRect(hwnd, nullptr, FALSE);
}

// A selection made by the user; false when the window went away during the notification.
bool user_select(HWND hwnd, combo& c, int index) {
  int n = static_cast<int>(SendMessageW(c.list, LB_GETCOUNT, 0, 0));
  if (n == 0) return true;
  // Moving up or down past an end stays there, and the comparison below then sends nothing. With
  // nothing selected, -1 + 1 picks item 0.
  index = std::clamp(index, 0, n - 1);
  if (index == cur_sel(c)) return true;
  SendMessageW(c.list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  show_selection(hwnd, c);
  notify_parent(hwnd, CBN_SELCHANGE);
  return IsWindow(hwnd);
}

void drop(HWND hwnd, combo& c) {
  if (c.dropped) return;
  // Goes first because the parent may fill the list in response; count and item height are read
  // afterwards.
  notify_parent(hwnd, CBN_DROPDOWN);
  if (!IsWindow(hwnd)) return;
  RECT wr;
  GetWindowRect(hwnd, &wr);
  int ih = static_cast<int>(SendMessageW(c.list, LB_GETITEMHEIGHT, 0, 0));
  int n = static_cast<int>(SendMessageW(c.list, LB_GETCOUNT, 0, 0));
  // With drop_height 200, a field 24 high and items of 16, 5 items give 80 + 2 = 82, 20 items are
  // cut to 176 + 2 = 178, and an empty list still gets one row, 18.
  int height = std::max(ih, std::min(c.drop_height - (wr.bottom - wr.top), n * ih)) + 2;
  int width = std::max<int>(c.dropped_width, wr.right - wr.left);
  c.dropped = true;
  // Read after the notification, so a selection the parent made there is the one a cancel
  // restores.
  c.sel_at_drop = cur_sel(c);
  SetWindowPos(c.list, HWND_TOPMOST, wr.left, wr.bottom, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  int sel = cur_sel(c);
  if (sel >= 0) SendMessageW(c.list, LB_SETTOPINDEX, static_cast<WPARAM>(sel), 0);
  // Lets the list see mouse presses outside its own window while it is open.
  SetCapture(c.list);
  InvalidateRect(hwnd, nullptr, FALSE);
}

void close_up(HWND hwnd, combo& c, bool ok) {
  if (!c.dropped) return;
  // Cleared before the capture, the list or the parent are touched, so a nested call returns at
  // the check above.
  c.dropped = false;
  if (GetCapture() == c.list) ReleaseCapture();
  ShowWindow(c.list, SW_HIDE);
  InvalidateRect(hwnd, nullptr, FALSE);
  if (ok) {
    // The parent hears CBN_SELCHANGE for a changed selection, then CBN_SELENDOK, then CBN_CLOSEUP;
    // a cancel sends CBN_SELENDCANCEL and CBN_CLOSEUP.
    if (cur_sel(c) != c.sel_at_drop) {
      show_selection(hwnd, c);
      notify_parent(hwnd, CBN_SELCHANGE);
      if (!IsWindow(hwnd)) return;
    }
    notify_parent(hwnd, CBN_SELENDOK);
  } else {
    // A sel_at_drop of -1 clears the list's selection again.
    SendMessageW(c.list, LB_SETCURSEL, static_cast<WPARAM>(c.sel_at_drop), 0);
    notify_parent(hwnd, CBN_SELENDCANCEL);
  }
  if (!IsWindow(hwnd)) return;
  notify_parent(hwnd, CBN_CLOSEUP);
}

bool key(HWND hwnd, combo& c, WPARAM vk, bool alt) {
  int sel = cur_sel(c);
  switch (vk) {
    case VK_F4:
      // Alt+F4 belongs to the system, which closes the window with it.
      if (alt) return false;
      if (c.dropped)
        close_up(hwnd, c, true);
      else
        drop(hwnd, c);
      return true;
    case VK_UP:
    case VK_DOWN:
      if (alt) {
        if (c.dropped)
          close_up(hwnd, c, true);
        else
          drop(hwnd, c);
        return true;
      }
      user_select(hwnd, c, vk == VK_UP ? sel - 1 : sel + 1);
      return true;
    case VK_PRIOR:
    case VK_NEXT: {
      // One row less than drop_height holds: 200 / 16 = 12, less 1 is 11. The inner maximum avoids
      // a division by zero, the outer one moves at least one item.
      int page = std::max(
          1,
          c.drop_height / std::max<int>(1, static_cast<int>(SendMessageW(c.list, LB_GETITEMHEIGHT, 0, 0))) -
              1);
      user_select(hwnd, c, vk == VK_PRIOR ? sel - page : sel + page);
      return true;
    }
    case VK_HOME:
    case VK_END:
      // With an edit, Home and End move the caret there.
      if (c.edit) return false;
      // An empty list gives -1 for End, but user_select returns before it uses the index.
      user_select(hwnd, c, vk == VK_HOME ? 0 : static_cast<int>(SendMessageW(c.list, LB_GETCOUNT, 0, 0)) - 1);
      return true;
    case VK_RETURN:
    case VK_ESCAPE:
      if (!c.dropped) return false;
      close_up(hwnd, c, vk == VK_RETURN);
      return true;
    default:
      return false;
  }
}

void paint(HWND hwnd, combo& c, HDC dc) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  auto colours = control_colours(hwnd, dc, WM_CTLCOLOREDIT);
  const bool dark = colours.dark, enabled = IsWindowEnabled(hwnd);
  fill(dc, rc, colours.background);
  frame(dc, rc, c.focused || c.dropped ? palette(colour::focus_border, dark) : palette(colour::border, dark));
  RECT b = button_rect(hwnd);
  if (c.dropped) fill(dc, b, palette(colour::button_pressed, dark));
  chevron_down(dc, b, enabled ? palette(colour::check_mark, dark) : palette(colour::gray_text, dark));
  if (c.edit) return;
  SelectObject(dc, font_or_default(hwnd, c.font));
  RECT ir = item_rect(hwnd);
  int sel = cur_sel(c);
  const UINT fmt = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
  if (sel < 0) {
    if (!c.cue.empty()) draw_text(dc, c.cue, ir, fmt, palette(colour::gray_text, dark));
    return;
  }
  COLORREF text = enabled ? colours.text : palette(colour::gray_text, dark);
  if (c.focused && !c.dropped) {
    fill(dc, ir, palette(colour::selection, dark));
    text = palette(colour::selection_text, dark);
  }
  RECT tr = ir;
  tr.left += scale(hwnd, 2);
  draw_text(dc, item_text(c, sel), tr, fmt, text);
}

// CB_ messages that are the list's LB_ messages.
UINT list_message(UINT msg) {
  switch (msg) {
    case CB_ADDSTRING:
      return LB_ADDSTRING;
    case CB_INSERTSTRING:
      return LB_INSERTSTRING;
    case CB_DELETESTRING:
      return LB_DELETESTRING;
    case CB_GETCOUNT:
      return LB_GETCOUNT;
    case CB_GETCURSEL:
      return LB_GETCURSEL;
    case CB_GETLBTEXT:
      return LB_GETTEXT;
    case CB_GETLBTEXTLEN:
      return LB_GETTEXTLEN;
    case CB_GETITEMDATA:
      return LB_GETITEMDATA;
    case CB_SETITEMDATA:
      return LB_SETITEMDATA;
    case CB_FINDSTRING:
      return LB_FINDSTRING;
    case CB_FINDSTRINGEXACT:
      return LB_FINDSTRINGEXACT;
    case CB_GETITEMHEIGHT:
      return LB_GETITEMHEIGHT;
    default:
      // Zero means not a list message; handler_for relies on it to move on to its own cases.
      return 0;
  }
}

void layout(HWND hwnd, combo& c) {
  if (c.edit == nullptr) return;
  RECT ir = item_rect(hwnd);
  MoveWindow(c.edit, ir.left, ir.top, ir.right - ir.left, ir.bottom - ir.top, TRUE);
}

// Keeps the width and takes the height from the font. layout is called as well because an
// unchanged size brings no WM_SIZE.
void fit_height(HWND hwnd, combo& c) {
  RECT wr;
  GetWindowRect(hwnd, &wr);
  SetWindowPos(hwnd, nullptr, 0, 0, wr.right - wr.left, field_height(hwnd, c),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  layout(hwnd, c);
}

using combo_message = control_message<combo>;

LRESULT on_nccreate(const combo_message& m) {
  // The scroll bar styles are the list's, not the field's.
  SetWindowLongPtrW(m.hwnd, GWL_STYLE, static_cast<LONG_PTR>(style_of(m.hwnd) & ~(WS_VSCROLL | WS_HSCROLL)));
  return m.pass();
}

// CB_* messages that the popup list answers as their LB_* twins.
LRESULT forward_to_list(const combo_message& m) {
  combo& c = m.rec;
  LRESULT r = SendMessageW(c.list, list_message(m.msg), m.wp, m.lp);
  // These can change which item is selected, so a field without an edit is refreshed; text typed
  // in an edit is left alone.
  if ((m.msg == CB_DELETESTRING || m.msg == CB_ADDSTRING || m.msg == CB_INSERTSTRING) && !c.edit)
    show_selection(m.hwnd, c);
  return r;
}

LRESULT on_create(const combo_message& m) {
  combo& c = m.rec;
  auto* cs = reinterpret_cast<CREATESTRUCTW*>(m.lp);
  c.drop_height = cs ? cs->cy : 100;
  DWORD list_style = WS_POPUP | WS_BORDER | WS_VSCROLL | LBS_NOINTEGRALHEIGHT |
                     ((style_of(m.hwnd) & CBS_SORT) ? LBS_SORT : 0);
  // WS_EX_NOACTIVATE keeps the focus in the field when the list is shown or clicked; losing it
  // would close the list through focus_lost.
  c.list = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, u"ComboLBox", u"", list_style,
                           0, 0, 10, 10, m.hwnd, nullptr, nullptr, nullptr);
  if (c.list == nullptr) return -1;
  SetPropW(c.list, combo_prop, m.hwnd);
  if (has_edit(m.hwnd)) {
    c.edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 10, 10, m.hwnd,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(edit_id)), nullptr, nullptr);
    if (c.edit == nullptr) return -1;
    SetPropW(c.edit, combo_prop, m.hwnd);
  }
  fit_height(m.hwnd, c);
  return 0;
}

LRESULT on_destroy(const combo_message& m) {
  // The list is a popup, not a child, so it is destroyed by hand; the edit goes with its parent.
  if (m.rec.list) DestroyWindow(m.rec.list);
  m.rec.list = nullptr;
  return 0;
}

LRESULT on_size(const combo_message& m) {
  layout(m.hwnd, m.rec);
  return 0;
}

LRESULT on_getdlgcode(const combo_message& m) {
  LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
  auto* msg = reinterpret_cast<const MSG*>(m.lp);
  // With the list open, Enter and Escape are claimed so that they close it and do not press the
  // dialog's default or cancel button. The message pointer may be null.
  if (m.rec.dropped && msg && msg->message == WM_KEYDOWN &&
      (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE))
    code |= DLGC_WANTALLKEYS;
  return code;
}

LRESULT on_setfont(const combo_message& m) {
  combo& c = m.rec;
  c.font = reinterpret_cast<HFONT>(m.wp);
  SendMessageW(c.list, WM_SETFONT, m.wp, 0);
  if (c.edit) SendMessageW(c.edit, WM_SETFONT, m.wp, 0);
  fit_height(m.hwnd, c);
  if (LOWORD(m.lp)) InvalidateRect(m.hwnd, nullptr, TRUE);
  return 0;
}

LRESULT on_enable(const combo_message& m) {
  if (m.rec.edit) EnableWindow(m.rec.edit, m.wp != 0);
  InvalidateRect(m.hwnd, nullptr, FALSE);
  return 0;
}

LRESULT on_paint(const combo_message& m) {
  paint_client(m.hwnd, [&](HDC dc) { paint(m.hwnd, m.rec, dc); });
  return 0;
}

LRESULT on_settext(const combo_message& m) {
  combo& c = m.rec;
  // With an edit, free text is accepted. Without one, the text must match a whole item, or CB_ERR
  // comes back and nothing changes.
  if (c.edit) {
    c.setting_text = true;
    SetWindowTextW(c.edit, reinterpret_cast<LPCWSTR>(m.lp));
    c.setting_text = false;
    return m.pass();
  }
  LRESULT found = SendMessageW(c.list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), m.lp);
  if (found < 0) return CB_ERR;
  SendMessageW(c.list, LB_SETCURSEL, static_cast<WPARAM>(found), 0);
  show_selection(m.hwnd, c);
  return TRUE;
}

void focus_gained(HWND hwnd, combo& c) {
  c.focused = true;
  InvalidateRect(hwnd, nullptr, FALSE);
  notify_parent(hwnd, CBN_SETFOCUS);
}

// The focus left the field (or its edit): close the list, then CBN_KILLFOCUS.
void focus_lost(HWND hwnd, combo& c) {
  c.focused = false;
  // Leaving the field cancels: a selection moved in the open list goes back to the one at opening.
  close_up(hwnd, c, false);
  if (!IsWindow(hwnd)) return;
  InvalidateRect(hwnd, nullptr, FALSE);
  notify_parent(hwnd, CBN_KILLFOCUS);
}

LRESULT on_setfocus(const combo_message& m) {
  if (m.rec.edit) {
    SetFocus(m.rec.edit);
    return 0;
  }
  focus_gained(m.hwnd, m.rec);
  return 0;
}

LRESULT on_killfocus(const combo_message& m) {
  // With an edit, the field loses the focus right after handing it on; EN_KILLFOCUS reports the
  // real loss.
  if (!m.rec.edit) focus_lost(m.hwnd, m.rec);
  return 0;
}

// Notifications of the edit field.
LRESULT on_command(const combo_message& m) {
  combo& c = m.rec;
  if (c.edit == nullptr || reinterpret_cast<HWND>(m.lp) != c.edit) return 0;
  switch (HIWORD(m.wp)) {
    case EN_CHANGE:
      // Mirrors the edit's text into the window text, also for changes by the program. The default
      // handler is used because on_settext would write it back into the edit.
      DefWindowProcW(m.hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(window_text(c.edit).c_str()));
      if (!c.setting_text) notify_parent(m.hwnd, CBN_EDITCHANGE);
      break;
    case EN_UPDATE:
      if (!c.setting_text) notify_parent(m.hwnd, CBN_EDITUPDATE);
      break;
    case EN_SETFOCUS:
      focus_gained(m.hwnd, c);
      break;
    case EN_KILLFOCUS:
      focus_lost(m.hwnd, c);
      break;
    default:
      break;
  }
  return 0;
}

LRESULT on_lbuttondown(const combo_message& m) {
  SetFocus(m.hwnd);
  if (!IsWindow(m.hwnd)) return 0;
  RECT b = button_rect(m.hwnd);
  // Without an edit the whole field opens and closes the list; with one, just the arrow does.
  if (!m.rec.edit || PtInRect(&b, POINT{GET_X_LPARAM(m.lp), GET_Y_LPARAM(m.lp)})) {
    if (m.rec.dropped)
      close_up(m.hwnd, m.rec, true);
    else
      drop(m.hwnd, m.rec);
  }
  return 0;
}

LRESULT on_keydown(const combo_message& m) { return key(m.hwnd, m.rec, m.wp, false) ? 0 : m.pass(); }

LRESULT on_syskeydown(const combo_message& m) {
  if ((m.wp == VK_DOWN || m.wp == VK_UP) && key(m.hwnd, m.rec, m.wp, true)) return 0;
  return m.pass();
}

LRESULT on_char(const combo_message& m) {
  combo& c = m.rec;
  if (c.edit || m.wp < 0x20) return 0;
  // The list does the search by typed character; comparing before and after tells whether to
  // notify.
  int before = cur_sel(c);
  SendMessageW(c.list, WM_CHAR, m.wp, m.lp);
  if (cur_sel(c) != before) {
    show_selection(m.hwnd, c);
    notify_parent(m.hwnd, CBN_SELCHANGE);
  }
  return 0;
}

LRESULT on_mousewheel(const combo_message& m) {
  if (m.rec.dropped) return SendMessageW(m.rec.list, m.msg, m.wp, m.lp);  // scrolls the open list
  // One notch up (120) moves one item up, two notches down (-240) move two items down. With an
  // item selected, a delta of 60 gives 0 and changes nothing.
  user_select(m.hwnd, m.rec, cur_sel(m.rec) - GET_WHEEL_DELTA_WPARAM(m.wp) / WHEEL_DELTA);
  return 0;
}

LRESULT on_setcursel(const combo_message& m) {
  LRESULT r = SendMessageW(m.rec.list, LB_SETCURSEL, m.wp, 0);
  // Also runs when the list refused the index or got -1, so the field shows what the list holds.
  // Changes by the program send no CBN_SELCHANGE.
  show_selection(m.hwnd, m.rec);
  return r;
}

LRESULT on_selectstring(const combo_message& m) {
  LRESULT r = SendMessageW(m.rec.list, LB_SELECTSTRING, m.wp, m.lp);
  if (r >= 0) show_selection(m.hwnd, m.rec);
  return r;
}

LRESULT on_resetcontent(const combo_message& m) {
  SendMessageW(m.rec.list, LB_RESETCONTENT, 0, 0);
  // An edit keeps its text when the items go.
  if (!m.rec.edit) show_selection(m.hwnd, m.rec);
  return CB_OKAY;
}

LRESULT on_showdropdown(const combo_message& m) {
  // Hiding the list by message accepts the current selection.
  if (m.wp)
    drop(m.hwnd, m.rec);
  else
    close_up(m.hwnd, m.rec, true);
  return TRUE;
}

LRESULT on_getdroppedstate(const combo_message& m) { return m.rec.dropped; }

LRESULT on_droppedwidth(const combo_message& m) {
  if (m.msg == CB_SETDROPPEDWIDTH) {
    if (static_cast<int>(m.wp) < 0) return CB_ERR;
    m.rec.dropped_width = static_cast<int>(m.wp);
  }
  RECT wr;
  GetWindowRect(m.hwnd, &wr);
  // The effective width: 80 set on a field 120 wide gives 120.
  return std::max<int>(m.rec.dropped_width, wr.right - wr.left);
}

LRESULT on_getdroppedcontrolrect(const combo_message& m) {
  auto* r = reinterpret_cast<RECT*>(m.lp);
  if (r == nullptr) return CB_ERR;
  GetWindowRect(m.hwnd, r);
  r->bottom = r->top + m.rec.drop_height;
  return TRUE;
}

LRESULT on_setcuebanner(const combo_message& m) {
  auto* text = reinterpret_cast<LPCWSTR>(m.lp);
  m.rec.cue = text ? text : u"";
  if (m.rec.edit) SendMessageW(m.rec.edit, EM_SETCUEBANNER, 0, m.lp);
  InvalidateRect(m.hwnd, nullptr, FALSE);
  return 1;
}

LRESULT on_getcuebanner(const combo_message& m) {
  auto* buffer = reinterpret_cast<LPWSTR>(m.wp);
  int size = static_cast<int>(m.lp);
  if (buffer == nullptr || size <= 0) return 0;
  // size counts the terminating zero: a cue of 10 characters with size 5 gives 4 characters and
  // the zero, and the answer is still 1.
  std::size_t n = std::min(m.rec.cue.size(), static_cast<std::size_t>(size - 1));
  std::copy_n(m.rec.cue.data(), n, buffer);
  buffer[n] = 0;
  return 1;
}

LRESULT on_getcomboboxinfo(const combo_message& m) {
  return GetComboBoxInfo(m.hwnd, reinterpret_cast<PCOMBOBOXINFO>(m.lp));
}

// CB_* messages that an edit field answers as their EM_* twins; CB_ERR without one.
LRESULT forward_to_edit(const combo_message& m) {
  HWND edit = m.rec.edit;
  if (edit == nullptr) return CB_ERR;
  switch (m.msg) {
    case CB_LIMITTEXT:
      return SendMessageW(edit, EM_LIMITTEXT, m.wp, 0);
    case CB_GETEDITSEL:
      return SendMessageW(edit, EM_GETSEL, m.wp, m.lp);
    default:  // CB_SETEDITSEL
      // Going through short turns 0xFFFF into -1: an lParam of 0xFFFF0000 selects from 0 to the
      // end.
      SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(static_cast<short>(LOWORD(m.lp))),
                   static_cast<LPARAM>(static_cast<short>(HIWORD(m.lp))));
      return TRUE;
  }
}

// The handlers of the CB_* messages the combo box answers itself.
control_handler<combo> combo_message_handler(UINT msg) {
  switch (msg) {
    case CB_SETCURSEL:
      return on_setcursel;
    case CB_SELECTSTRING:
      return on_selectstring;
    case CB_RESETCONTENT:
      return on_resetcontent;
    case CB_SHOWDROPDOWN:
      return on_showdropdown;
    case CB_GETDROPPEDSTATE:
      return on_getdroppedstate;
    case CB_SETDROPPEDWIDTH:
    case CB_GETDROPPEDWIDTH:
      return on_droppedwidth;
    case CB_GETDROPPEDCONTROLRECT:
      return on_getdroppedcontrolrect;
    case CB_SETCUEBANNER:
      return on_setcuebanner;
    case CB_GETCUEBANNER:
      return on_getcuebanner;
    case CB_GETCOMBOBOXINFO:
      return on_getcomboboxinfo;
    case CB_LIMITTEXT:
    case CB_GETEDITSEL:
    case CB_SETEDITSEL:
      return forward_to_edit;
    default:
      return nullptr;
  }
}

control_handler<combo> handler_for(UINT msg) {
  if (list_message(msg) != 0) return forward_to_list;
  switch (msg) {
    case WM_NCCREATE:
      return on_nccreate;
    case WM_CREATE:
      return on_create;
    case WM_DESTROY:
      return on_destroy;
    case WM_SIZE:
      return on_size;
    case WM_GETDLGCODE:
      return on_getdlgcode;
    case WM_SETFONT:
      return on_setfont;
    case WM_ENABLE:
      return on_enable;
    case WM_PAINT:
      return on_paint;
    case WM_SETTEXT:
      return on_settext;
    case WM_SETFOCUS:
      return on_setfocus;
    case WM_KILLFOCUS:
      return on_killfocus;
    case WM_COMMAND:
      return on_command;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      return on_lbuttondown;
    case WM_KEYDOWN:
      return on_keydown;
    case WM_SYSKEYDOWN:
      return on_syskeydown;
    case WM_CHAR:
      return on_char;
    case WM_MOUSEWHEEL:
      return on_mousewheel;
    default:
      return combo_message_handler(msg);
  }
}

}  // namespace

HWND combo_of_edit(HWND edit) { return static_cast<HWND>(GetPropW(edit, combo_prop)); }
HWND combo_of_list(HWND list) { return static_cast<HWND>(GetPropW(list, combo_prop)); }

// The combo record of a window that is a combo box (never another class's record).
std::shared_ptr<combo> combo_record(HWND hwnd) {
  char16_t name[16]{};
  if (hwnd == nullptr || GetClassNameW(hwnd, name, 16) == 0 || compare_no_case(name, WC_COMBOBOXW) != 0)
    return nullptr;
  return record_of<combo>(hwnd);
}

bool combo_dropped(HWND combo_hwnd) {
  auto rec = combo_record(combo_hwnd);
  return rec && rec->dropped;
}

// Matches what key uses with an edit present: Home and End are missing, and Enter and Escape count
// while the list is open.
bool combo_wants_key(HWND combo_hwnd, WPARAM vk) {
  switch (vk) {
    case VK_F4:
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
      return true;
    case VK_RETURN:
    case VK_ESCAPE:
      return combo_dropped(combo_hwnd);
    default:
      return false;
  }
}

void combo_list_done(HWND combo_hwnd, bool chosen) {
  // rec shares ownership of the record, so it outlives close_up even if the parent destroys the
  // window in a notification.
  auto rec = combo_record(combo_hwnd);
  if (rec) close_up(combo_hwnd, *rec, chosen);
}

WNDPROC combobox_window_proc() { return control_proc<combo, handler_for>; }

}  // namespace tess::controls

BOOL GetComboBoxInfo(HWND hwnd, PCOMBOBOXINFO info) noexcept {
  using namespace tess::controls;
  auto rec = combo_record(hwnd);
  if (!rec || info == nullptr || info->cbSize != sizeof(COMBOBOXINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Both rectangles are in client coordinates of the combo box.
  info->rcItem = item_rect(hwnd);
  info->rcButton = button_rect(hwnd);
  info->stateButton = rec->dropped ? STATE_SYSTEM_PRESSED : 0;
  info->hwndCombo = hwnd;
  // Without an edit the combo box stands for its own item.
  info->hwndItem = rec->edit ? rec->edit : hwnd;
  info->hwndList = rec->list;
  return TRUE;
}
