// PrintDlgExW: the print dialog. This layer prints to PDF files only, so the dialog is small:
// the destination ("Save as PDF"), the file name and the number of copies, with Print and
// Cancel. In a build for the tests, the test switch TESS_PRINT_TO=<file.pdf> makes it answer
// "print to that file" without showing anything. With PD_RETURNDC the answer carries
// a printer DC (platform/gdi/printing.hpp) on the locale's paper that writes the file.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/hresult.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

constexpr DWORD PD_NOSELECTION = 0x00000004;
constexpr DWORD PD_NOPAGENUMS = 0x00000008;
constexpr DWORD PD_RETURNDC = 0x00000100;
constexpr DWORD PD_USEDEVMODECOPIESANDCOLLATE = 0x00040000;
constexpr DWORD PD_NOCURRENTPAGE = 0x00800000;

constexpr DWORD START_PAGE_GENERAL = 0xFFFFFFFF;

constexpr DWORD PD_RESULT_CANCEL = 0;
constexpr DWORD PD_RESULT_PRINT = 1;
constexpr DWORD PD_RESULT_APPLY = 2;

struct PRINTPAGERANGE {
  DWORD nFromPage = 0;
  DWORD nToPage = 0;
};

struct PRINTDLGEXW {
  DWORD lStructSize = sizeof(PRINTDLGEXW);
  HWND hwndOwner = nullptr;
  HGLOBAL hDevMode = nullptr;
  HGLOBAL hDevNames = nullptr;
  HDC hDC = nullptr;
  DWORD Flags = 0;
  DWORD Flags2 = 0;
  DWORD ExclusionFlags = 0;
  DWORD nPageRanges = 0;
  DWORD nMaxPageRanges = 0;
  PRINTPAGERANGE* lpPageRanges = nullptr;
  DWORD nMinPage = 0;
  DWORD nMaxPage = 0;
  DWORD nCopies = 0;
  HINSTANCE hInstance = nullptr;
  LPCWSTR lpPrintTemplateName = nullptr;
  void* lpCallback = nullptr;
  DWORD nPropertyPages = 0;
  void* lphPropertyPages = nullptr;
  DWORD nStartPage = 0;
  DWORD dwResultAction = 0;
};

// S_OK with dwResultAction PD_RESULT_PRINT (nCopies and, with PD_RETURNDC, hDC filled) or
// PD_RESULT_CANCEL; E_INVALIDARG for a null structure or a wrong size; E_FAIL when no DC could
// be made.
HRESULT PrintDlgExW(PRINTDLGEXW* pd) noexcept;

TESS_API_END
