// The "Button" class: push, default push, check box, three-state, radio and group box.
#pragma once

#include "platform/base/api.hpp"
#include "platform/window/dialogs.hpp"

TESS_API_BEGIN

#define WC_BUTTONW u"Button"

constexpr DWORD BS_CHECKBOX = 0x0002;
// The automatic types change their own state in click; the plain ones just report BN_CLICKED and
// leave BM_SETCHECK to the program.
constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
constexpr DWORD BS_RADIOBUTTON = 0x0004;
constexpr DWORD BS_3STATE = 0x0005;
constexpr DWORD BS_AUTO3STATE = 0x0006;
constexpr DWORD BS_GROUPBOX = 0x0007;
constexpr DWORD BS_AUTORADIOBUTTON = 0x0009;
constexpr DWORD BS_OWNERDRAW = 0x000B;
// The type is a number in the low four bits, not a set of flags: mask and compare, since 0x0009
// shares bit 0 with 0x0003.
constexpr DWORD BS_TYPEMASK = 0x000F;
constexpr DWORD BS_LEFTTEXT = 0x0020;
constexpr DWORD BS_LEFT = 0x0100;
constexpr DWORD BS_RIGHT = 0x0200;
// Equal to BS_LEFT | BS_RIGHT, so it also serves as the mask for the alignment.
constexpr DWORD BS_CENTER = 0x0300;
constexpr DWORD BS_MULTILINE = 0x2000;
constexpr DWORD BS_NOTIFY = 0x4000;

constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BM_GETSTATE = 0x00F2;
constexpr UINT BM_SETSTATE = 0x00F3;

constexpr WPARAM BST_UNCHECKED = 0x0000;
constexpr WPARAM BST_CHECKED = 0x0001;
constexpr WPARAM BST_INDETERMINATE = 0x0002;
// From here on the values are flags that BM_GETSTATE adds to the check value.
constexpr WPARAM BST_PUSHED = 0x0004;
constexpr WPARAM BST_FOCUS = 0x0008;

constexpr WORD BN_DBLCLK = 5;
// Sent, like BN_KILLFOCUS, to parents of BS_NOTIFY buttons.
constexpr WORD BN_SETFOCUS = 6;
constexpr WORD BN_KILLFOCUS = 7;

constexpr UINT BCM_FIRST = 0x1600;
constexpr UINT BCM_SETTEXTMARGIN = BCM_FIRST + 0x0004;
constexpr UINT BCM_GETTEXTMARGIN = BCM_FIRST + 0x0005;
constexpr UINT BCM_SETSHIELD = BCM_FIRST + 0x000C;

UINT IsDlgButtonChecked(HWND dialog, int id) noexcept;
BOOL CheckDlgButton(HWND dialog, int id, UINT check) noexcept;
// Checks `check` and unchecks the other buttons from `first` to `last` (ids).
BOOL CheckRadioButton(HWND dialog, int first, int last, int check) noexcept;

TESS_API_END
