// Device contexts and GDI objects over cairo: the process's GDI object table, DCs over a surface
// (the window system builds its window DCs on them over a backing store), memory DCs with
// 32-bit DIB sections, and solid brushes. Fonts and text (platform/gdi/font.hpp, text.hpp)
// build on the same structures.
#pragma once

#include <cairo.h>

#include <memory>

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

using COLORREF = DWORD;
#define RGB(r, g, b)                                                                             \
  (static_cast<COLORREF>(static_cast<BYTE>(r) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8) | \
                         (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
#define GetRValue(c) (static_cast<BYTE>(c))
#define GetGValue(c) (static_cast<BYTE>((static_cast<WORD>(c)) >> 8))
#define GetBValue(c) (static_cast<BYTE>((c) >> 16))
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

namespace tess {

// What SelectObject does with an object: which slot of the DC it goes into.
enum class gdi_kind { brush, bitmap, font, pen, other };

// Base of every GDI object (brush, bitmap, font, and the pens added by the drawing code).
struct gdi_object {
  virtual ~gdi_object() = default;
  virtual gdi_kind kind() const { return gdi_kind::other; }
};

struct printer_document;

// Puts an object into the process's GDI object table, which owns it from then on: SelectObject
// and DeleteObject find it there, and DeleteObject destroys it. Returns its handle.
HGDIOBJ add_gdi_object(std::unique_ptr<gdi_object> object) noexcept;
// The live object behind a handle, or null for a stale or foreign handle.
gdi_object* find_gdi_object(HGDIOBJ handle) noexcept;

}  // namespace tess

struct HBRUSH__ : tess::gdi_object {
  COLORREF color = 0;
  bool stock = false;  // system brushes: DeleteObject leaves them alone
  tess::gdi_kind kind() const override { return tess::gdi_kind::brush; }
};

struct HBITMAP__ : tess::gdi_object {
  cairo_surface_t* surface = nullptr;  // CAIRO_FORMAT_ARGB32, premultiplied like a 32-bit DIB
  ~HBITMAP__() override;
  tess::gdi_kind kind() const override { return tess::gdi_kind::bitmap; }
};

// A device context: a cairo context over a surface, with the GDI state the drawing functions
// use. Window DCs draw into the top-level window's backing store at the window's client
// origin, clipped to its visible part.
struct HDC__ {
  cairo_t* cr = nullptr;
  cairo_surface_t* target = nullptr;
  HWND hwnd = nullptr;
  POINT origin{};                     // device position of logical (0, 0)
  HBITMAP selected_bitmap = nullptr;  // memory DCs
  HBITMAP default_bitmap = nullptr;
  HBRUSH brush = nullptr;
  HGDIOBJ pen = nullptr;
  HGDIOBJ font = nullptr;
  COLORREF bk_color = 0x00FFFFFF;
  COLORREF text_color = 0;
  int bk_mode = 2;  // OPAQUE
  bool memory = false;
  void* extension = nullptr;                  // state owned by the drawing code
  tess::printer_document* printer = nullptr;  // printer DCs: the document (printing.cpp)
  ~HDC__();
};

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// System colours used for backgrounds.
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_3DFACE = 15;
COLORREF GetSysColor(int index) noexcept;
HBRUSH GetSysColorBrush(int index) noexcept;

HBRUSH CreateSolidBrush(COLORREF color) noexcept;
BOOL DeleteObject(HGDIOBJ object) noexcept;
// Brushes, bitmaps (memory DCs only), fonts and pens; returns the object selected before.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) noexcept;
int FillRect(HDC dc, const RECT* rect, HBRUSH brush) noexcept;
COLORREF SetBkColor(HDC dc, COLORREF color) noexcept;
COLORREF GetBkColor(HDC dc) noexcept;
int SetBkMode(HDC dc, int mode) noexcept;
COLORREF SetTextColor(HDC dc, COLORREF color) noexcept;

HDC CreateCompatibleDC(HDC dc) noexcept;
BOOL DeleteDC(HDC dc) noexcept;

struct BITMAPINFOHEADER {
  DWORD biSize = sizeof(BITMAPINFOHEADER);
  LONG biWidth = 0;
  LONG biHeight = 0;
  WORD biPlanes = 1;
  WORD biBitCount = 0;
  DWORD biCompression = 0;
  DWORD biSizeImage = 0;
  LONG biXPelsPerMeter = 0;
  LONG biYPelsPerMeter = 0;
  DWORD biClrUsed = 0;
  DWORD biClrImportant = 0;
};
struct RGBQUAD {
  BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};
constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;
// Only top-down (negative height) 32-bit BI_RGB sections; others fail with
// ERROR_INVALID_PARAMETER. The pixels are premultiplied BGRA, as the layered-window and
// blending code expects.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset) noexcept;

namespace tess {
// A new DC drawing into `surface` (which the DC's cairo context keeps alive); the window system
// sets its window, origin and clip. DeleteDC frees it.
HDC create_surface_dc(cairo_surface_t* surface) noexcept;
// The cairo surface behind a DC (window backing store or selected bitmap), or null.
cairo_surface_t* dc_surface(HDC dc) noexcept;
}  // namespace tess

TESS_API_END
