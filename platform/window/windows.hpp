// Window classes and windows: registration, creation and destruction, the window tree
// (parent, owner, children), window data (long values, text, properties) and DefWindowProcW.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"
#include "platform/window/messages.hpp"

TESS_API_BEGIN

using COLORREF = DWORD;

// The default initialisers let a plain local start with cbSize filled in and the other fields zero
// or null. Clearing it with memset afterwards would also wipe cbSize.
struct WNDCLASSEXW {
  UINT cbSize = sizeof(WNDCLASSEXW);
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int cbClsExtra = 0;
  int cbWndExtra = 0;
  HINSTANCE hInstance = nullptr;
  HICON hIcon = nullptr;
  HCURSOR hCursor = nullptr;
  HBRUSH hbrBackground = nullptr;
  LPCWSTR lpszMenuName = nullptr;
  LPCWSTR lpszClassName = nullptr;
  HICON hIconSm = nullptr;
};

// Carries the arguments of CreateWindowExW to the window procedure in WM_NCCREATE and WM_CREATE.
// The fields run nearly opposite to the argument order, so cy precedes cx and y precedes x;
// positional initialisation must follow that. There are no default initialisers here, so a plain
// local holds indeterminate values until filled.
struct CREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};

// Class styles.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr UINT CS_OWNDC = 0x0020;
constexpr UINT CS_NOCLOSE = 0x0200;
constexpr UINT CS_SAVEBITS = 0x0800;
constexpr UINT CS_GLOBALCLASS = 0x4000;
constexpr UINT CS_DROPSHADOW = 0x00020000;

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
// Both bits of WS_BORDER and WS_DLGFRAME together (0x00800000 | 0x00400000). Test for a caption
// with (style & WS_CAPTION) == WS_CAPTION, since a nonzero result alone also matches a window with
// just a border.
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
// Shares its bit with WS_GROUP, as WS_MAXIMIZEBOX does with WS_TABSTOP. The box meaning applies to
// windows with a system menu, the other to controls in a dialog.
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
// Caption 0x00C00000, system menu 0x00080000, sizing frame 0x00040000 and the two boxes 0x00030000
// add up to 0x00CF0000.
constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
constexpr DWORD WS_POPUPWINDOW = 0x80880000;

// Extended styles are a separate word from the WS_ styles and reuse the same bits: 0x00010000 is
// WS_EX_CONTROLPARENT here but WS_TABSTOP there.
constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
constexpr DWORD WS_EX_NOPARENTNOTIFY = 0x00000004;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
constexpr DWORD WS_EX_CONTEXTHELP = 0x00000400;
constexpr DWORD WS_EX_CONTROLPARENT = 0x00010000;
constexpr DWORD WS_EX_STATICEDGE = 0x00020000;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000;
constexpr DWORD WS_EX_LAYERED = 0x00080000;
constexpr DWORD WS_EX_NOACTIVATE = 0x08000000;

// The lowest 32-bit int, -2147483648, so it can't be mistaken for a real coordinate or size.
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);
// A macro because reinterpret_cast is not allowed in a constant expression, so this can't be
// constexpr like its neighbours.
#define HWND_MESSAGE (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-3)))
#define HWND_DESKTOP (static_cast<HWND>(nullptr))

// Window long indexes.
constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_HINSTANCE = -6;
constexpr int GWLP_HWNDPARENT = -8;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWLP_USERDATA = -21;
constexpr int GWLP_ID = -12;
// Same index as GWLP_ID, and the same number as GCLP_HCURSOR below. An index has meaning only
// together with the window or class function it is passed to.
constexpr int GWL_ID = -12;
// Dialog window extra bytes.
constexpr int DWLP_MSGRESULT = 0;
// Non-negative indexes are byte offsets into the window's extra bytes. The message result fills
// bytes 0 to 7, this pointer 8 to 15, and DWLP_USER starts at 16, which assumes 8-byte pointers.
constexpr int DWLP_DLGPROC = 8;
constexpr int DWLP_USER = 16;
// A dialog class needs at least this many bytes in cbWndExtra; the slot at DWLP_USER ends at 24,
// within the 30.
constexpr int DLGWINDOWEXTRA = 30;

// Class long indexes.
constexpr int GCL_STYLE = -26;
constexpr int GCLP_HBRBACKGROUND = -10;
constexpr int GCLP_HCURSOR = -12;
constexpr int GCLP_WNDPROC = -24;
constexpr int GCW_ATOM = -32;

// GetWindow relations.
constexpr UINT GW_HWNDFIRST = 0;
constexpr UINT GW_HWNDLAST = 1;
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_HWNDPREV = 3;
constexpr UINT GW_OWNER = 4;
constexpr UINT GW_CHILD = 5;
constexpr UINT GW_ENABLEDPOPUP = 6;
// GetAncestor.
constexpr UINT GA_PARENT = 1;
constexpr UINT GA_ROOT = 2;
// Follows owners as well as parents, where GA_ROOT climbs the parent chain only.
constexpr UINT GA_ROOTOWNER = 3;

// WM_SIZE types, WM_ACTIVATE states, WM_SHOWWINDOW.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;
constexpr WORD WA_INACTIVE = 0;
constexpr WORD WA_ACTIVE = 1;
constexpr WORD WA_CLICKACTIVE = 2;

