// Dialogs: dialog windows built from DLGTEMPLATE(EX) resources, the dialog procedure and its
// return rules, modal loops that disable the owner, dialog units, and keyboard navigation.
//
// Dialog units come from fixed base units so that layouts are the same on every machine: the
// dialog font "MS Shell Dlg" at 8 points has an average character 6 pixels wide and 13 high
// at 96 DPI; other sizes scale with the point size, and every size with the DPI.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"
#include "platform/window/messages.hpp"

TESS_API_BEGIN

using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
struct LOGFONTW;

constexpr DWORD DS_3DLOOK = 0x0004;
constexpr DWORD DS_FIXEDSYS = 0x0008;
constexpr DWORD DS_NOFAILCREATE = 0x0010;
constexpr DWORD DS_SETFONT = 0x0040;
constexpr DWORD DS_MODALFRAME = 0x0080;
constexpr DWORD DS_CONTROL = 0x0400;
constexpr DWORD DS_CENTER = 0x0800;
constexpr DWORD DS_SHELLFONT = DS_SETFONT | DS_FIXEDSYS;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDCLOSE = 8;
constexpr int IDHELP = 9;

constexpr UINT DM_GETDEFID = WM_USER + 0;
constexpr UINT DM_SETDEFID = WM_USER + 1;
constexpr UINT DM_REPOSITION = WM_USER + 2;
constexpr WORD DC_HASDEFID = 0x534B;

// WM_GETDLGCODE answers.
constexpr LRESULT DLGC_WANTARROWS = 0x0001;
constexpr LRESULT DLGC_WANTTAB = 0x0002;
constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
constexpr LRESULT DLGC_WANTMESSAGE = 0x0004;
constexpr LRESULT DLGC_HASSETSEL = 0x0008;
constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x0010;
constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x0020;
constexpr LRESULT DLGC_RADIOBUTTON = 0x0040;
constexpr LRESULT DLGC_WANTCHARS = 0x0080;
constexpr LRESULT DLGC_STATIC = 0x0100;
constexpr LRESULT DLGC_BUTTON = 0x2000;

// Button messages the dialog manager sends.
constexpr DWORD BS_PUSHBUTTON = 0x0000;
constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
constexpr UINT BM_SETSTYLE = 0x00F4;
constexpr UINT BM_CLICK = 0x00F5;
constexpr WORD BN_CLICKED = 0;
constexpr UINT EM_SETSEL = 0x00B1;

// The dialog class ("#32770").
#define WC_DIALOG (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(0x8002)))

// `name` names an RT_DIALOG resource of `instance` (null: the program).
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) noexcept;
// Runs the dialog modally with the owner disabled; returns EndDialog's value, -1 on failure.
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param) noexcept;
BOOL EndDialog(HWND dialog, INT_PTR result) noexcept;
// The dialog class's window procedure: calls the dialog procedure, then applies the
// dialog-procedure return rules (DWLP_MSGRESULT) or the default dialog handling.
LRESULT DefDlgProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept;

BOOL MapDialogRect(HWND dialog, LPRECT rect) noexcept;
// The base units of the default dialog font at 96 DPI (width in the low word).
LONG GetDialogBaseUnits() noexcept;

// Tab, arrows within groups, mnemonics, Enter for the default button and Esc for IDCANCEL;
// any other message of the dialog or its controls is translated and dispatched here. Returns
// nonzero when the message was for the dialog.
BOOL IsDialogMessageW(HWND dialog, LPMSG msg) noexcept;
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) noexcept;
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) noexcept;
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size) noexcept;
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) noexcept;
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) noexcept;

namespace tess {
// The top-left corner of a centred dialog of `size` (DS_CENTER): the middle of the work area of
// the owner's monitor, of the primary monitor without an owner.
POINT centred_dialog_origin(HWND owner, SIZE size) noexcept;
}  // namespace tess

TESS_API_END
