// The default window procedure.
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/window/detail/move_size.hpp"
#include "platform/window/detail/state.hpp"
#include "platform/window/detail/tree.hpp"
#include "platform/window/gdi_dc.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/windows.hpp"

using namespace tess::winsys::detail;

namespace {

HWND parent_if_child(HWND hwnd) {
  lock_t lk(state().mtx);
  auto w = find_window(hwnd);
  return (w && (w->style & WS_CHILD)) ? w->parent : nullptr;
}

WORD apply_ui_action(WORD state_bits, WPARAM wp) {
  WORD flags = HIWORD(wp) & (UISF_HIDEFOCUS | UISF_HIDEACCEL);
  switch (LOWORD(wp)) {
    case UIS_SET: return state_bits | flags;
    case UIS_CLEAR: return state_bits & ~flags;
    case UIS_INITIALIZE: return flags;
    default: return state_bits;
  }
}

bool contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

LRESULT hit_test(const window_record& w, POINT pt) {
  auto wr = window_rect_on_screen(w);
  if (!contains(wr, pt)) return HTNOWHERE;
  if (w.style & WS_MINIMIZE) return HTCAPTION;
  if (contains(client_rect_on_screen(w), pt)) return HTCLIENT;
  auto in = frame_insets(w.style & ~WS_CAPTION, w.exstyle, w.dpi);
  bool left = pt.x < wr.left + in.left, right = pt.x >= wr.right - in.right;
  bool top = pt.y < wr.top + in.top, bottom = pt.y >= wr.bottom - in.bottom;
  if (w.style & WS_THICKFRAME) {
    if (top && left) return HTTOPLEFT;
    if (top && right) return HTTOPRIGHT;
    if (bottom && left) return HTBOTTOMLEFT;
    if (bottom && right) return HTBOTTOMRIGHT;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    if (top) return HTTOP;
    if (bottom) return HTBOTTOM;
  } else if (left || right || top || bottom) {
    return HTBORDER;
  }
  if ((w.style & WS_CAPTION) == WS_CAPTION) return HTCAPTION;
  return HTNOWHERE;
}

HBRUSH class_brush(HBRUSH b) {
  auto v = reinterpret_cast<std::uintptr_t>(b);
  if (v != 0 && v <= 31) return GetSysColorBrush(static_cast<int>(v - 1));  // (HBRUSH)(COLOR_xxx + 1)
  return b;
}

// A plain frame for the headless display: border and caption band.
void paint_frame(HWND hwnd) {
  window_ptr w;
  surface_ptr* target = nullptr;
  {
    lock_t lk(state().mtx);
    w = find_window(hwnd);
    if (!w || w->parent != nullptr || !w->backing) return;
    target = &w->backing;
  }
  lock_t lk(state().mtx);
  if (w->client.left == 0 && w->client.top == 0 && w->client.right == w->rect.right - w->rect.left &&
      w->client.bottom == w->rect.bottom - w->rect.top)
    return;
  cairo_t* cr = cairo_create(target->get());
  int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_rectangle(cr, w->client.left, w->client.top, w->client.right - w->client.left, w->client.bottom - w->client.top);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  bool active = state().foreground == hwnd;
  if (active) {
    cairo_set_source_rgb(cr, 0.25, 0.45, 0.75);
  } else {
    cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
  }
  cairo_fill(cr);
  cairo_destroy(cr);
}

}  // namespace

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
  auto& s = state();
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      lock_t lk(s.mtx);
      auto w = find_window(hwnd);
      if (w && cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) w->text = cs->lpszName;
      return TRUE;
    }
    case WM_NCCALCSIZE: {
      lock_t lk(s.mtx);
      auto w = find_window(hwnd);
      if (!w) return 0;
      RECT* r = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : reinterpret_cast<RECT*>(lParam);
      if (r == nullptr) return 0;
      if (w->style & WS_MINIMIZE) {
        r->right = r->left;
        r->bottom = r->top;
        return 0;
      }
      auto in = frame_insets(w->style, w->exstyle, w->dpi);
      r->left += in.left;
      r->top += in.top;
      r->right = std::max(r->left, r->right - in.right);
      r->bottom = std::max(r->top, r->bottom - in.bottom);
      return 0;
    }
    case WM_NCHITTEST: {
      lock_t lk(s.mtx);
      auto w = find_window(hwnd);
      return w ? hit_test(*w, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) : HTNOWHERE;
    }
    case WM_SETTEXT: {
      lock_t lk(s.mtx);
      auto w = find_window(hwnd);
      if (!w) return FALSE;
      auto* text = reinterpret_cast<LPCWSTR>(lParam);
      w->text = text ? text : u"";
      return TRUE;
    }
    case WM_GETTEXT: {
      lock_t lk(s.mtx);
      auto w = find_window(hwnd);
      if (!w) return 0;
      return copy_to_buffer(w->text, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
    }
    case WM_GETTEXTLENGTH: {
      lock_t lk(s.mtx);
      auto w = find_window(hwnd);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SYSCOMMAND: {
      // Where the mouse went down: lParam for mouse-started commands, else the message position.
      DWORD pos = lParam != 0 ? static_cast<DWORD>(lParam) : GetMessagePos();
      POINT origin{GET_X_LPARAM(pos), GET_Y_LPARAM(pos)};
      switch (wParam & 0xFFF0) {
        case SC_CLOSE: SendMessageW(hwnd, WM_CLOSE, 0, 0); break;
        case SC_MOVE: run_move_size_loop(hwnd, 0, origin); break;
        case SC_SIZE: run_move_size_loop(hwnd, wParam & 0xF, origin); break;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); break;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
        default: break;
      }
      return 0;
    }
    case WM_NCLBUTTONDOWN: {
      DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
      if (wParam == static_cast<WPARAM>(HTCAPTION) && !(style & WS_MAXIMIZE)) {
        SendMessageW(hwnd, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
      } else if (wParam >= static_cast<WPARAM>(HTLEFT) && wParam <= static_cast<WPARAM>(HTBOTTOMRIGHT) &&
                 (style & WS_THICKFRAME) && !(style & WS_MAXIMIZE)) {
        SendMessageW(hwnd, WM_SYSCOMMAND, SC_SIZE | (wParam - HTLEFT + WMSZ_LEFT), lParam);
      }
      return 0;
    }
    case WM_NCLBUTTONDBLCLK: {
      DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
      if (wParam == static_cast<WPARAM>(HTCAPTION) && (style & WS_MAXIMIZEBOX) && (style & WS_THICKFRAME))
        SendMessageW(hwnd, WM_SYSCOMMAND, (style & WS_MAXIMIZE) ? SC_RESTORE : SC_MAXIMIZE, lParam);
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      HBRUSH brush = nullptr;
      {
        lock_t lk(s.mtx);
        auto w = find_window(hwnd);
        if (!w) return 0;
        brush = class_brush(w->cls->background);
      }
      if (brush == nullptr) return 0;
      RECT rc;
      GetClientRect(hwnd, &rc);
      FillRect(reinterpret_cast<HDC>(wParam), &rc, brush);
      return 1;
    }
    case WM_NCPAINT:
      paint_frame(hwnd);
      return 0;
    case WM_NCACTIVATE:
      invalidate_frame(hwnd);
      return TRUE;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) SetFocus(hwnd);
      return 0;
    case WM_MOUSEACTIVATE: {
      if (HWND parent = parent_if_child(hwnd)) {
        if (LRESULT r = SendMessageW(parent, WM_MOUSEACTIVATE, wParam, lParam)) return r;
      }
      return MA_ACTIVATE;
    }
    case WM_SETCURSOR: {
      HWND parent = nullptr;
      HCURSOR cursor = nullptr;
      {
        lock_t lk(s.mtx);
        auto w = find_window(hwnd);
        if (!w) return FALSE;
        if (w->style & WS_CHILD) parent = w->parent;
        cursor = w->cls->cursor;
      }
      if (parent != nullptr && SendMessageW(parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
      if (LOWORD(lParam) == HTCLIENT && reinterpret_cast<HWND>(wParam) == hwnd && cursor != nullptr) {
        SetCursor(cursor);
        return TRUE;
      }
      return FALSE;
    }
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
    case WM_CONTEXTMENU:
      if (HWND parent = parent_if_child(hwnd)) SendMessageW(parent, msg, wParam, lParam);
      return 0;
    case WM_WINDOWPOSCHANGING: {
      auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
      if (wp == nullptr || (wp->flags & SWP_NOSIZE)) return 0;
      DWORD style = 0;
      {
        lock_t lk(s.mtx);
        auto w = find_window(hwnd);
        if (!w) return 0;
        style = w->style;
      }
      if (has_size_limits(style) && !(style & (WS_MINIMIZE | WS_MAXIMIZE))) {
        SIZE size = limit_size(hwnd, SIZE{wp->cx, wp->cy});
        wp->cx = size.cx;
        wp->cy = size.cy;
      }
      return 0;
    }
    case WM_WINDOWPOSCHANGED: {
      auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
      if (wp == nullptr) return 0;
      RECT client{};
      POINT pos{};
      DWORD style = 0;
      {
        lock_t lk(s.mtx);
        auto w = find_window(hwnd);
        if (!w) return 0;
        client = w->client;
        pos = POINT{w->rect.left + w->client.left, w->rect.top + w->client.top};
        style = w->style;
      }
      if (!(wp->flags & SWP_NOCLIENTSIZE)) {
        WPARAM type = (style & WS_MINIMIZE) ? SIZE_MINIMIZED : (style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : SIZE_RESTORED;
        SendMessageW(hwnd, WM_SIZE, type, MAKELPARAM(client.right - client.left, client.bottom - client.top));
      }
      if (!(wp->flags & SWP_NOCLIENTMOVE)) SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(pos.x, pos.y));
      return 0;
    }
    case WM_RBUTTONUP: {
      POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ClientToScreen(hwnd, &pt);
      SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(pt.x, pt.y));
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_F1 && !(GetKeyState(VK_SHIFT) & 0x8000) && !(GetKeyState(VK_CONTROL) & 0x8000)) {
        HELPINFO info;
        info.iContextType = HELPINFO_WINDOW;
        info.iCtrlId = static_cast<int>(GetWindowLongPtrW(hwnd, GWLP_ID));
        info.hItemHandle = hwnd;
        GetCursorPos(&info.MousePos);
        SendMessageW(hwnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
      }
      return 0;
    case WM_HELP:
      if (HWND parent = parent_if_child(hwnd)) return SendMessageW(parent, msg, wParam, lParam);
      return 0;
    case WM_SETICON:
    case WM_GETICON: {
      lock_t lk(s.mtx);
      auto w = find_window(hwnd);
      if (!w) return 0;
      HICON& slot = wParam == ICON_BIG ? w->icon_big : w->icon_small;
      if (msg == WM_GETICON) return reinterpret_cast<LRESULT>(slot ? slot : (wParam == ICON_SMALL2 ? w->icon_big : nullptr));
      return reinterpret_cast<LRESULT>(std::exchange(slot, reinterpret_cast<HICON>(lParam)));
    }
    case WM_KEYUP:
    case WM_SYSKEYUP:
      if ((wParam == VK_F10 && (GetKeyState(VK_SHIFT) & 0x8000)) || wParam == VK_APPS)
        SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), -1);
      return 0;
    case WM_SYSKEYDOWN:
      if (wParam == VK_F4 && (lParam & (LPARAM(1) << 29))) {
        HWND top = GetAncestor(hwnd, GA_ROOT);
        PostMessageW(top, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_CHANGEUISTATE: {
      if (HWND parent = parent_if_child(hwnd)) return SendMessageW(parent, msg, wParam, lParam);
      WORD current = 0;
      {
        lock_t lk(s.mtx);
        auto w = find_window(hwnd);
        if (!w) return 0;
        current = w->ui_state;
      }
      if (apply_ui_action(current, wParam) != current || LOWORD(wParam) == UIS_INITIALIZE)
        SendMessageW(hwnd, WM_UPDATEUISTATE, wParam, 0);
      return 0;
    }
    case WM_UPDATEUISTATE: {
      std::vector<HWND> kids;
      {
        lock_t lk(s.mtx);
        auto w = find_window(hwnd);
        if (!w) return 0;
        w->ui_state = apply_ui_action(w->ui_state, wParam);
        kids = w->children;
      }
      for (HWND c : kids) SendMessageW(c, WM_UPDATEUISTATE, wParam, lParam);
      return 0;
    }
    case WM_QUERYUISTATE: {
      lock_t lk(s.mtx);
      auto w = find_window(hwnd);
      return w ? w->ui_state : 0;
    }
    case WM_SETREDRAW: {
      lock_t lk(s.mtx);
      if (auto w = find_window(hwnd)) w->redraw_off = wParam == 0;
      return 0;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    default:
      return 0;
  }
}