// WM_CHANGEUISTATE / WM_UPDATEUISTATE: the action in the low word, UISF_* in the high word.
constexpr WORD UIS_SET = 1;
constexpr WORD UIS_CLEAR = 2;
constexpr WORD UIS_INITIALIZE = 3;
// Flags name what is hidden, so UIS_CLEAR makes the cues visible. Clearing both gives a wParam of
// 0x00030002.
constexpr WORD UISF_HIDEFOCUS = 0x1;
constexpr WORD UISF_HIDEACCEL = 0x2;
// WM_SYSCOMMAND commands (the low four bits are for the system).
constexpr WPARAM SC_SIZE = 0xF000;
// Mask wParam with 0xFFF0 before comparing: 0xF012 & 0xFFF0 gives 0xF010, a move.
constexpr WPARAM SC_MOVE = 0xF010;
constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_MAXIMIZE = 0xF030;
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_RESTORE = 0xF120;
// WM_SIZING edges.
constexpr WPARAM WMSZ_LEFT = 1;
constexpr WPARAM WMSZ_RIGHT = 2;
constexpr WPARAM WMSZ_TOP = 3;
// Corners are sums of their edges: top 3 + left 1 = 4, bottom 6 + right 2 = 8. So value % 3 gives
// the horizontal edge and value / 3 the vertical one, with 0 for none.
constexpr WPARAM WMSZ_TOPLEFT = 4;
constexpr WPARAM WMSZ_TOPRIGHT = 5;
constexpr WPARAM WMSZ_BOTTOM = 6;
constexpr WPARAM WMSZ_BOTTOMLEFT = 7;
constexpr WPARAM WMSZ_BOTTOMRIGHT = 8;

// WM_SETICON / WM_GETICON.
constexpr WPARAM ICON_SMALL = 0;
constexpr WPARAM ICON_BIG = 1;
constexpr WPARAM ICON_SMALL2 = 2;

// WM_HELP: sent by the default processing of F1, passed up from child to parent.
struct HELPINFO {
  UINT cbSize = sizeof(HELPINFO);
  int iContextType = 0;
  int iCtrlId = 0;
  HANDLE hItemHandle = nullptr;
  DWORD_PTR dwContextId = 0;
  POINT MousePos{};
};
constexpr int HELPINFO_WINDOW = 0x0001;

// Travels with WM_GETMINMAXINFO already filled with defaults; the window procedure changes the
// fields it cares about in place.
struct MINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};
struct WINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags;
};
struct NCCALCSIZE_PARAMS {
  // For WM_NCCALCSIZE with a true wParam, entry 0 arrives as the proposed window rectangle and
  // must leave as the new client rectangle.
  RECT rgrc[3];
  WINDOWPOS* lppos;
};
struct STYLESTRUCT {
  DWORD styleOld;
  DWORD styleNew;
};

ATOM RegisterClassExW(const WNDCLASSEXW* wc) noexcept;
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance) noexcept;
BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, WNDCLASSEXW* wc) noexcept;
int GetClassNameW(HWND hwnd, LPWSTR buffer, int size) noexcept;
UINT RealGetWindowClassW(HWND hwnd, LPWSTR buffer, UINT size) noexcept;
ULONG_PTR GetClassLongPtrW(HWND hwnd, int index) noexcept;
ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value) noexcept;

// For a WS_CHILD window the menu argument carries the control id instead of a menu. Being
// noexcept, the call ends the program if an exception escapes through it.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) noexcept;
BOOL DestroyWindow(HWND hwnd) noexcept;
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept;

BOOL IsWindow(HWND hwnd) noexcept;
BOOL IsWindowVisible(HWND hwnd) noexcept;
BOOL IsWindowEnabled(HWND hwnd) noexcept;
BOOL EnableWindow(HWND hwnd, BOOL enable) noexcept;
BOOL IsChild(HWND parent, HWND hwnd) noexcept;
HWND GetParent(HWND hwnd) noexcept;
HWND SetParent(HWND child, HWND newParent) noexcept;
HWND GetAncestor(HWND hwnd, UINT flags) noexcept;
HWND GetWindow(HWND hwnd, UINT relation) noexcept;
HWND GetTopWindow(HWND hwnd) noexcept;
HWND GetDesktopWindow() noexcept;
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) noexcept;

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) noexcept;
// Returns the previous value, so zero may mean either failure or an earlier zero. When replacing
// GWLP_WNDPROC, keep the result to forward messages to the old procedure.
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) noexcept;
LONG GetWindowLongW(HWND hwnd, int index) noexcept;
LONG SetWindowLongW(HWND hwnd, int index, LONG value) noexcept;

// The size counts characters including the terminator, so a buffer needs GetWindowTextLengthW plus
// one.
int GetWindowTextW(HWND hwnd, LPWSTR buffer, int size) noexcept;
int GetWindowTextLengthW(HWND hwnd) noexcept;
// The text the window keeps, read without a message: what its caption and the taskbar show.
int InternalGetWindowText(HWND hwnd, LPWSTR buffer, int size) noexcept;
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) noexcept;

// Properties: named by a string or an atom (MAKEINTATOM).
BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data) noexcept;
HANDLE GetPropW(HWND hwnd, LPCWSTR name) noexcept;
HANDLE RemovePropW(HWND hwnd, LPCWSTR name) noexcept;

using WNDENUMPROC = BOOL (*)(HWND, LPARAM);
// Children and all their descendants, depth first in z-order.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) noexcept;
// Top-level windows in z-order.
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) noexcept;
// The callback is a plain function pointer, so a capturing lambda won't convert; pass state
// through lParam. Returning FALSE stops the enumeration.
BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam) noexcept;
HWND GetDlgItem(HWND dialog, int id) noexcept;
int GetDlgCtrlID(HWND hwnd) noexcept;
HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName) noexcept;

TESS_API_END
