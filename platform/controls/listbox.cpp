#include "platform/controls/listbox.hpp"

#include <algorithm>
#include <vector>

#include "platform/base/utf.hpp"
#include "platform/controls/detail/classes.hpp"
#include "platform/controls/detail/combo_link.hpp"
#include "platform/controls/detail/common.hpp"
#include "platform/window/input.hpp"
#include "platform/window/scrollbar.hpp"

namespace tess::controls {
namespace {

struct item {
  std::u16string text;
  LPARAM data = 0;
};

struct listbox {
  std::vector<item> items;
  int sel = -1;
  int top = 0;
  int item_height = 0;  // 0: from the font
  bool focused = false;
  bool tracking = false;
  bool vscroll = false;
  bool combo_list = false;
  bool scrolling = false;  // a combo box's list tracks its scroll bar
  std::u16string typed;    // type-to-select prefix
  LONG typed_time = 0;
  HFONT font = nullptr;
};

DWORD style_of(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }

int item_height(HWND hwnd, listbox& l) {
  if (l.item_height > 0) return l.item_height;
  HDC dc = measure_dc(hwnd, l.font);
  int h = line_height(dc) + scale(hwnd, 2);
  release_measure_dc(hwnd, dc);
  return h;
}

int visible_count(HWND hwnd, listbox& l) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  return std::max(1, static_cast<int>(rc.bottom - rc.top) / item_height(hwnd, l));
}

int count(const listbox& l) { return static_cast<int>(l.items.size()); }

void update_scroll(HWND hwnd, listbox& l) {
  int vis = visible_count(hwnd, l);
  l.top = std::clamp(l.top, 0, std::max(0, count(l) - vis));
  if (!l.vscroll) return;
  SCROLLINFO si;
  si.fMask =
      SIF_RANGE | SIF_PAGE | SIF_POS | ((style_of(hwnd) & LBS_DISABLENOSCROLL) ? SIF_DISABLENOSCROLL : 0);
  si.nMin = 0;
  si.nMax = std::max(0, count(l) - 1);
  si.nPage = static_cast<UINT>(vis);
  si.nPos = l.top;
  SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
}

void redraw(HWND hwnd) { InvalidateRect(hwnd, nullptr, FALSE); }

void set_top(HWND hwnd, listbox& l, int top) {
  l.top = top;
  update_scroll(hwnd, l);
  redraw(hwnd);
}

void ensure_visible(HWND hwnd, listbox& l, int index) {
  if (index < 0) return;
  int vis = visible_count(hwnd, l);
  if (index < l.top)
    set_top(hwnd, l, index);
  else if (index >= l.top + vis)
    set_top(hwnd, l, index - vis + 1);
}

void select(HWND hwnd, listbox& l, int index) {
  if (index < -1 || index >= count(l)) index = -1;
  if (index == l.sel) return;
  l.sel = index;
  ensure_visible(hwnd, l, index);
  redraw(hwnd);
}

// A user selection: LBN_SELCHANGE for LBS_NOTIFY lists (a combo box's list tells its combo).
void user_select(HWND hwnd, listbox& l, int index) {
  index = std::clamp(index, 0, count(l) - 1);
  if (count(l) == 0 || index == l.sel) return;
  select(hwnd, l, index);
  if (style_of(hwnd) & LBS_NOTIFY) notify_parent(hwnd, LBN_SELCHANGE);
}

int insert(HWND hwnd, listbox& l, int index, LPCWSTR text, bool sorted) {
  item it;
  it.text = text ? text : u"";
  if (sorted) {
    auto pos = std::upper_bound(
        l.items.begin(), l.items.end(), it.text,
        [](const std::u16string& t, const item& x) { return compare_no_case(t, x.text) < 0; });
    index = static_cast<int>(pos - l.items.begin());
  } else if (index < 0 || index > count(l)) {
    if (index != -1) return static_cast<int>(LB_ERR);
    index = count(l);
  }
  l.items.insert(l.items.begin() + index, std::move(it));
  if (l.sel >= index) ++l.sel;
  update_scroll(hwnd, l);
  redraw(hwnd);
  return index;
}

// Case-insensitive search from after `start` (-1: from the beginning), wrapping.
int find(const listbox& l, int start, LPCWSTR text, bool exact) {
  if (text == nullptr || l.items.empty()) return static_cast<int>(LB_ERR);
  std::u16string_view wanted(text);
  int n = count(l);
  int first = (start < 0 || start >= n) ? 0 : start + 1;
  for (int k = 0; k < n; ++k) {
    const auto& t = l.items[static_cast<std::size_t>((first + k) % n)].text;
    if (exact ? compare_no_case(t, wanted) == 0 : starts_with_no_case(t, wanted)) return (first + k) % n;
  }
  return static_cast<int>(LB_ERR);
}

int index_at(HWND hwnd, listbox& l, POINT pt) {
  return l.top + static_cast<int>(pt.y) / item_height(hwnd, l);
}

void paint(HWND hwnd, listbox& l, HDC dc) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  auto colours = control_colours(hwnd, dc, WM_CTLCOLORLISTBOX);
  fill(dc, rc, colours.background);
  SelectObject(dc, font_or_default(hwnd, l.font));
  int h = item_height(hwnd, l);
  const bool enabled = IsWindowEnabled(hwnd);
  for (int i = l.top, y = 0; i < count(l) && y < rc.bottom; ++i, y += h) {
    RECT r{rc.left, y, rc.right, y + h};
    const bool selected = i == l.sel && !(style_of(hwnd) & LBS_NOSEL);
    if (selected) fill(dc, r, palette(colour::selection, colours.dark));
    RECT tr = r;
    tr.left += scale(hwnd, 2);
    COLORREF c = !enabled   ? palette(colour::gray_text, colours.dark)
                 : selected ? palette(colour::selection_text, colours.dark)
                            : colours.text;
    draw_text(dc, l.items[static_cast<std::size_t>(i)].text, tr,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, c);
    if (selected && l.focused && !l.combo_list && !focus_cues_hidden(hwnd))
      dotted_frame(dc, r, palette(colour::selection_text, colours.dark));
  }
}

