#include "platform/controls/combobox.hpp"

#include <algorithm>

#include "platform/controls/detail/classes.hpp"
#include "platform/controls/detail/combo_link.hpp"
#include "platform/controls/detail/common.hpp"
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
  int drop_height = 0;
  int dropped_width = 0;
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
  return RECT{std::max(rc.left, rc.right - w - 1), rc.top + 1, rc.right - 1, rc.bottom - 1};
}

RECT item_rect(HWND hwnd) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  RECT b = button_rect(hwnd);
  int pad = scale(hwnd, 3);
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
    c.setting_text = true;
    SetWindowTextW(c.edit, text.c_str());
    c.setting_text = false;
    if (c.focused) SendMessageW(c.edit, EM_SETSEL, 0, -1);
  }
  DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  InvalidateRect(hwnd, nullptr, FALSE);
}

// A selection made by the user; false when the window went away during the notification.
bool user_select(HWND hwnd, combo& c, int index) {
  int n = static_cast<int>(SendMessageW(c.list, LB_GETCOUNT, 0, 0));
  if (n == 0) return true;
  index = std::clamp(index, 0, n - 1);
  if (index == cur_sel(c)) return true;
  SendMessageW(c.list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  show_selection(hwnd, c);
  notify_parent(hwnd, CBN_SELCHANGE);
  return IsWindow(hwnd);
}

void drop(HWND hwnd, combo& c) {
  if (c.dropped) return;
  notify_parent(hwnd, CBN_DROPDOWN);
  if (!IsWindow(hwnd)) return;
  RECT wr;
  GetWindowRect(hwnd, &wr);
  int ih = static_cast<int>(SendMessageW(c.list, LB_GETITEMHEIGHT, 0, 0));
  int n = static_cast<int>(SendMessageW(c.list, LB_GETCOUNT, 0, 0));
  int height = std::max(ih, std::min(c.drop_height - (wr.bottom - wr.top), n * ih)) + 2;
  int width = std::max<int>(c.dropped_width, wr.right - wr.left);
  c.dropped = true;
  c.sel_at_drop = cur_sel(c);
  SetWindowPos(c.list, HWND_TOPMOST, wr.left, wr.bottom, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  int sel = cur_sel(c);
  if (sel >= 0) SendMessageW(c.list, LB_SETTOPINDEX, static_cast<WPARAM>(sel), 0);
  SetCapture(c.list);
  InvalidateRect(hwnd, nullptr, FALSE);
}

void close_up(HWND hwnd, combo& c, bool ok) {
  if (!c.dropped) return;
  c.dropped = false;
  if (GetCapture() == c.list) ReleaseCapture();
  ShowWindow(c.list, SW_HIDE);
  InvalidateRect(hwnd, nullptr, FALSE);
  if (ok) {
    if (cur_sel(c) != c.sel_at_drop) {
      show_selection(hwnd, c);
      notify_parent(hwnd, CBN_SELCHANGE);
      if (!IsWindow(hwnd)) return;
    }
    notify_parent(hwnd, CBN_SELENDOK);
  } else {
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
      int page = std::max(
          1,
          c.drop_height / std::max<int>(1, static_cast<int>(SendMessageW(c.list, LB_GETITEMHEIGHT, 0, 0))) -
              1);
      user_select(hwnd, c, vk == VK_PRIOR ? sel - page : sel + page);
      return true;
    }
    case VK_HOME:
    case VK_END:
      if (c.edit) return false;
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
      return 0;
  }
}

void layout(HWND hwnd, combo& c) {
  if (c.edit == nullptr) return;
  RECT ir = item_rect(hwnd);
  MoveWindow(c.edit, ir.left, ir.top, ir.right - ir.left, ir.bottom - ir.top, TRUE);
}

void fit_height(HWND hwnd, combo& c) {
  RECT wr;
  GetWindowRect(hwnd, &wr);
  SetWindowPos(hwnd, nullptr, 0, 0, wr.right - wr.left, field_height(hwnd, c),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  layout(hwnd, c);
}

LRESULT combo_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  if (msg == WM_NCCREATE) {
    attach_record<combo>(hwnd);
    // The scroll bar styles are the list's, not the field's.
    SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(style_of(hwnd) & ~(WS_VSCROLL | WS_HSCROLL)));
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  if (msg == WM_NCDESTROY) {
    detach_record<combo>(hwnd);
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  auto rec = record_of<combo>(hwnd);
  if (!rec) return DefWindowProcW(hwnd, msg, wp, lp);
  combo& c = *rec;
  if (msg == WM_GETFONT) return reinterpret_cast<LRESULT>(c.font);
  if (msg == WM_ERASEBKGND) return 1;  // the painter fills everything
  if (UINT lm = list_message(msg)) {
    LRESULT r = SendMessageW(c.list, lm, wp, lp);
    if ((msg == CB_DELETESTRING || msg == CB_ADDSTRING || msg == CB_INSERTSTRING) && !c.edit)
      show_selection(hwnd, c);
    return r;
  }
  switch (msg) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
      c.drop_height = cs ? cs->cy : 100;
      DWORD list_style = WS_POPUP | WS_BORDER | WS_VSCROLL | LBS_NOINTEGRALHEIGHT |
                         ((style_of(hwnd) & CBS_SORT) ? LBS_SORT : 0);
      c.list = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, u"ComboLBox", u"",
                               list_style, 0, 0, 10, 10, hwnd, nullptr, nullptr, nullptr);
      if (c.list == nullptr) return -1;
      SetPropW(c.list, combo_prop, hwnd);
      if (has_edit(hwnd)) {
        c.edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 10, 10, hwnd,
                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(edit_id)), nullptr, nullptr);
        if (c.edit == nullptr) return -1;
        SetPropW(c.edit, combo_prop, hwnd);
      }
      fit_height(hwnd, c);
      return 0;
    }
    case WM_DESTROY:
      if (c.list) DestroyWindow(c.list);
      c.list = nullptr;
      return 0;
    case WM_SIZE:
      layout(hwnd, c);
      return 0;
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
      auto* m = reinterpret_cast<const MSG*>(lp);
      if (c.dropped && m && m->message == WM_KEYDOWN && (m->wParam == VK_RETURN || m->wParam == VK_ESCAPE))
        code |= DLGC_WANTALLKEYS;
      return code;
    }
    case WM_SETFONT:
      c.font = reinterpret_cast<HFONT>(wp);
      SendMessageW(c.list, WM_SETFONT, wp, 0);
      if (c.edit) SendMessageW(c.edit, WM_SETFONT, wp, 0);
      fit_height(hwnd, c);
      if (LOWORD(lp)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_ENABLE:
      if (c.edit) EnableWindow(c.edit, wp != 0);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_PAINT: {
      paint_client(hwnd, [&](HDC dc) { paint(hwnd, c, dc); });
      return 0;
    }
    case WM_SETTEXT: {
      auto* text = reinterpret_cast<LPCWSTR>(lp);
      if (c.edit) {
        c.setting_text = true;
        SetWindowTextW(c.edit, text);
        c.setting_text = false;
        return DefWindowProcW(hwnd, msg, wp, lp);
      }
      LRESULT found = SendMessageW(c.list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), lp);
      if (found < 0) return CB_ERR;
      SendMessageW(c.list, LB_SETCURSEL, static_cast<WPARAM>(found), 0);
      show_selection(hwnd, c);
      return TRUE;
    }
    case WM_SETFOCUS:
      if (c.edit) {
        SetFocus(c.edit);
        return 0;
      }
      c.focused = true;
      InvalidateRect(hwnd, nullptr, FALSE);
      notify_parent(hwnd, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      if (c.edit) return 0;
      c.focused = false;
      close_up(hwnd, c, false);
      if (!IsWindow(hwnd)) return 0;
      InvalidateRect(hwnd, nullptr, FALSE);
      notify_parent(hwnd, CBN_KILLFOCUS);
      return 0;
    case WM_COMMAND:
      if (reinterpret_cast<HWND>(lp) == c.edit && c.edit) {
        switch (HIWORD(wp)) {
          case EN_CHANGE:
            DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(window_text(c.edit).c_str()));
            if (!c.setting_text) notify_parent(hwnd, CBN_EDITCHANGE);
            break;
          case EN_UPDATE:
            if (!c.setting_text) notify_parent(hwnd, CBN_EDITUPDATE);
            break;
          case EN_SETFOCUS:
            c.focused = true;
            InvalidateRect(hwnd, nullptr, FALSE);
            notify_parent(hwnd, CBN_SETFOCUS);
            break;
          case EN_KILLFOCUS:
            c.focused = false;
            close_up(hwnd, c, false);
            if (!IsWindow(hwnd)) return 0;
            InvalidateRect(hwnd, nullptr, FALSE);
            notify_parent(hwnd, CBN_KILLFOCUS);
            break;
          default:
            break;
        }
      }
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      SetFocus(hwnd);
      if (!IsWindow(hwnd)) return 0;
      RECT b = button_rect(hwnd);
      if (!c.edit || PtInRect(&b, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)})) {
        if (c.dropped)
          close_up(hwnd, c, true);
        else
          drop(hwnd, c);
      }
      return 0;
    }
    case WM_KEYDOWN:
      if (!key(hwnd, c, wp, false)) return DefWindowProcW(hwnd, msg, wp, lp);
      return 0;
    case WM_SYSKEYDOWN:
      if ((wp == VK_DOWN || wp == VK_UP) && key(hwnd, c, wp, true)) return 0;
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_CHAR:
      if (!c.edit && wp >= 0x20) {
        int before = cur_sel(c);
        SendMessageW(c.list, WM_CHAR, wp, lp);
        int after = cur_sel(c);
        if (after != before) {
          show_selection(hwnd, c);
          notify_parent(hwnd, CBN_SELCHANGE);
        }
      }
      return 0;
    case WM_MOUSEWHEEL:
      if (c.dropped) return SendMessageW(c.list, msg, wp, lp);  // scrolls the open list
      user_select(hwnd, c, cur_sel(c) - GET_WHEEL_DELTA_WPARAM(wp) / WHEEL_DELTA);
      return 0;
    case CB_SETCURSEL: {
      LRESULT r = SendMessageW(c.list, LB_SETCURSEL, wp, 0);
      show_selection(hwnd, c);
      return r;
    }
    case CB_SELECTSTRING: {
      LRESULT r = SendMessageW(c.list, LB_SELECTSTRING, wp, lp);
      if (r >= 0) show_selection(hwnd, c);
      return r;
    }
    case CB_RESETCONTENT:
      SendMessageW(c.list, LB_RESETCONTENT, 0, 0);
      if (!c.edit) show_selection(hwnd, c);
      return CB_OKAY;
    case CB_SHOWDROPDOWN:
      if (wp)
        drop(hwnd, c);
      else
        close_up(hwnd, c, true);
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return c.dropped;
    case CB_SETDROPPEDWIDTH: {
      if (static_cast<int>(wp) < 0) return CB_ERR;
      c.dropped_width = static_cast<int>(wp);
      RECT wr;
      GetWindowRect(hwnd, &wr);
      return std::max<int>(c.dropped_width, wr.right - wr.left);
    }
    case CB_GETDROPPEDWIDTH: {
      RECT wr;
      GetWindowRect(hwnd, &wr);
      return std::max<int>(c.dropped_width, wr.right - wr.left);
    }
    case CB_GETDROPPEDCONTROLRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      if (r == nullptr) return CB_ERR;
      GetWindowRect(hwnd, r);
      r->bottom = r->top + c.drop_height;
      return TRUE;
    }
    case CB_SETCUEBANNER: {
      auto* text = reinterpret_cast<LPCWSTR>(lp);
      c.cue = text ? text : u"";
      if (c.edit) SendMessageW(c.edit, EM_SETCUEBANNER, 0, lp);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 1;
    }
    case CB_GETCUEBANNER: {
      auto* buffer = reinterpret_cast<LPWSTR>(wp);
      int size = static_cast<int>(lp);
      if (buffer == nullptr || size <= 0) return 0;
      std::size_t n = std::min(c.cue.size(), static_cast<std::size_t>(size - 1));
      std::copy_n(c.cue.data(), n, buffer);
      buffer[n] = 0;
      return 1;
    }
    case CB_GETCOMBOBOXINFO:
      return GetComboBoxInfo(hwnd, reinterpret_cast<PCOMBOBOXINFO>(lp));
    case CB_LIMITTEXT:
      return c.edit ? SendMessageW(c.edit, EM_LIMITTEXT, wp, 0) : CB_ERR;
    case CB_GETEDITSEL:
      return c.edit ? SendMessageW(c.edit, EM_GETSEL, wp, lp) : CB_ERR;
    case CB_SETEDITSEL:
      if (!c.edit) return CB_ERR;
      SendMessageW(c.edit, EM_SETSEL, static_cast<WPARAM>(static_cast<short>(LOWORD(lp))),
                   static_cast<LPARAM>(static_cast<short>(HIWORD(lp))));
      return TRUE;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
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
  auto rec = combo_record(combo_hwnd);
  if (rec) close_up(combo_hwnd, *rec, chosen);
}

WNDPROC combobox_window_proc() { return combo_proc; }

}  // namespace tess::controls

BOOL GetComboBoxInfo(HWND hwnd, PCOMBOBOXINFO info) noexcept {
  using namespace tess::controls;
  auto rec = combo_record(hwnd);
  if (!rec || info == nullptr || info->cbSize != sizeof(COMBOBOXINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  info->rcItem = item_rect(hwnd);
  info->rcButton = button_rect(hwnd);
  info->stateButton = rec->dropped ? STATE_SYSTEM_PRESSED : 0;
  info->hwndCombo = hwnd;
  info->hwndItem = rec->edit ? rec->edit : hwnd;
  info->hwndList = rec->list;
  return TRUE;
}
