// The tooltip control ("tooltips_class32"): a top-most, non-activating popup that shows the
// text of the tool under the mouse after the initial delay (the double-click time), hides it
// after ten times that, when the mouse leaves the tool or on a click, and shows the next
// tool's text after a fifth of the delay. Tools are rectangles of windows; with TTF_SUBCLASS
// the control watches the tool window's mouse messages itself, otherwise the owner relays
// them with TTM_RELAYEVENT. With a maximum width (TTM_SETMAXTIPWIDTH) the text breaks at line
// feeds and wraps at that width; without one it is a single line.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"
#include "platform/window/messages.hpp"

TESS_API_BEGIN

inline constexpr const char16_t* TOOLTIPS_CLASSW = u"tooltips_class32";

constexpr DWORD TTS_ALWAYSTIP = 0x01;
constexpr DWORD TTS_NOPREFIX = 0x02;

constexpr UINT TTF_IDISHWND = 0x0001;
constexpr UINT TTF_CENTERTIP = 0x0002;
constexpr UINT TTF_SUBCLASS = 0x0010;
constexpr UINT TTF_TRANSPARENT = 0x0100;

constexpr UINT TTM_ACTIVATE = WM_USER + 1;
constexpr UINT TTM_RELAYEVENT = WM_USER + 7;
constexpr UINT TTM_GETTOOLCOUNT = WM_USER + 13;
constexpr UINT TTM_SETMAXTIPWIDTH = WM_USER + 24;
constexpr UINT TTM_GETMAXTIPWIDTH = WM_USER + 25;
constexpr UINT TTM_ADDTOOLW = WM_USER + 50;
constexpr UINT TTM_DELTOOLW = WM_USER + 51;

#define LPSTR_TEXTCALLBACKW (reinterpret_cast<LPWSTR>(static_cast<LONG_PTR>(-1)))

struct TTTOOLINFOW {
  UINT cbSize = sizeof(TTTOOLINFOW);
  UINT uFlags = 0;
  HWND hwnd = nullptr;
  UINT_PTR uId = 0;
  RECT rect{};
  HINSTANCE hinst = nullptr;
  LPWSTR lpszText = nullptr;  // text, a string resource id of hinst, or LPSTR_TEXTCALLBACKW
  LPARAM lParam = 0;
  void* lpReserved = nullptr;
};
static_assert(sizeof(TTTOOLINFOW) == 72);
// The smallest structure TTM_ADDTOOLW accepts: up to the text.
constexpr UINT TTTOOLINFOW_V1_SIZE = offsetof(TTTOOLINFOW, lParam);

namespace tess::comctl {
// Registers the class (once per process); InitCommonControlsEx calls it.
bool register_tooltip_class() noexcept;
}  // namespace tess::comctl

TESS_API_END
