// Printing: a printer DC draws pages into a PDF document (cairo's PDF surface) at 600 dots per
// inch on A4 or Letter paper. StartDocW starts a document, StartPage/EndPage frame each page,
// EndDoc writes the file (atomically, at the DOCINFOW output path or the DC's own), AbortDoc
// drops it. GetDeviceCaps reports the page (HORZRES/VERTRES) and the resolution.
#pragma once

#include <filesystem>

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"
#include "platform/gdi/dc.hpp"

TESS_API_BEGIN

struct DOCINFOW {
  int cbSize = sizeof(DOCINFOW);
  LPCWSTR lpszDocName = nullptr;
  LPCWSTR lpszOutput = nullptr;  // the PDF file; null: the path the DC was made for
  LPCWSTR lpszDatatype = nullptr;
  DWORD fwType = 0;
};

constexpr int SP_ERROR = -1;

// A job number above 0; SP_ERROR for a DC that is no printer DC, a document already started, a
// wrong cbSize or no output path.
int StartDocW(HDC dc, const DOCINFOW* info) noexcept;
int StartPage(HDC dc) noexcept;
int EndPage(HDC dc) noexcept;
// Writes the document; SP_ERROR when it cannot be written (nothing is left behind then).
int EndDoc(HDC dc) noexcept;
int AbortDoc(HDC dc) noexcept;

namespace tess {

enum class paper { a4, letter };

struct printer_page {
  paper size = paper::a4;
  int dpi = 600;
  std::filesystem::path output;  // where EndDoc writes unless DOCINFOW names a file
};

// A new printer DC (DeleteDC frees it; a document still open is dropped).
HDC create_printer_dc(const printer_page& page) noexcept;
// The paper of the current locale (LC_PAPER): Letter for the US and Canada, else A4.
paper locale_paper() noexcept;
// GetDeviceCaps of a printer DC: false for other DCs and indexes it does not answer.
bool printer_device_caps(HDC dc, int index, int& value) noexcept;

}  // namespace tess

TESS_API_END
