/*
 * Moves, sizes, shows and orders windows, converts between client and screen coordinates, and does
 * rectangle arithmetic. Showing, placing and deferred moves build on SetWindowPos, which runs
 * set_window_pos on the window's thread. There a position_change carries the state before and
 * after through fixed steps: read the window, ask its handler, compute rectangles, store them,
 * redraw, activate, report, and follow the monitor's DPI. The window table is locked only for
 * short stretches and released before messages are sent, so handlers can call back in; for that
 * reason the window is looked up again before it is written.
 */
#include "platform/window/geometry.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/base/display_units.hpp"
#include "platform/window/detail/state.hpp"
#include "platform/window/detail/tree.hpp"
#include "platform/window/input.hpp"
#include "platform/window/monitors.hpp"
#include "platform/window/paint.hpp"

using namespace tess::winsys::detail;

namespace {

// The rectangle is in the parent's client coordinates; an empty one, or a window without a parent,
// needs no repaint.
void invalidate_parent_area(HWND parent, const RECT& r) {
  if (parent == nullptr || r.left >= r.right || r.top >= r.bottom) return;
  RedrawWindow(parent, &r, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// Windows owned by `owner` (and theirs) move to just above it, keeping their order.
void keep_owned_above(window_table& t, HWND owner) {
  // The front of the list is the top of the z-order. With A owning B and B owning C, the list A,
  // X, B, C first shrinks to A, X and then becomes B, C, A, X.
  auto& tops = t.top_levels;
  std::vector<HWND> owned;
  // This list grows while the loop walks it, which is how windows owned by owned windows are
  // reached. The check against `owned` keeps each window from being added twice, so the walk ends.
  std::vector<HWND> owners{owner};
  for (std::size_t i = 0; i < owners.size(); ++i)
    for (HWND h : tops)
      if (auto o = find_window(t, h);
          o && o->owner == owners[i] && std::find(owned.begin(), owned.end(), h) == owned.end()) {
        owned.push_back(h);
        owners.push_back(h);
      }
  if (owned.empty()) return;
  std::vector<HWND> ordered;  // the owned windows in their present z-order
  for (HWND h : tops)
    if (std::find(owned.begin(), owned.end(), h) != owned.end()) ordered.push_back(h);
  std::erase_if(tops, [&](HWND h) { return std::find(owned.begin(), owned.end(), h) != owned.end(); });
  auto at = std::find(tops.begin(), tops.end(), owner);
  tops.insert(at, ordered.begin(), ordered.end());
  // An owned window does not leave the topmost band, nor enter it.
  std::stable_partition(tops.begin(), tops.end(), [&](HWND h) {
    auto w = find_window(t, h);
    return w && (w->exstyle & WS_EX_TOPMOST);
  });
}

// One SetWindowPos as it goes: the window before and after.
struct position_change {
  // Filled step by step: read_window sets the old values, compute_rectangles the new rectangles,
  // apply_position the visibility and z-order, and set_window_pos the two client flags.
  HWND hwnd = nullptr;
  // Handlers of WM_WINDOWPOSCHANGING and WM_NCCALCSIZE get the address of this, so their edits
  // arrive here.
  WINDOWPOS wp{};
  // Window rectangles are relative to the parent, or to the screen for a top-level window. Client
  // rectangles are relative to the window's own top-left corner.
  RECT old_rect{}, old_client{}, new_rect{}, new_client{};
  bool was_visible = false, now_visible = false;
  HWND parent = nullptr;
  // False for message-only windows too, although they have no parent.
  bool top_level = false;
  UINT cls_style = 0;
  bool sized = false, moved = false, z_changed = false;
  bool client_sized = false, client_moved = false;
};

int width_of(const RECT& r) { return r.right - r.left; }
int height_of(const RECT& r) { return r.bottom - r.top; }

// The window as it is; the request with what it leaves out filled in from it.
bool read_window(position_change& c) {
  auto wt = state().windows.lock();
  auto w = checked_window(*wt, c.hwnd);
  if (!w) return false;
  c.old_rect = w->rect;
  c.old_client = w->client;
  c.was_visible = (w->style & WS_VISIBLE) != 0;
  c.parent = w->parent;
  c.top_level = w->parent == nullptr && !w->message_only;
  c.cls_style = w->cls->style;
  // Filling these in shows the WM_WINDOWPOSCHANGING handler real numbers: a window at {10, 20,
  // 110, 70} with SWP_NOSIZE gets cx 100 and cy 50. If the handler clears the flag but leaves the
  // numbers, the size still stays the same.
  if (c.wp.flags & SWP_NOSIZE) {
    c.wp.cx = width_of(c.old_rect);
    c.wp.cy = height_of(c.old_rect);
  }
  if (c.wp.flags & SWP_NOMOVE) {
    c.wp.x = c.old_rect.left;
    c.wp.y = c.old_rect.top;
  }
  // A handler can still write a negative size afterwards, so compute_rectangles clamps again.
  if (c.wp.cx < 0) c.wp.cx = 0;
  if (c.wp.cy < 0) c.wp.cy = 0;
  return true;
}

// The window rectangle after WM_WINDOWPOSCHANGING, and the client area WM_NCCALCSIZE gives it.
void compute_rectangles(position_change& c, UINT flags) {
  const RECT& old_rect = c.old_rect;
  RECT new_rect{c.wp.x, c.wp.y, c.wp.x + std::max(c.wp.cx, 0), c.wp.y + std::max(c.wp.cy, 0)};
  // The flags win over numbers a handler wrote into wp: with SWP_NOSIZE the old width and height
  // count whatever cx and cy say.
  if (flags & SWP_NOSIZE) {
    new_rect.right = new_rect.left + width_of(old_rect);
    new_rect.bottom = new_rect.top + height_of(old_rect);
  }
  if (flags & SWP_NOMOVE)
    new_rect = RECT{old_rect.left, old_rect.top, old_rect.left + width_of(new_rect),
                    old_rect.top + height_of(new_rect)};
  c.new_rect = new_rect;
  c.sized = width_of(new_rect) != width_of(old_rect) || height_of(new_rect) != height_of(old_rect);
  c.moved = new_rect.left != old_rect.left || new_rect.top != old_rect.top;
  c.new_client = c.old_client;
  // A plain move keeps the client area at the same offset inside the window, so WM_NCCALCSIZE is
  // only sent for a new size or a requested frame change.
  if (c.sized || (flags & SWP_FRAMECHANGED)) {
    NCCALCSIZE_PARAMS p{};
    // The message takes the new window, old window and old client rectangles in one coordinate
    // system, so the window-relative old client area is shifted by the old window's corner.
    p.rgrc[0] = new_rect;
    p.rgrc[1] = old_rect;
    p.rgrc[2] = RECT{old_rect.left + c.old_client.left, old_rect.top + c.old_client.top,
                     old_rect.left + c.old_client.right, old_rect.top + c.old_client.bottom};
    p.lppos = &c.wp;
    SendMessageW(c.hwnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&p));
    // The handler leaves the new client area in rgrc[0]. Taking off the window's corner makes it
    // window-relative again: a window at left 100 with a client area from 108 gives 8.
    c.new_client = RECT{p.rgrc[0].left - new_rect.left, p.rgrc[0].top - new_rect.top,
                        p.rgrc[0].right - new_rect.left, p.rgrc[0].bottom - new_rect.top};
  }
}

// Stores the new place, z-order and visibility in the window.
bool apply_position(position_change& c, UINT flags) {
  // Handlers ran without the lock and may have destroyed the window; SetWindowPos then returns
  // FALSE.
  auto wt = state().windows.lock();
  auto w = find_window(*wt, c.hwnd);
  if (!w) return false;
  w->rect = c.new_rect;
  w->client = c.new_client;
  if (!(flags & SWP_NOZORDER)) {
    auto* list = sibling_list(*wt, *w);
    // The order is copied so it can be compared after linking: a request for the place the window
    // already has must not count as a z-order change. Entering or leaving the topmost band counts
    // even if the order stays the same.
    std::vector<HWND> before = list ? *list : std::vector<HWND>{};
    auto topmost_before = w->exstyle & WS_EX_TOPMOST;
    link_window(*wt, *w, c.wp.hwndInsertAfter);
    if (c.top_level && !(flags & SWP_NOOWNERZORDER)) keep_owned_above(*wt, c.hwnd);
    c.z_changed = (list && before != *list) || topmost_before != (w->exstyle & WS_EX_TOPMOST);
  }
  // When both flags are given, hiding wins because it is applied last.
  if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
  if (flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
  c.now_visible = (w->style & WS_VISIBLE) != 0;
  return true;
}

// A client area that grew without CS_HREDRAW or CS_VREDRAW: only the new area and the frame.
void redraw_grown_client(const position_change& c) {
  // Growing from 100x50 to 120x60 invalidates {100, 0, 120, 60} on the right and {0, 50, 120, 60}
  // at the bottom. A client area that only shrank has just its frame redrawn.
  const int ow = width_of(c.old_client), oh = height_of(c.old_client);
  const int nw = width_of(c.new_client), nh = height_of(c.new_client);
  if (nw > ow) {
    RECT r{ow, 0, nw, nh};
    RedrawWindow(c.hwnd, &r, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }
  if (nh > oh) {
    RECT r{0, oh, nw, nh};
    RedrawWindow(c.hwnd, &r, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }
  invalidate_frame(c.hwnd);
}

void redraw_after_change(const position_change& c, UINT flags) {
  constexpr UINT everything = RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN;
  // A moved child is repainted in full at its new place, but a top-level window that only moved is
  // not.
  if (c.now_visible && (!c.was_visible || (flags & SWP_FRAMECHANGED) || (!c.top_level && c.moved))) {
    RedrawWindow(c.hwnd, nullptr, nullptr, everything);
  } else if (c.now_visible && c.client_sized) {
    // The class styles ask for a full repaint only when their own dimension changed: CS_HREDRAW
    // for the width, CS_VREDRAW for the height.
    const bool redraw_all =
        ((c.cls_style & CS_HREDRAW) && width_of(c.new_client) != width_of(c.old_client)) ||
        ((c.cls_style & CS_VREDRAW) && height_of(c.new_client) != height_of(c.old_client));
    if (redraw_all) {
      RedrawWindow(c.hwnd, nullptr, nullptr, everything);
    } else {
      redraw_grown_client(c);
    }
  }
  // A child that moved, changed size or was hidden may uncover part of its parent, so its old area
  // there is repainted.
  if (!c.top_level && c.was_visible && (c.moved || c.sized || !c.now_visible))
    invalidate_parent_area(c.parent, c.old_rect);
  // After a change of order, siblings may show or be covered within the child's area.
  if (!c.top_level && c.now_visible && c.z_changed) invalidate_parent_area(c.parent, c.new_rect);
}

void activate_after_change(const position_change& c, UINT flags) {
  if (c.now_visible && !(flags & SWP_NOACTIVATE)) {
    DWORD ex = 0;
    {
      // The inner block ends the lock before activate is called.
      auto wt = state().windows.lock();
      if (auto w = find_window(*wt, c.hwnd)) ex = w->exstyle;
    }
    if (!(ex & WS_EX_NOACTIVATE)) activate(c.hwnd, WA_ACTIVE);
  }
  // Not tied to SWP_NOACTIVATE: SW_HIDE passes that flag and must still get here.
  if (c.was_visible && !c.now_visible) release_input_state(c.hwnd, false);
}

// WM_WINDOWPOSCHANGED with the flags of what did not change, when anything did.
void report_change(const position_change& c, UINT flags) {
  // For a plain move this adds SWP_NOCLIENTSIZE, SWP_NOSIZE and SWP_NOZORDER, so the handler can
  // tell that only the position changed.
  if (!c.client_sized) flags |= SWP_NOCLIENTSIZE;
  if (!c.client_moved) flags |= SWP_NOCLIENTMOVE;
  if (!c.sized) flags |= SWP_NOSIZE;
  if (!c.moved) flags |= SWP_NOMOVE;
  if (!c.z_changed) flags |= SWP_NOZORDER;
  // A request that changed nothing sends no message and does not reach the backend, unless
  // SWP_FRAMECHANGED was asked for.
  if (!(c.sized || c.moved || c.z_changed || c.was_visible != c.now_visible || (flags & SWP_FRAMECHANGED)))
    return;
  WINDOWPOS done{c.hwnd,         c.wp.hwndInsertAfter, c.new_rect.left,
                 c.new_rect.top, width_of(c.new_rect), height_of(c.new_rect),
                 flags};
  SendMessageW(c.hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&done));
  if (c.top_level) backend_window_changed(c.hwnd);
}

// A top-level window that moved to a monitor of another DPI.
void follow_monitor_dpi(HWND hwnd) {
  UINT new_dpi = 0, old_dpi = 0;
  RECT suggested{};
  {
    auto wt = state().windows.lock();
    auto w = find_window(*wt, hwnd);
    if (w) {
      old_dpi = w->dpi;
      // The parameters are locked while the window table is held, the same order as in ShowWindow;
      // keep it, since taking the two the other way round could deadlock.
      auto p = state().parameters.lock();
      const auto& m = p->monitors[monitor_index_for_rect(p->monitors, w->rect)];
      new_dpi = m.dpi;
      if (new_dpi != old_dpi) suggested = suggest_for_dpi(*w, new_dpi, m.work);
    }
  }
  // Both locks are released by now. A new_dpi of 0 means the window was already gone.
  if (new_dpi != 0 && new_dpi != old_dpi) change_window_dpi(hwnd, new_dpi, suggested);
}

BOOL set_window_pos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  position_change c;
  c.hwnd = hwnd;
  c.wp = WINDOWPOS{hwnd, after, x, y, cx, cy, flags};
  if (!read_window(c)) return FALSE;
  if (!(flags & SWP_NOSENDCHANGING))
    SendMessageW(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&c.wp));
  // The handler may have edited the flags as well, and from here on its version counts.
  flags = c.wp.flags;
  compute_rectangles(c, flags);
  c.now_visible = c.was_visible;
  if (!apply_position(c, flags)) return FALSE;
  c.client_sized =
      width_of(c.new_client) != width_of(c.old_client) || height_of(c.new_client) != height_of(c.old_client);
  // Compared in parent or screen coordinates, so a client area also counts as moved when only the
  // frame around it changed thickness.
  c.client_moved = (c.new_rect.left + c.new_client.left) != (c.old_rect.left + c.old_client.left) ||
                   (c.new_rect.top + c.new_client.top) != (c.old_rect.top + c.old_client.top);
  if (!(flags & SWP_NOREDRAW)) redraw_after_change(c, flags);
  if (c.top_level) activate_after_change(c, flags);
  report_change(c, flags);
  // Comes after WM_WINDOWPOSCHANGED, so the window hears of the move before any DPI change.
  if (c.top_level && (c.moved || c.sized)) follow_monitor_dpi(hwnd);
  return TRUE;
}

// An HDWP is a pointer to this heap object. BeginDeferWindowPos creates it; EndDeferWindowPos or a
// DeferWindowPos with an invalid window frees it, and the handle must not be used after that.
struct deferred_positions {
  struct item {
    HWND hwnd, after;
    int x, y, cx, cy;
    UINT flags;
  };
  std::vector<item> items;
};

}  // namespace

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) noexcept {
  return static_cast<BOOL>(run_on_window_thread(
      hwnd, [&]() -> LRESULT { return set_window_pos(hwnd, insertAfter, x, y, cx, cy, flags); }));
}

