// Window geometry and state: position, size, z-order, showing and hiding, coordinate mapping
// and batched moves.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"
#include "platform/window/windows.hpp"

TESS_API_BEGIN

#define HWND_TOP (static_cast<HWND>(nullptr))
#define HWND_BOTTOM (reinterpret_cast<HWND>(static_cast<LONG_PTR>(1)))
#define HWND_TOPMOST (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-2)))

constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
constexpr UINT SWP_NOCOPYBITS = 0x0100;
constexpr UINT SWP_NOOWNERZORDER = 0x0200;
constexpr UINT SWP_NOSENDCHANGING = 0x0400;
// In WM_WINDOWPOSCHANGED: the client area kept its size / its position.
constexpr UINT SWP_NOCLIENTSIZE = 0x0800;
constexpr UINT SWP_NOCLIENTMOVE = 0x1000;
constexpr UINT SWP_DEFERERASE = 0x2000;
constexpr UINT SWP_ASYNCWINDOWPOS = 0x4000;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

struct WINDOWPLACEMENT {
  UINT length = sizeof(WINDOWPLACEMENT);
  UINT flags = 0;
  UINT showCmd = 0;
  POINT ptMinPosition{};
  POINT ptMaxPosition{};
  RECT rcNormalPosition{};
};

struct WINDOWINFO {
  DWORD cbSize = sizeof(WINDOWINFO);
  RECT rcWindow{};
  RECT rcClient{};
  DWORD dwStyle = 0;
  DWORD dwExStyle = 0;
  DWORD dwWindowStatus = 0;
  UINT cxWindowBorders = 0;
  UINT cyWindowBorders = 0;
  ATOM atomWindowType = 0;
  WORD wCreatorVersion = 0;
};

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) noexcept;
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) noexcept;
// Returns whether the window was visible before.
BOOL ShowWindow(HWND hwnd, int cmd) noexcept;
BOOL IsIconic(HWND hwnd) noexcept;
BOOL IsZoomed(HWND hwnd) noexcept;
BOOL BringWindowToTop(HWND hwnd) noexcept;
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) noexcept;
// A top-level window's normal rectangle is kept on a monitor: made no larger than the work area
// of the nearest monitor and moved inside it. An empty rectangle keeps the current one.
BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement) noexcept;

HDWP BeginDeferWindowPos(int count) noexcept;
HDWP DeferWindowPos(HDWP info, HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy,
                    UINT flags) noexcept;
BOOL EndDeferWindowPos(HDWP info) noexcept;

// Screen coordinates.
BOOL GetWindowRect(HWND hwnd, LPRECT rect) noexcept;
// Always at (0, 0).
BOOL GetClientRect(HWND hwnd, LPRECT rect) noexcept;
BOOL GetWindowInfo(HWND hwnd, WINDOWINFO* info) noexcept;
BOOL ClientToScreen(HWND hwnd, LPPOINT pt) noexcept;
BOOL ScreenToClient(HWND hwnd, LPPOINT pt) noexcept;
// from/to null mean the screen. Returns the offset (x in the low word, y in the high word).
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) noexcept;
// Rectangle helpers.
BOOL SetRect(LPRECT rc, int left, int top, int right, int bottom) noexcept;
BOOL SetRectEmpty(LPRECT rc) noexcept;
BOOL IsRectEmpty(const RECT* rc) noexcept;
BOOL OffsetRect(LPRECT rc, int dx, int dy) noexcept;
BOOL InflateRect(LPRECT rc, int dx, int dy) noexcept;
BOOL IntersectRect(LPRECT out, const RECT* a, const RECT* b) noexcept;
BOOL UnionRect(LPRECT out, const RECT* a, const RECT* b) noexcept;
BOOL PtInRect(const RECT* rc, POINT pt) noexcept;
BOOL EqualRect(const RECT* a, const RECT* b) noexcept;
BOOL CopyRect(LPRECT out, const RECT* in) noexcept;
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) noexcept;
BOOL AdjustWindowRectExForDpi(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle, UINT dpi) noexcept;

TESS_API_END