void key_down(HWND hwnd, listbox& l, WPARAM vk) {
  int vis = visible_count(hwnd, l);
  int cur = l.sel < 0 ? -1 : l.sel;
  switch (vk) {
    case VK_UP:
      user_select(hwnd, l, cur < 0 ? 0 : cur - 1);
      break;
    case VK_DOWN:
      user_select(hwnd, l, cur + 1);
      break;
    case VK_PRIOR:
      user_select(hwnd, l, cur - (vis - 1));
      break;
    case VK_NEXT:
      user_select(hwnd, l, cur + (vis - 1));
      break;
    case VK_HOME:
      user_select(hwnd, l, 0);
      break;
    case VK_END:
      user_select(hwnd, l, count(l) - 1);
      break;
    default:
      break;
  }
}

void type_select(HWND hwnd, listbox& l, char16_t ch) {
  LONG now = GetMessageTime();
  if (now - l.typed_time > 1000) l.typed.clear();
  l.typed_time = now;
  l.typed.push_back(ch);
  // The same letter again steps through the items that start with it.
  bool repeat = l.typed.size() > 1 && std::all_of(l.typed.begin(), l.typed.end(), [&](char16_t c) {
                  return ascii_lower(c) == ascii_lower(ch);
                });
  std::u16string prefix = repeat ? std::u16string(1, ch) : l.typed;
  int start = (l.typed.size() == 1 || repeat) ? l.sel : l.sel - 1;
  int found = find(l, start, prefix.c_str(), false);
  if (found >= 0) user_select(hwnd, l, found);
}

void scroll(HWND hwnd, listbox& l, WORD request) {
  int vis = visible_count(hwnd, l);
  int top = l.top;
  switch (request) {
    case SB_LINEUP:
      --top;
      break;
    case SB_LINEDOWN:
      ++top;
      break;
    case SB_PAGEUP:
      top -= vis;
      break;
    case SB_PAGEDOWN:
      top += vis;
      break;
    case SB_TOP:
      top = 0;
      break;
    case SB_BOTTOM:
      top = count(l);
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      SCROLLINFO si;
      si.fMask = SIF_TRACKPOS;
      GetScrollInfo(hwnd, SB_VERT, &si);
      top = si.nTrackPos;
      break;
    }
    default:
      return;
  }
  set_top(hwnd, l, top);
}

