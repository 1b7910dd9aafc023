// Keyboard and mouse input: focus, activation, capture, key state, the cursor and mouse
// tracking.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"
#include "platform/window/messages.hpp"

// Declares the Win32 input interface under its usual names and values, inside the TESS_API
// markers. The VK codes are what the key state calls take, the HT and MA codes are what a window
// procedure returns from hit-testing and mouse activation, and the TME flags fill the request
// handed to TrackMouseEvent. Cursor handles come from LoadCursorW, go to SetCursor, and can be
// turned back into their number by tess::system_cursor_id.
TESS_API_BEGIN

// Virtual keys.
constexpr int VK_LBUTTON = 0x01;
constexpr int VK_RBUTTON = 0x02;
constexpr int VK_CANCEL = 0x03;
constexpr int VK_MBUTTON = 0x04;
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_PAUSE = 0x13;
constexpr int VK_CAPITAL = 0x14;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_PRIOR = 0x21;
constexpr int VK_NEXT = 0x22;
constexpr int VK_END = 0x23;
constexpr int VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_INSERT = 0x2D;
constexpr int VK_DELETE = 0x2E;
constexpr int VK_LWIN = 0x5B;
constexpr int VK_RWIN = 0x5C;
constexpr int VK_APPS = 0x5D;
// The digit keys run on from here, so digit n is VK_NUMPAD0 + n: 5 is 0x65.
constexpr int VK_NUMPAD0 = 0x60;
constexpr int VK_MULTIPLY = 0x6A;
constexpr int VK_ADD = 0x6B;
constexpr int VK_SUBTRACT = 0x6D;
constexpr int VK_DECIMAL = 0x6E;
constexpr int VK_DIVIDE = 0x6F;
// Function keys are consecutive: key n is VK_F1 + n - 1, so F10 is 0x70 + 9 = 0x79.
constexpr int VK_F1 = 0x70;
constexpr int VK_F3 = 0x72;
constexpr int VK_F4 = 0x73;
constexpr int VK_F5 = 0x74;
constexpr int VK_F10 = 0x79;
constexpr int VK_F12 = 0x7B;
// In Win32, key messages carry the unsided VK_SHIFT, VK_CONTROL and VK_MENU; the sided codes are
// for asking the key state calls which of the two keys is down.
constexpr int VK_LSHIFT = 0xA0;
constexpr int VK_RSHIFT = 0xA1;
constexpr int VK_LCONTROL = 0xA2;
constexpr int VK_RCONTROL = 0xA3;
constexpr int VK_LMENU = 0xA4;
constexpr int VK_RMENU = 0xA5;
constexpr int VK_OEM_1 = 0xBA;
constexpr int VK_OEM_PLUS = 0xBB;
constexpr int VK_OEM_COMMA = 0xBC;
constexpr int VK_OEM_MINUS = 0xBD;
constexpr int VK_OEM_PERIOD = 0xBE;

// Hit-test codes.
constexpr LRESULT HTERROR = -2;
// Negative, so a hit-test result must stay signed when compared. In Win32 it passes the test on to
// a window underneath in the same thread.
constexpr LRESULT HTTRANSPARENT = -1;
constexpr LRESULT HTNOWHERE = 0;
constexpr LRESULT HTCLIENT = 1;
constexpr LRESULT HTCAPTION = 2;
constexpr LRESULT HTSYSMENU = 3;
constexpr LRESULT HTMENU = 5;
constexpr LRESULT HTHSCROLL = 6;
constexpr LRESULT HTVSCROLL = 7;
constexpr LRESULT HTMINBUTTON = 8;
constexpr LRESULT HTMAXBUTTON = 9;
// The eight sizing edges and corners fill 10 to 17 without a gap, so a range test from HTLEFT to
// HTBOTTOMRIGHT covers them.
constexpr LRESULT HTLEFT = 10;
constexpr LRESULT HTRIGHT = 11;
constexpr LRESULT HTTOP = 12;
constexpr LRESULT HTTOPLEFT = 13;
constexpr LRESULT HTTOPRIGHT = 14;
constexpr LRESULT HTBOTTOM = 15;
constexpr LRESULT HTBOTTOMLEFT = 16;
constexpr LRESULT HTBOTTOMRIGHT = 17;
constexpr LRESULT HTBORDER = 18;
constexpr LRESULT HTCLOSE = 20;