// Leaves z-order and activation alone. Without `repaint` nothing is invalidated here, not even the
// parent's area that the window leaves.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) noexcept {
  return SetWindowPos(hwnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// Returns whether the window was visible before, not whether the command worked. WM_SHOWWINDOW is
// sent only when the visibility is about to change.
BOOL ShowWindow(HWND hwnd, int cmd) noexcept {
  return static_cast<BOOL>(run_on_window_thread(hwnd, [&]() -> LRESULT {
    bool was_visible = false, child = false, minimized = false, maximized = false;
    RECT restore{}, work{};
    {
      auto wt = state().windows.lock();
      auto w = checked_window(*wt, hwnd);
      if (!w) return FALSE;
      was_visible = (w->style & WS_VISIBLE) != 0;
      child = w->parent != nullptr;
      minimized = (w->style & WS_MINIMIZE) != 0;
      maximized = (w->style & WS_MAXIMIZE) != 0;
      // A minimized or maximized window's rect is not its normal place, so the saved rectangle is
      // used.
      restore = (minimized || maximized) ? w->restore : w->rect;
      auto p = state().parameters.lock();
      work = p->monitors[monitor_index_for_rect(p->monitors, w->rect)].work;
    }
    auto set_state = [&](DWORD add, DWORD remove) {
      auto wt = state().windows.lock();
      if (auto w = find_window(*wt, hwnd)) {
        // Saves the normal rectangle only from the normal state. Minimizing a maximized window
        // therefore keeps the earlier rectangle, and a later restore does not come back at the
        // maximized size.
        if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) w->restore = w->rect;
        w->style = (w->style | add) & ~remove;
      }
    };
    // Showing a child window never asks for activation.
    const UINT no_activate = child ? SWP_NOACTIVATE : 0;
    switch (cmd) {
      case SW_HIDE:
        if (!was_visible) return FALSE;
        SendMessageW(hwnd, WM_SHOWWINDOW, FALSE, 0);
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return TRUE;
      case SW_SHOWMAXIMIZED:
        if (!was_visible) SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, 0);
        set_state(WS_MAXIMIZE, WS_MINIMIZE);
        // SWP_FRAMECHANGED has the client area worked out again even if the window already fills
        // the work area.
        SetWindowPos(hwnd, HWND_TOP, work.left, work.top, work.right - work.left, work.bottom - work.top,
                     SWP_SHOWWINDOW | SWP_FRAMECHANGED | no_activate);
        return was_visible;
      case SW_MINIMIZE:
      case SW_SHOWMINIMIZED:
      case SW_SHOWMINNOACTIVE:
        if (!was_visible) SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, 0);
        set_state(WS_MINIMIZE, WS_MAXIMIZE);
        // A minimized window keeps WS_VISIBLE and is parked as a 160x28 window far off at -32000,
        // -32000.
        SetWindowPos(hwnd, nullptr, -32000, -32000, 160, 28,
                     SWP_SHOWWINDOW | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        if (cmd == SW_MINIMIZE && GetActiveWindow() == hwnd) release_input_state(hwnd, false);
        return was_visible;
      case SW_SHOWNORMAL:
      case SW_RESTORE:
      case SW_SHOWDEFAULT:
      case SW_SHOWNOACTIVATE: {
        if (!was_visible) SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, 0);
        UINT act = cmd == SW_SHOWNOACTIVATE ? SWP_NOACTIVATE : no_activate;
        if (minimized || maximized) {
          {
            // The state bits go first, so handlers of the following SetWindowPos already see a
            // normal window. The target rectangle was read at the start.
            auto wt = state().windows.lock();
            if (auto w = find_window(*wt, hwnd)) w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
          }
          SetWindowPos(hwnd, HWND_TOP, restore.left, restore.top, restore.right - restore.left,
                       restore.bottom - restore.top, SWP_SHOWWINDOW | SWP_FRAMECHANGED | act);
        } else {
          SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | act);
        }
        return was_visible;
      }
      case SW_SHOW:
      case SW_SHOWNA:
        if (!was_visible) SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, 0);
        // For SW_SHOWNA the added SWP_NOZORDER makes HWND_TOP have no effect, so the window
        // appears at its present place in the order.
        SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0,
                     SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE |
                         (cmd == SW_SHOWNA ? SWP_NOACTIVATE | SWP_NOZORDER : no_activate));
        return was_visible;
      default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
  }));
}

