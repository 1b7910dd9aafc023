// The "Edit" class: single- and multi-line text entry over UTF-16 text whose surrogate pairs
// (and "\r\n" line ends) no caret move or deletion splits.
#pragma once

#include "platform/base/api.hpp"
#include "platform/window/dialogs.hpp"

TESS_API_BEGIN

#define WC_EDITW u"Edit"

constexpr DWORD ES_LEFT = 0x0000;
constexpr DWORD ES_CENTER = 0x0001;
constexpr DWORD ES_RIGHT = 0x0002;
constexpr DWORD ES_MULTILINE = 0x0004;
constexpr DWORD ES_UPPERCASE = 0x0008;
constexpr DWORD ES_LOWERCASE = 0x0010;
constexpr DWORD ES_PASSWORD = 0x0020;
constexpr DWORD ES_AUTOVSCROLL = 0x0040;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD ES_NOHIDESEL = 0x0100;
constexpr DWORD ES_OEMCONVERT = 0x0400;  // accepted; text is UTF-16 throughout
constexpr DWORD ES_READONLY = 0x0800;
constexpr DWORD ES_WANTRETURN = 0x1000;
constexpr DWORD ES_NUMBER = 0x2000;

constexpr UINT EM_GETSEL = 0x00B0;
constexpr UINT EM_GETRECT = 0x00B2;
constexpr UINT EM_SCROLL = 0x00B5;
constexpr UINT EM_LINESCROLL = 0x00B6;
constexpr UINT EM_SCROLLCARET = 0x00B7;
constexpr UINT EM_GETMODIFY = 0x00B8;
constexpr UINT EM_SETMODIFY = 0x00B9;
constexpr UINT EM_GETLINECOUNT = 0x00BA;
constexpr UINT EM_LINEINDEX = 0x00BB;
constexpr UINT EM_LINELENGTH = 0x00C1;
constexpr UINT EM_REPLACESEL = 0x00C2;
constexpr UINT EM_GETLINE = 0x00C4;
constexpr UINT EM_LIMITTEXT = 0x00C5;
constexpr UINT EM_SETLIMITTEXT = 0x00C5;
constexpr UINT EM_CANUNDO = 0x00C6;
constexpr UINT EM_UNDO = 0x00C7;
constexpr UINT EM_LINEFROMCHAR = 0x00C9;
constexpr UINT EM_EMPTYUNDOBUFFER = 0x00CD;
constexpr UINT EM_GETFIRSTVISIBLELINE = 0x00CE;
constexpr UINT EM_SETREADONLY = 0x00CF;
constexpr UINT EM_GETLIMITTEXT = 0x00D5;
constexpr UINT ECM_FIRST = 0x1500;
constexpr UINT EM_SETCUEBANNER = ECM_FIRST + 1;
constexpr UINT EM_GETCUEBANNER = ECM_FIRST + 2;
constexpr UINT EM_SHOWBALLOONTIP = ECM_FIRST + 3;
constexpr UINT EM_HIDEBALLOONTIP = ECM_FIRST + 4;

// EM_SHOWBALLOONTIP: a balloon under the field with a title and a text, gone with the next key,
// a click, the loss of the focus or EM_HIDEBALLOONTIP.
struct EDITBALLOONTIP {
  DWORD cbStruct = sizeof(EDITBALLOONTIP);
  LPCWSTR pszTitle = nullptr;
  LPCWSTR pszText = nullptr;
  INT ttiIcon = 0;  // TTI_NONE, TTI_INFO, TTI_WARNING, TTI_ERROR
};
constexpr INT TTI_NONE = 0;
constexpr INT TTI_INFO = 1;
constexpr INT TTI_WARNING = 2;
constexpr INT TTI_ERROR = 3;

constexpr UINT WM_CUT = 0x0300;
constexpr UINT WM_COPY = 0x0301;
constexpr UINT WM_PASTE = 0x0302;
constexpr UINT WM_CLEAR = 0x0303;
constexpr UINT WM_UNDO = 0x0304;

constexpr WORD EN_SETFOCUS = 0x0100;
constexpr WORD EN_KILLFOCUS = 0x0200;
constexpr WORD EN_CHANGE = 0x0300;
constexpr WORD EN_UPDATE = 0x0400;
constexpr WORD EN_MAXTEXT = 0x0501;
constexpr WORD EN_VSCROLL = 0x0602;

TESS_API_END
