// The system message box: a modal dialog with a text, an optional icon kind and a standard
// set of buttons, built on the dialog manager.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_RETRYCANCEL = 0x00000005;
constexpr UINT MB_CANCELTRYCONTINUE = 0x00000006;
constexpr UINT MB_ICONHAND = 0x00000010;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONASTERISK = 0x00000040;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_ICONMASK = 0x000000F0;
constexpr UINT MB_DEFBUTTON1 = 0x00000000;
constexpr UINT MB_DEFBUTTON2 = 0x00000100;
constexpr UINT MB_DEFBUTTON3 = 0x00000200;
constexpr UINT MB_APPLMODAL = 0x00000000;
constexpr UINT MB_SYSTEMMODAL = 0x00001000;
constexpr UINT MB_TASKMODAL = 0x00002000;
constexpr UINT MB_TYPEMASK = 0x0000000F;  // the button set
constexpr UINT MB_DEFMASK = 0x00000F00;   // the default button
constexpr UINT MB_SETFOREGROUND = 0x00010000;
constexpr UINT MB_TOPMOST = 0x00040000;

constexpr int IDTRYAGAIN = 10;
constexpr int IDCONTINUE = 11;

// Returns the id of the button chosen (IDOK, IDCANCEL, IDYES...), 0 on failure. A null caption
// is "Error". Esc answers IDCANCEL when there is a Cancel button (IDOK for a lone OK button). The
// box is as high as its text needs at its width (long lines wrap) and shows the icon of its
// MB_ICON* kind when the drawing layer has said how to make one.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) noexcept;
// Does nothing: the headless display has no sound.
BOOL MessageBeep(UINT type) noexcept;

namespace tess::winsys {

// The icon of an MB_ICON* kind, or null; the box neither keeps nor destroys it. Icons are drawn
// by a layer above the window system, which sets this.
using message_box_icon_maker = HICON (*)(UINT kind) noexcept;
void set_message_box_icon_maker(message_box_icon_maker maker) noexcept;

}  // namespace tess::winsys

TESS_API_END