BOOL IsIconic(HWND hwnd) noexcept {
  return (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_MINIMIZE) ? TRUE : FALSE;
}
BOOL IsZoomed(HWND hwnd) noexcept {
  return (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_MAXIMIZE) ? TRUE : FALSE;
}

// SWP_NOACTIVATE is left out, so a visible top-level window is activated too unless it has
// WS_EX_NOACTIVATE.
BOOL BringWindowToTop(HWND hwnd) noexcept {
  return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* p) noexcept {
  auto wt = state().windows.lock();
  auto w = checked_window(*wt, hwnd);
  if (!w || p == nullptr) return FALSE;
  p->flags = 0;
  bool min = w->style & WS_MINIMIZE, max = w->style & WS_MAXIMIZE;
  // Hidden comes first: a hidden maximized window reports SW_HIDE.
  p->showCmd = !(w->style & WS_VISIBLE) ? SW_HIDE
               : min                    ? SW_SHOWMINIMIZED
               : max                    ? SW_SHOWMAXIMIZED
                                        : SW_SHOWNORMAL;
  p->rcNormalPosition = (min || max) ? w->restore : w->rect;
  p->ptMinPosition = POINT{-1, -1};
  p->ptMaxPosition = POINT{-1, -1};
  return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* p) noexcept {
  if (p == nullptr || !IsWindow(hwnd)) return FALSE;
  RECT r = p->rcNormalPosition;
  const bool empty = r.right <= r.left || r.bottom <= r.top;
  if (empty) {
    // An empty rectangle keeps the window's normal position and size.
    WINDOWPLACEMENT current;
    GetWindowPlacement(hwnd, &current);
    r = current.rcNormalPosition;
  }
  // Only windows without WS_CHILD are fitted to a monitor's work area; a child's rectangle is
  // relative to its parent.
  if ((GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) == 0)
    r = tess::fit_into_work_area(r, MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST));
  if (!IsIconic(hwnd) && !IsZoomed(hwnd)) {
    SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    // A minimized or maximized window stays where it is; the new rectangle waits in `restore`
    // until ShowWindow brings back the normal state.
    auto wt = state().windows.lock();
    if (auto w = find_window(*wt, hwnd)) w->restore = r;
  }
  // Runs after the rectangle is stored, so SW_SHOWNORMAL uses the new one. Hiding a window that is
  // already hidden is skipped.
  if (p->showCmd != SW_HIDE || IsWindowVisible(hwnd)) ShowWindow(hwnd, static_cast<int>(p->showCmd));
  return TRUE;
}