// Shrinks the height to whole items unless LBS_NOINTEGRALHEIGHT.
void fit_integral_height(HWND hwnd, listbox& l) {
  if ((style_of(hwnd) & LBS_NOINTEGRALHEIGHT) || l.combo_list) return;
  RECT rc, wr;
  GetClientRect(hwnd, &rc);
  GetWindowRect(hwnd, &wr);
  int h = item_height(hwnd, l);
  int extra = (rc.bottom - rc.top) % h;
  if (extra == 0 || rc.bottom - rc.top < h) return;
  SetWindowPos(hwnd, nullptr, 0, 0, wr.right - wr.left, wr.bottom - wr.top - extra,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT list_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, bool combo_list) noexcept {
  if (msg == WM_NCCREATE) {
    auto rec = attach_record<listbox>(hwnd);
    rec->vscroll = style_of(hwnd) & WS_VSCROLL;
    rec->combo_list = combo_list;
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  if (msg == WM_NCDESTROY) {
    detach_record<listbox>(hwnd);
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  auto rec = record_of<listbox>(hwnd);
  if (!rec) return DefWindowProcW(hwnd, msg, wp, lp);
  listbox& l = *rec;
  if (msg == WM_GETFONT) return reinterpret_cast<LRESULT>(l.font);
  if (msg == WM_ERASEBKGND) return 1;  // the painter fills everything
  const bool sorted = style_of(hwnd) & LBS_SORT;
  switch (msg) {
    case WM_CREATE:
      fit_integral_height(hwnd, l);
      update_scroll(hwnd, l);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT:
      l.font = reinterpret_cast<HFONT>(wp);
      fit_integral_height(hwnd, l);
      update_scroll(hwnd, l);
      if (LOWORD(lp)) redraw(hwnd);
      return 0;
    case WM_SIZE:
      update_scroll(hwnd, l);
      redraw(hwnd);
      return 0;
    case WM_ENABLE:
      redraw(hwnd);
      return 0;
    case WM_NCPAINT:
      paint_nonclient(hwnd, palette(colour::border, window_dark(hwnd)),
                      palette(colour::window, window_dark(hwnd)));
      return 0;
    case WM_PAINT: {
      paint_client(hwnd, [&](HDC dc) { paint(hwnd, l, dc); });
      paint_nonclient(hwnd, palette(colour::border, window_dark(hwnd)),
                      palette(colour::window, window_dark(hwnd)));
      return 0;
    }
    case WM_SETFOCUS:
      l.focused = true;
      redraw(hwnd);
      if (style_of(hwnd) & LBS_NOTIFY) notify_parent(hwnd, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      l.focused = false;
      redraw(hwnd);
      if (style_of(hwnd) & LBS_NOTIFY) notify_parent(hwnd, LBN_KILLFOCUS);
      return 0;
    case WM_MOUSEACTIVATE:
      if (combo_list) return MA_NOACTIVATE;
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      RECT rc;
      GetClientRect(hwnd, &rc);
      if (combo_list) {
        if (!PtInRect(&rc, pt)) {
          POINT screen = pt;
          ClientToScreen(hwnd, &screen);
          if (winsys::scroll_bar_hit_test(hwnd, screen) == HTVSCROLL) {
            // The popup's own scroll bar: track it, then take the capture back.
            l.scrolling = true;
            winsys::track_scroll_bar(hwnd, static_cast<WPARAM>(HTVSCROLL), MAKELPARAM(screen.x, screen.y));
            l.scrolling = false;
            if (IsWindow(hwnd) && combo_dropped(combo_of_list(hwnd))) SetCapture(hwnd);
            return 0;
          }
          // A press anywhere else closes it.
          combo_list_done(combo_of_list(hwnd), false);
          return 0;
        }
        l.tracking = true;
        select(hwnd, l, index_at(hwnd, l, pt));
        return 0;
      }
      SetFocus(hwnd);
      if (!IsWindow(hwnd)) return 0;
      int index = index_at(hwnd, l, pt);
      if (index < count(l)) user_select(hwnd, l, index);
      if (!IsWindow(hwnd)) return 0;
      if (msg == WM_LBUTTONDBLCLK && (style_of(hwnd) & LBS_NOTIFY) && index < count(l)) {
        notify_parent(hwnd, LBN_DBLCLK);
        return 0;
      }
      l.tracking = true;
      SetCapture(hwnd);
      return 0;
    }
    case WM_MOUSEMOVE: {
      POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      RECT rc;
      GetClientRect(hwnd, &rc);
      if (combo_list && PtInRect(&rc, pt)) {
        int index = index_at(hwnd, l, pt);
        if (index < count(l)) select(hwnd, l, index);
      } else if (l.tracking && !combo_list) {
        int index = std::clamp(index_at(hwnd, l, pt), 0, std::max(0, count(l) - 1));
        user_select(hwnd, l, index);
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      if (combo_list) {
        POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        RECT rc;
        GetClientRect(hwnd, &rc);
        if (l.tracking && PtInRect(&rc, pt)) combo_list_done(combo_of_list(hwnd), true);
        l.tracking = false;
        return 0;
      }
      if (l.tracking) {
        l.tracking = false;
        if (GetCapture() == hwnd) ReleaseCapture();
      }
      return 0;
    }
    case WM_CAPTURECHANGED:
      if (combo_list && !l.scrolling && reinterpret_cast<HWND>(lp) != hwnd) {
        if (HWND combo = combo_of_list(hwnd); combo && combo_dropped(combo)) combo_list_done(combo, false);
      }
      l.tracking = false;
      return 0;
    case WM_KEYDOWN:
      key_down(hwnd, l, wp);
      return 0;
    case WM_CHAR:
      if (wp >= 0x20) type_select(hwnd, l, static_cast<char16_t>(wp));
      return 0;
    case WM_VSCROLL:
      scroll(hwnd, l, LOWORD(wp));
      return 0;
    case WM_MOUSEWHEEL:
      set_top(hwnd, l, l.top - 3 * GET_WHEEL_DELTA_WPARAM(wp) / WHEEL_DELTA);
      return 0;
    case LB_ADDSTRING:
      return insert(hwnd, l, -1, reinterpret_cast<LPCWSTR>(lp), sorted);
    case LB_INSERTSTRING:
      return insert(hwnd, l, static_cast<int>(wp), reinterpret_cast<LPCWSTR>(lp), false);
    case LB_DELETESTRING: {
      int index = static_cast<int>(wp);
      if (index < 0 || index >= count(l)) return LB_ERR;
      l.items.erase(l.items.begin() + index);
      if (l.sel == index)
        l.sel = -1;
      else if (l.sel > index)
        --l.sel;
      update_scroll(hwnd, l);
      redraw(hwnd);
      return count(l);
    }
    case LB_RESETCONTENT:
      l.items.clear();
      l.sel = -1;
      l.top = 0;
      update_scroll(hwnd, l);
      redraw(hwnd);
      return 0;
    case LB_GETCOUNT:
      return count(l);
    case LB_GETCURSEL:
      return l.sel;
    case LB_SETCURSEL: {
      int index = static_cast<int>(wp);
      if (index < -1 || index >= count(l)) index = -1;
      select(hwnd, l, index);
      return index == -1 ? LB_ERR : index;
    }
    case LB_GETSEL: {
      int index = static_cast<int>(wp);
      if (index < 0 || index >= count(l)) return LB_ERR;
      return index == l.sel ? 1 : 0;
    }
    case LB_GETTEXT:
    case LB_GETTEXTLEN: {
      int index = static_cast<int>(wp);
      if (index < 0 || index >= count(l)) return LB_ERR;
      const auto& text = l.items[static_cast<std::size_t>(index)].text;
      if (msg == LB_GETTEXT) {
        auto* buffer = reinterpret_cast<LPWSTR>(lp);
        if (buffer == nullptr) return LB_ERR;
        std::copy(text.begin(), text.end(), buffer);
        buffer[text.size()] = 0;
      }
      return static_cast<LRESULT>(text.size());
    }
    case LB_GETITEMDATA:
    case LB_SETITEMDATA: {
      int index = static_cast<int>(wp);
      if (index < 0 || index >= count(l)) return LB_ERR;
      auto& data = l.items[static_cast<std::size_t>(index)].data;
      if (msg == LB_GETITEMDATA) return data;
      data = lp;
      return TRUE;
    }
    case LB_FINDSTRING:
      return find(l, static_cast<int>(wp), reinterpret_cast<LPCWSTR>(lp), false);
    case LB_FINDSTRINGEXACT:
      return find(l, static_cast<int>(wp), reinterpret_cast<LPCWSTR>(lp), true);
    case LB_SELECTSTRING: {
      int found = find(l, static_cast<int>(wp), reinterpret_cast<LPCWSTR>(lp), false);
      if (found >= 0) select(hwnd, l, found);
      return found;
    }
    case LB_GETTOPINDEX:
      return l.top;
    case LB_SETTOPINDEX:
      if (static_cast<int>(wp) < 0 || static_cast<int>(wp) >= std::max(1, count(l))) return LB_ERR;
      set_top(hwnd, l, static_cast<int>(wp));
      return 0;
    case LB_GETITEMHEIGHT:
      return item_height(hwnd, l);
    case LB_SETITEMHEIGHT:
      if (LOWORD(lp) == 0 || LOWORD(lp) > 255) return LB_ERR;
      l.item_height = LOWORD(lp);
      update_scroll(hwnd, l);
      redraw(hwnd);
      return 0;
    case LB_GETITEMRECT: {
      int index = static_cast<int>(wp);
      auto* r = reinterpret_cast<RECT*>(lp);
      if (r == nullptr || index < 0 || index >= count(l)) return LB_ERR;
      RECT rc;
      GetClientRect(hwnd, &rc);
      int h = item_height(hwnd, l);
      *r = RECT{rc.left, (index - l.top) * h, rc.right, (index - l.top + 1) * h};
      return 1;
    }
    case LB_ITEMFROMPOINT: {
      POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      RECT rc;
      GetClientRect(hwnd, &rc);
      int index = std::clamp(index_at(hwnd, l, pt), 0, std::max(0, count(l) - 1));
      return MAKELRESULT(index, PtInRect(&rc, pt) && index < count(l) ? 0 : 1);
    }
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

LRESULT listbox_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  return list_proc(hwnd, msg, wp, lp, false);
}
LRESULT combolbox_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  return list_proc(hwnd, msg, wp, lp, true);
}

}  // namespace

WNDPROC listbox_window_proc() { return listbox_proc; }
WNDPROC combolbox_window_proc() { return combolbox_proc; }

}  // namespace tess::controls
