// GDI text on device contexts: text extents and metrics, DrawTextW and ExtTextOutW in the DC's
// font, laid out with pango in the process's private font configuration (the pinned UI fonts).
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/display_units.hpp"
#include "platform/gdi/dc.hpp"
#include "platform/gdi/font.hpp"

TESS_API_BEGIN

struct TEXTMETRICW {
  LONG tmHeight = 0;
  LONG tmAscent = 0;
  LONG tmDescent = 0;
  LONG tmInternalLeading = 0;
  LONG tmExternalLeading = 0;
  LONG tmAveCharWidth = 0;
  LONG tmMaxCharWidth = 0;
  LONG tmWeight = 0;
  LONG tmOverhang = 0;
  LONG tmDigitizedAspectX = static_cast<LONG>(tess::default_dpi);
  LONG tmDigitizedAspectY = static_cast<LONG>(tess::default_dpi);
  WCHAR tmFirstChar = 0x20;
  WCHAR tmLastChar = 0xFFFC;
  WCHAR tmDefaultChar = 0x1F;
  WCHAR tmBreakChar = 0x20;
  BYTE tmItalic = 0;
  BYTE tmUnderlined = 0;
  BYTE tmStruckOut = 0;
  BYTE tmPitchAndFamily = 0;
  BYTE tmCharSet = 0;
};

constexpr BYTE TMPF_FIXED_PITCH = 0x01;
constexpr BYTE TMPF_VECTOR = 0x02;
constexpr BYTE TMPF_TRUETYPE = 0x04;
constexpr BYTE FF_SWISS = 0x20;

constexpr UINT DT_TOP = 0x00000000;
constexpr UINT DT_LEFT = 0x00000000;
constexpr UINT DT_CENTER = 0x00000001;
constexpr UINT DT_RIGHT = 0x00000002;
constexpr UINT DT_VCENTER = 0x00000004;
constexpr UINT DT_BOTTOM = 0x00000008;
constexpr UINT DT_WORDBREAK = 0x00000010;
constexpr UINT DT_SINGLELINE = 0x00000020;
constexpr UINT DT_EXPANDTABS = 0x00000040;
constexpr UINT DT_NOCLIP = 0x00000100;
constexpr UINT DT_CALCRECT = 0x00000400;
constexpr UINT DT_NOPREFIX = 0x00000800;
constexpr UINT DT_EDITCONTROL = 0x00002000;
constexpr UINT DT_PATH_ELLIPSIS = 0x00004000;
constexpr UINT DT_END_ELLIPSIS = 0x00008000;
constexpr UINT DT_WORD_ELLIPSIS = 0x00040000;
constexpr UINT DT_HIDEPREFIX = 0x00100000;

constexpr UINT ETO_OPAQUE = 0x0002;
constexpr UINT ETO_CLIPPED = 0x0004;

// Extent of `count` units of `text` in the DC's font, in logical units.
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size) noexcept;
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) noexcept;
// Draws or (DT_CALCRECT) measures text in `rect`; count -1 means null-terminated. Returns the
// height of the text, 0 on failure.
int DrawTextW(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format) noexcept;
// Fills `rect` with the background colour when ETO_OPAQUE is given, then draws `count` units of
// text with the top-left corner at (x, y) in the DC's font and text colour, over the background
// colour when the DC's mode is OPAQUE, clipped to `rect` with ETO_CLIPPED; `dx` (optional) gives
// the advance of each unit.
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                 const INT* dx) noexcept;

TESS_API_END