// WM_MOUSEACTIVATE answers.
constexpr LRESULT MA_ACTIVATE = 1;
// The EAT forms also discard the mouse message that caused the activation, so the click does not
// reach the window.
constexpr LRESULT MA_ACTIVATEANDEAT = 2;
constexpr LRESULT MA_NOACTIVATE = 3;
constexpr LRESULT MA_NOACTIVATEANDEAT = 4;

// The size fills itself in, so a caller sets just the flags, the window and, for hovering, the
// time in milliseconds.
struct TRACKMOUSEEVENT {
  DWORD cbSize = sizeof(TRACKMOUSEEVENT);
  DWORD dwFlags = 0;
  HWND hwndTrack = nullptr;
  DWORD dwHoverTime = 0;
};
constexpr DWORD TME_HOVER = 0x00000001;
constexpr DWORD TME_LEAVE = 0x00000002;
constexpr DWORD TME_NONCLIENT = 0x00000010;
constexpr DWORD TME_QUERY = 0x40000000;
// Combined with the kind of tracking to stop: TME_CANCEL | TME_LEAVE is 0x80000002.
constexpr DWORD TME_CANCEL = 0x80000000;
constexpr DWORD HOVER_DEFAULT = 0xFFFFFFFF;

// System cursors (LoadCursorW with a null instance).
#define IDC_ARROW MAKEINTRESOURCEW(32512)
// These names are integers dressed as string pointers, so they must not be read as text.
#define IDC_IBEAM MAKEINTRESOURCEW(32513)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_CROSS MAKEINTRESOURCEW(32515)
#define IDC_UPARROW MAKEINTRESOURCEW(32516)
#define IDC_SIZENWSE MAKEINTRESOURCEW(32642)
#define IDC_SIZENESW MAKEINTRESOURCEW(32643)
#define IDC_SIZEWE MAKEINTRESOURCEW(32644)
#define IDC_SIZENS MAKEINTRESOURCEW(32645)
#define IDC_SIZEALL MAKEINTRESOURCEW(32646)
#define IDC_NO MAKEINTRESOURCEW(32648)
#define IDC_HAND MAKEINTRESOURCEW(32649)
#define IDC_APPSTARTING MAKEINTRESOURCEW(32650)
#define IDC_HELP MAKEINTRESOURCEW(32651)

// Only the system cursors exist in this layer; the handle names the cursor id, which a display
// backend maps to its own shapes (see tess::system_cursor_id).
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) noexcept;
namespace tess {
// The IDC_* number of a system cursor handle, 0 for anything else.
WORD system_cursor_id(HCURSOR cursor) noexcept;
}  // namespace tess

HWND SetFocus(HWND hwnd) noexcept;
HWND GetFocus() noexcept;
HWND SetActiveWindow(HWND hwnd) noexcept;
HWND GetActiveWindow() noexcept;
BOOL SetForegroundWindow(HWND hwnd) noexcept;
HWND GetForegroundWindow() noexcept;
HWND SetCapture(HWND hwnd) noexcept;
BOOL ReleaseCapture() noexcept;
HWND GetCapture() noexcept;

// Bit 15: down; bit 0: toggled. GetKeyState: as of the last input message this thread took
// from its queue; GetAsyncKeyState: now.
SHORT GetKeyState(int vk) noexcept;
// Bit 15 is the sign bit of a SHORT, so a key that is down gives a negative value: down and
// toggled is 0x8001, or -32767.
SHORT GetAsyncKeyState(int vk) noexcept;
BOOL GetCursorPos(LPPOINT pt) noexcept;
BOOL SetCursorPos(int x, int y) noexcept;
HCURSOR SetCursor(HCURSOR cursor) noexcept;
HCURSOR GetCursor() noexcept;
// Win32 tracking is one-shot: once the leave or hover message has come, it must be requested
// again.
BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme) noexcept;
UINT GetDoubleClickTime() noexcept;

// Takes screen coordinates, unlike the child lookups below.
HWND WindowFromPoint(POINT pt) noexcept;
constexpr UINT CWP_ALL = 0x0000;
constexpr UINT CWP_SKIPINVISIBLE = 0x0001;
// The skip flags combine: 0x0001 | 0x0002 passes over both hidden and disabled children.
constexpr UINT CWP_SKIPDISABLED = 0x0002;
constexpr UINT CWP_SKIPTRANSPARENT = 0x0004;
// pt in the parent's client coordinates.
HWND ChildWindowFromPointEx(HWND parent, POINT pt, UINT flags) noexcept;
HWND ChildWindowFromPoint(HWND parent, POINT pt) noexcept;

TESS_API_END
