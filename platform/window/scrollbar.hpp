// Scroll bars of a window's non-client area (WS_VSCROLL, WS_HSCROLL): range, page and
// position with 32-bit values, showing and enabling, hit testing, mouse tracking with
// WM_VSCROLL/WM_HSCROLL and arrow auto-repeat on the window system's clock, and painting.
// DefWindowProcW calls the tess::winsys functions below for the non-client messages.
#pragma once

#include <optional>

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"
#include "platform/gdi/dc.hpp"
#include "platform/window/messages.hpp"

TESS_API_BEGIN

struct SCROLLINFO {
  UINT cbSize = sizeof(SCROLLINFO);
  UINT fMask = 0;
  int nMin = 0;
  int nMax = 0;
  UINT nPage = 0;
  int nPos = 0;
  int nTrackPos = 0;
};
using LPSCROLLINFO = SCROLLINFO*;

constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;
constexpr int SB_CTL = 2;
constexpr int SB_BOTH = 3;

constexpr UINT SIF_RANGE = 0x0001;
constexpr UINT SIF_PAGE = 0x0002;
constexpr UINT SIF_POS = 0x0004;
constexpr UINT SIF_DISABLENOSCROLL = 0x0008;
constexpr UINT SIF_TRACKPOS = 0x0010;
constexpr UINT SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

// WM_VSCROLL / WM_HSCROLL requests (low word of wParam).
constexpr WORD SB_LINEUP = 0;
constexpr WORD SB_LINELEFT = 0;
constexpr WORD SB_LINEDOWN = 1;
constexpr WORD SB_LINERIGHT = 1;
constexpr WORD SB_PAGEUP = 2;
constexpr WORD SB_PAGELEFT = 2;
constexpr WORD SB_PAGEDOWN = 3;
constexpr WORD SB_PAGERIGHT = 3;
constexpr WORD SB_THUMBPOSITION = 4;
constexpr WORD SB_THUMBTRACK = 5;
constexpr WORD SB_TOP = 6;
constexpr WORD SB_LEFT = 6;
constexpr WORD SB_BOTTOM = 7;
constexpr WORD SB_RIGHT = 7;
constexpr WORD SB_ENDSCROLL = 8;

constexpr UINT ESB_ENABLE_BOTH = 0x0000;
constexpr UINT ESB_DISABLE_LTUP = 0x0001;
constexpr UINT ESB_DISABLE_LEFT = 0x0001;
constexpr UINT ESB_DISABLE_UP = 0x0001;
constexpr UINT ESB_DISABLE_RTDN = 0x0002;
constexpr UINT ESB_DISABLE_RIGHT = 0x0002;
constexpr UINT ESB_DISABLE_DOWN = 0x0002;
constexpr UINT ESB_DISABLE_BOTH = 0x0003;

// SB_HORZ and SB_VERT only. The position is kept within min..max-max(page,1)+1. Without
// SIF_DISABLENOSCROLL a bar whose range needs no scrolling is hidden, and shown again when it
// does; with it the bar stays and is disabled. Returns the new position.
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw) noexcept;
// SIF_TRACKPOS gives the thumb position while the user drags it (the position otherwise).
BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) noexcept;
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) noexcept;
int GetScrollPos(HWND hwnd, int bar) noexcept;
BOOL SetScrollRange(HWND hwnd, int bar, int min, int max, BOOL redraw) noexcept;
BOOL GetScrollRange(HWND hwnd, int bar, int* min, int* max) noexcept;
// SB_HORZ, SB_VERT or SB_BOTH: sets or clears WS_HSCROLL/WS_VSCROLL and recomputes the frame.
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) noexcept;
// ESB_* flags; FALSE when nothing changed.
BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) noexcept;

// A DC over the whole window (non-client area included), origin at the window's top-left
// corner; release it with ReleaseDC.
HDC GetWindowDC(HWND hwnd) noexcept;

namespace tess {
// The first row (or line) a WM_VSCROLL request asks for, for `count` rows showing `page` from
// `top` (SB_THUMBTRACK and SB_THUMBPOSITION read the bar's track position); nullopt for requests
// that move nothing. Not clamped.
std::optional<int> scroll_request_target(HWND hwnd, WORD request, int top, int page, int count) noexcept;

// The dark look of the window and the controls in it (a window inherits its nearest
// ancestor's setting). The theme code sets it from the window's theme name.
void set_window_dark(HWND hwnd, bool dark) noexcept;
bool window_dark(HWND hwnd) noexcept;
}  // namespace tess

namespace tess::winsys {
// Takes the bars' room out of a client rectangle (WM_NCCALCSIZE).
void reserve_scroll_bars(DWORD style, UINT dpi, RECT& client) noexcept;
// HTVSCROLL, HTHSCROLL, or HTNOWHERE when the screen point is on neither bar.
LRESULT scroll_bar_hit_test(HWND hwnd, POINT screen) noexcept;
// WM_NCLBUTTONDOWN on a bar: tracks the mouse until the button is released. False for any
// other hit code.
bool track_scroll_bar(HWND hwnd, WPARAM hit, LPARAM screen_pos) noexcept;
void paint_scroll_bars(HWND hwnd) noexcept;
// Drops the window's scroll state (WM_NCDESTROY).
void forget_scroll_bars(HWND hwnd) noexcept;
}  // namespace tess::winsys

TESS_API_END