HDWP BeginDeferWindowPos(int count) noexcept {
  if (count < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* d = new deferred_positions;
  // The count only reserves room; more windows than that can be added.
  d->items.reserve(static_cast<std::size_t>(count));
  return reinterpret_cast<HDWP>(d);
}

HDWP DeferWindowPos(HDWP info, HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) noexcept {
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_DWP_HANDLE);
    return nullptr;
  }
  auto* d = reinterpret_cast<deferred_positions*>(info);
  if (!IsWindow(hwnd)) {
    delete d;  // like the system: a failed DeferWindowPos frees the batch
    return nullptr;
  }
  // Nothing moves yet; the request is only queued until EndDeferWindowPos.
  d->items.push_back({hwnd, after, x, y, cx, cy, flags});
  return info;
}

BOOL EndDeferWindowPos(HDWP info) noexcept {
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_DWP_HANDLE);
    return FALSE;
  }
  std::unique_ptr<deferred_positions> d(reinterpret_cast<deferred_positions*>(info));
  BOOL ok = TRUE;
  // Requests are applied one by one in the order they were added. One that fails, such as for a
  // window destroyed since, makes the result FALSE but does not stop the rest.
  for (auto& i : d->items)
    if (!SetWindowPos(i.hwnd, i.after, i.x, i.y, i.cx, i.cy, i.flags)) ok = FALSE;
  return ok;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) noexcept {
  auto wt = state().windows.lock();
  auto w = checked_window(*wt, hwnd);
  if (!w || rect == nullptr) return FALSE;
  *rect = window_rect_on_screen(*wt, *w);
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) noexcept {
  auto wt = state().windows.lock();
  auto w = checked_window(*wt, hwnd);
  if (!w || rect == nullptr) return FALSE;
  *rect = RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
  return TRUE;
}

