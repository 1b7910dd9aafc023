// Per-thread hooks: WH_GETMESSAGE, WH_CALLWNDPROC, WH_CBT, WH_MOUSE, WH_KEYBOARD and
// WH_MSGFILTER chains, called newest first; a hook passes a call on with CallNextHookEx.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"
#include "platform/window/messages.hpp"

TESS_API_BEGIN

using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);

constexpr int WH_MSGFILTER = -1;
constexpr int WH_KEYBOARD = 2;
constexpr int WH_GETMESSAGE = 3;
constexpr int WH_CALLWNDPROC = 4;
constexpr int WH_CBT = 5;
constexpr int WH_MOUSE = 7;
constexpr int WH_CALLWNDPROCRET = 12;

constexpr int HC_ACTION = 0;
constexpr int HC_NOREMOVE = 3;

// WH_CBT codes.
constexpr int HCBT_MOVESIZE = 0;
constexpr int HCBT_MINMAX = 1;
constexpr int HCBT_ACTIVATE = 5;
constexpr int HCBT_CREATEWND = 3;
constexpr int HCBT_DESTROYWND = 4;
constexpr int HCBT_SETFOCUS = 9;

// WH_MSGFILTER codes.
constexpr int MSGF_DIALOGBOX = 0;
constexpr int MSGF_MENU = 2;

struct CWPSTRUCT {
  LPARAM lParam;
  WPARAM wParam;
  UINT message;
  HWND hwnd;
};
struct CWPRETSTRUCT {
  LRESULT lResult;
  LPARAM lParam;
  WPARAM wParam;
  UINT message;
  HWND hwnd;
};
struct CREATESTRUCTW;
struct CBT_CREATEWNDW {
  CREATESTRUCTW* lpcs;
  HWND hwndInsertAfter;
};
struct CBTACTIVATESTRUCT {
  BOOL fMouse;
  HWND hWndActive;
};
struct MOUSEHOOKSTRUCT {
  POINT pt;
  HWND hwnd;
  UINT wHitTestCode;
  ULONG_PTR dwExtraInfo;
};

// threadId 0 means the calling thread; hooks of other processes do not exist in this layer,
// so the module handle is ignored.
HHOOK SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId) noexcept;
BOOL UnhookWindowsHookEx(HHOOK hook) noexcept;
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) noexcept;
// Runs the WH_MSGFILTER chain; true when a hook consumed the message.
BOOL CallMsgFilterW(LPMSG msg, int code) noexcept;

TESS_API_END
