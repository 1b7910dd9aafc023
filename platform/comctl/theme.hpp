// Visual-style themes: our own light and dark tables of part colours and sizes behind
// OpenThemeData / GetThemeColor / GetThemePartSize / DrawThemeBackground, and the theme name a
// window is given with SetWindowTheme, which the control painters read.
//
// A window whose theme name starts with "DarkMode_" gets the dark tables; the "ItemsView"
// class (or theme name) follows the application's dark mode (dark_mode.hpp); everything else
// is light. Checked and filled parts use the accent colour of the system appearance.
#pragma once

#include <string_view>

#include "platform/base/api.hpp"
#include "platform/base/hresult.hpp"
#include "platform/base/types.hpp"
#include "platform/gdi/dc.hpp"

TESS_API_BEGIN

struct HTHEME__;
using HTHEME = HTHEME__*;

// "BUTTON" parts and states.
constexpr int BP_PUSHBUTTON = 1;
constexpr int BP_RADIOBUTTON = 2;
constexpr int BP_CHECKBOX = 3;
constexpr int BP_GROUPBOX = 4;
constexpr int PBS_NORMAL = 1;
constexpr int PBS_HOT = 2;
constexpr int PBS_PRESSED = 3;
constexpr int PBS_DISABLED = 4;
constexpr int PBS_DEFAULTED = 5;
constexpr int RBS_UNCHECKEDNORMAL = 1;
constexpr int RBS_UNCHECKEDHOT = 2;
constexpr int RBS_UNCHECKEDPRESSED = 3;
constexpr int RBS_UNCHECKEDDISABLED = 4;
constexpr int RBS_CHECKEDNORMAL = 5;
constexpr int RBS_CHECKEDHOT = 6;
constexpr int RBS_CHECKEDPRESSED = 7;
constexpr int RBS_CHECKEDDISABLED = 8;
constexpr int CBS_UNCHECKEDNORMAL = 1;
constexpr int CBS_UNCHECKEDHOT = 2;
constexpr int CBS_UNCHECKEDPRESSED = 3;
constexpr int CBS_UNCHECKEDDISABLED = 4;
constexpr int CBS_CHECKEDNORMAL = 5;
constexpr int CBS_CHECKEDHOT = 6;
constexpr int CBS_CHECKEDPRESSED = 7;
constexpr int CBS_CHECKEDDISABLED = 8;
constexpr int CBS_MIXEDNORMAL = 9;
constexpr int CBS_MIXEDHOT = 10;
constexpr int CBS_MIXEDPRESSED = 11;
constexpr int CBS_MIXEDDISABLED = 12;
constexpr int GBS_NORMAL = 1;
constexpr int GBS_DISABLED = 2;
// "EDIT".
constexpr int EP_EDITTEXT = 1;
constexpr int ETS_NORMAL = 1;
constexpr int ETS_HOT = 2;
constexpr int ETS_SELECTED = 3;
constexpr int ETS_DISABLED = 4;
constexpr int ETS_FOCUSED = 5;
constexpr int ETS_READONLY = 6;
// "Header".
constexpr int HP_HEADERITEM = 1;
constexpr int HIS_NORMAL = 1;
constexpr int HIS_HOT = 2;
constexpr int HIS_PRESSED = 3;
// "ScrollBar".
constexpr int SBP_ARROWBTN = 1;
constexpr int SBP_THUMBBTNHORZ = 2;
constexpr int SBP_THUMBBTNVERT = 3;
constexpr int SBP_LOWERTRACKHORZ = 4;
constexpr int SBP_UPPERTRACKHORZ = 5;
constexpr int SBP_LOWERTRACKVERT = 6;
constexpr int SBP_UPPERTRACKVERT = 7;
constexpr int SBP_GRIPPERHORZ = 8;
constexpr int SBP_GRIPPERVERT = 9;
constexpr int SBP_SIZEBOX = 10;
constexpr int ABS_UPNORMAL = 1;
constexpr int ABS_UPHOT = 2;
constexpr int ABS_UPPRESSED = 3;
constexpr int ABS_UPDISABLED = 4;
constexpr int ABS_DOWNNORMAL = 5;
constexpr int ABS_DOWNHOT = 6;
constexpr int ABS_DOWNPRESSED = 7;
constexpr int ABS_DOWNDISABLED = 8;
constexpr int ABS_LEFTNORMAL = 9;
constexpr int ABS_LEFTHOT = 10;
constexpr int ABS_LEFTPRESSED = 11;
constexpr int ABS_LEFTDISABLED = 12;
constexpr int ABS_RIGHTNORMAL = 13;
constexpr int ABS_RIGHTHOT = 14;
constexpr int ABS_RIGHTPRESSED = 15;
constexpr int ABS_RIGHTDISABLED = 16;
constexpr int SCRBS_NORMAL = 1;
constexpr int SCRBS_HOT = 2;
constexpr int SCRBS_PRESSED = 3;
constexpr int SCRBS_DISABLED = 4;
// "Tooltip" and "Progress" (painted by the tooltip and progress bar controls).
constexpr int TTP_STANDARD = 1;
constexpr int PP_BAR = 1;
constexpr int PP_FILL = 5;

// Colour properties.
constexpr int TMT_BORDERCOLOR = 3801;
constexpr int TMT_FILLCOLOR = 3802;
constexpr int TMT_TEXTCOLOR = 3803;
constexpr int TMT_GLYPHCOLOR = 3819;

enum THEMESIZE { TS_MIN = 0, TS_TRUE = 1, TS_DRAW = 2 };

// E_PROP_ID_UNSUPPORTED: the table has no such value.
constexpr HRESULT E_PROP_ID_UNSUPPORTED = make_hresult(0x80070490);

// classList: class names separated by ';', the first one with a table is opened. The window
// (may be null) selects the light or dark table and the DPI of sizes. Null when no class has a
// table (last error E_PROP_ID_UNSUPPORTED).
HTHEME OpenThemeData(HWND hwnd, LPCWSTR classList) noexcept;
HRESULT CloseThemeData(HTHEME theme) noexcept;
// Looks up (part, state), then (part, 0), then (0, 0).
HRESULT GetThemeColor(HTHEME theme, int part, int state, int property, COLORREF* color) noexcept;
// Sizes at the DC's DPI (the theme window's DPI without a DC).
HRESULT GetThemePartSize(HTHEME theme, HDC dc, int part, int state, LPCRECT rect, THEMESIZE size,
                         SIZE* out) noexcept;
HRESULT DrawThemeBackground(HTHEME theme, HDC dc, int part, int state, LPCRECT rect, LPCRECT clip) noexcept;
// Stores subAppName as the window's theme name (null removes it) and sends WM_THEMECHANGED to
// the window. subIdList is not used.
HRESULT SetWindowTheme(HWND hwnd, LPCWSTR subAppName, LPCWSTR subIdList) noexcept;

namespace tess {
// The name SetWindowTheme gave the window; empty when none.
std::u16string_view window_theme_name(HWND hwnd) noexcept;
// Whether the window's controls paint with the dark tables.
bool window_theme_is_dark(HWND hwnd) noexcept;
}  // namespace tess

TESS_API_END