BOOL GetWindowInfo(HWND hwnd, WINDOWINFO* info) noexcept {
  auto wt = state().windows.lock();
  auto w = checked_window(*wt, hwnd);
  if (!w || info == nullptr) return FALSE;
  info->rcWindow = window_rect_on_screen(*wt, *w);
  info->rcClient = client_rect_on_screen(*wt, *w);
  info->dwStyle = w->style;
  info->dwExStyle = w->exstyle;
  info->dwWindowStatus = state().input.lock()->foreground == hwnd ? 1 : 0;
  info->cxWindowBorders = static_cast<UINT>(w->client.left);
  // The client rectangle is window-relative, so its left edge is the side border, and the height
  // minus its bottom edge is the lower one: 600 high with a client bottom of 592 gives 8.
  info->cyWindowBorders = static_cast<UINT>(w->rect.bottom - w->rect.top - w->client.bottom);
  info->atomWindowType = w->cls->atom;
  info->wCreatorVersion = 0x0A00;
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT pt) noexcept {
  auto wt = state().windows.lock();
  auto w = checked_window(*wt, hwnd);
  if (!w || pt == nullptr) return FALSE;
  auto o = client_origin(*wt, *w);
  pt->x += o.x;
  pt->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT pt) noexcept {
  auto wt = state().windows.lock();
  auto w = checked_window(*wt, hwnd);
  if (!w || pt == nullptr) return FALSE;
  auto o = client_origin(*wt, *w);
  pt->x -= o.x;
  pt->y -= o.y;
  return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) noexcept {
  auto wt = state().windows.lock();
  // A null window stands for the screen, whose origin stays at 0, 0.
  POINT a{}, b{};
  if (from != nullptr) {
    auto w = checked_window(*wt, from);
    if (!w) return 0;
    a = client_origin(*wt, *w);
  }
  if (to != nullptr) {
    auto w = checked_window(*wt, to);
    if (!w) return 0;
    b = client_origin(*wt, *w);
  }
  // With `from` at (100, 50) and `to` at (30, 20) the offset is (70, 30), so the point (5, 5)
  // becomes (75, 35).
  int dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; i < count && points != nullptr; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  // Two windows with the same origin give a valid result of 0, so the last error is cleared to
  // mark success.
  SetLastError(0);
  // Each offset is cut to 16 bits here, while the points were moved by the full value.
  return MAKELONG(dx, dy);
}

