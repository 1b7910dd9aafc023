// The task dialog: a modal question with a main instruction, a content text, an optional
// warning icon, a group of radio buttons and a row of common buttons, described by a
// TASKDIALOGCONFIG and reported to an optional callback. It paints in the light or dark look of
// the system preference (never dark under high contrast).
//
// Built here: common buttons, radio buttons, the warning icon, TDF_ALLOW_DIALOG_CANCELLATION
// and the notifications TDN_DIALOG_CONSTRUCTED, TDN_CREATED, TDN_RADIO_BUTTON_CLICKED,
// TDN_BUTTON_CLICKED (S_FALSE keeps the dialog open) and TDN_DESTROYED. A configuration that asks
// for anything else (custom buttons, verification, expanded or footer texts, other flags or
// icons) fails with E_NOTIMPL before any window appears.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/hresult.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

using PFTASKDIALOGCALLBACK = HRESULT (*)(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LONG_PTR data);

constexpr DWORD TDF_ALLOW_DIALOG_CANCELLATION = 0x0008;

constexpr DWORD TDCBF_OK_BUTTON = 0x0001;
constexpr DWORD TDCBF_YES_BUTTON = 0x0002;
constexpr DWORD TDCBF_NO_BUTTON = 0x0004;
constexpr DWORD TDCBF_CANCEL_BUTTON = 0x0008;
constexpr DWORD TDCBF_RETRY_BUTTON = 0x0010;
constexpr DWORD TDCBF_CLOSE_BUTTON = 0x0020;

#define TD_WARNING_ICON (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(-1))))

constexpr UINT TDN_CREATED = 0;
constexpr UINT TDN_BUTTON_CLICKED = 2;
constexpr UINT TDN_DESTROYED = 5;
constexpr UINT TDN_RADIO_BUTTON_CLICKED = 6;
constexpr UINT TDN_DIALOG_CONSTRUCTED = 7;

struct TASKDIALOG_BUTTON {
  int nButtonID;
  LPCWSTR pszButtonText;
};

struct TASKDIALOGCONFIG {
  UINT cbSize = sizeof(TASKDIALOGCONFIG);
  HWND hwndParent = nullptr;
  HINSTANCE hInstance = nullptr;
  DWORD dwFlags = 0;
  DWORD dwCommonButtons = 0;
  LPCWSTR pszWindowTitle = nullptr;
  union {
    HICON hMainIcon;
    LPCWSTR pszMainIcon = nullptr;
  };
  LPCWSTR pszMainInstruction = nullptr;
  LPCWSTR pszContent = nullptr;
  UINT cButtons = 0;
  const TASKDIALOG_BUTTON* pButtons = nullptr;
  int nDefaultButton = 0;
  UINT cRadioButtons = 0;
  const TASKDIALOG_BUTTON* pRadioButtons = nullptr;
  int nDefaultRadioButton = 0;
  LPCWSTR pszVerificationText = nullptr;
  LPCWSTR pszExpandedInformation = nullptr;
  LPCWSTR pszExpandedControlText = nullptr;
  LPCWSTR pszCollapsedControlText = nullptr;
  union {
    HICON hFooterIcon;
    LPCWSTR pszFooterIcon = nullptr;
  };
  LPCWSTR pszFooter = nullptr;
  PFTASKDIALOGCALLBACK pfCallback = nullptr;
  LONG_PTR lpCallbackData = 0;
  UINT cxWidth = 0;
};

// Shows the dialog modally (the owner disabled) and returns S_OK with the button that closed it
// (Escape and the close box give IDCANCEL when cancelling is allowed: the flag or a Cancel
// button) and the checked radio button's id (0 without radio buttons). The verification flag is
// always FALSE. E_INVALIDARG for a missing or mis-sized config, E_NOTIMPL for what is not built
// (see above), E_FAIL when the window cannot be made or the modal loop ends without an answer.
HRESULT TaskDialogIndirect(const TASKDIALOGCONFIG* config, int* button, int* radioButton,
                           BOOL* verificationFlagChecked) noexcept;

TESS_API_END