BOOL SetRect(LPRECT rc, int left, int top, int right, int bottom) noexcept {
  if (rc == nullptr) return FALSE;
  *rc = RECT{left, top, right, bottom};
  return TRUE;
}
BOOL SetRectEmpty(LPRECT rc) noexcept { return SetRect(rc, 0, 0, 0, 0); }
BOOL IsRectEmpty(const RECT* rc) noexcept {
  return (rc == nullptr || rc->left >= rc->right || rc->top >= rc->bottom) ? TRUE : FALSE;
}
BOOL OffsetRect(LPRECT rc, int dx, int dy) noexcept {
  if (rc == nullptr) return FALSE;
  rc->left += dx;
  rc->right += dx;
  rc->top += dy;
  rc->bottom += dy;
  return TRUE;
}
// Negative amounts shrink the rectangle, and nothing stops the edges from crossing.
BOOL InflateRect(LPRECT rc, int dx, int dy) noexcept {
  if (rc == nullptr) return FALSE;
  rc->left -= dx;
  rc->right += dx;
  rc->top -= dy;
  rc->bottom += dy;
  return TRUE;
}
BOOL IntersectRect(LPRECT out, const RECT* a, const RECT* b) noexcept {
  if (out == nullptr || a == nullptr || b == nullptr) return FALSE;
  // Worked out in a local first, so `out` may be the same rectangle as `a` or `b`. Rectangles that
  // only touch do not intersect: {0, 0, 10, 10} and {10, 0, 20, 10} give left and right both 10,
  // which is empty.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (r.left >= r.right || r.top >= r.bottom) {
    *out = RECT{};
    return FALSE;
  }
  *out = r;
  return TRUE;
}
BOOL UnionRect(LPRECT out, const RECT* a, const RECT* b) noexcept {
  if (out == nullptr || a == nullptr || b == nullptr) return FALSE;
  // An empty rectangle is left out, so its coordinates cannot stretch the union. The result is
  // FALSE only when both are empty.
  if (IsRectEmpty(a)) {
    *out = IsRectEmpty(b) ? RECT{} : *b;
  } else if (IsRectEmpty(b)) {
    *out = *a;
  } else {
    *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
  }
  return !IsRectEmpty(out);
}
BOOL PtInRect(const RECT* rc, POINT pt) noexcept {
  // The right and bottom edges lie outside: {0, 0, 10, 10} contains (9, 9) but not (10, 9).
  return (rc != nullptr && pt.x >= rc->left && pt.x < rc->right && pt.y >= rc->top && pt.y < rc->bottom)
             ? TRUE
             : FALSE;
}
BOOL EqualRect(const RECT* a, const RECT* b) noexcept {
  return (a != nullptr && b != nullptr && *a == *b) ? TRUE : FALSE;
}
BOOL CopyRect(LPRECT out, const RECT* in) noexcept {
  if (out == nullptr || in == nullptr) return FALSE;
  *out = *in;
  return TRUE;
}

BOOL AdjustWindowRectExForDpi(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle, UINT dpi) noexcept {
  if (rect == nullptr) return FALSE;
  // Takes the wanted client area and grows it to the window around it. A menu adds 20 units above,
  // scaled for the DPI.
  auto in = frame_insets(style, exStyle, dpi);
  rect->left -= in.left;
  rect->top -= in.top + (menu ? scale_for_dpi(20, dpi) : 0);
  rect->right += in.right;
  rect->bottom += in.bottom;
  return TRUE;
}

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) noexcept {
  return AdjustWindowRectExForDpi(rect, style, menu, exStyle, tess::default_dpi);
}
