// Logical fonts: LOGFONTW, font objects in the process's GDI object table, and the face that
// stands in for the system's UI fonts.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"
#include "platform/gdi/dc.hpp"

TESS_API_BEGIN

struct LOGFONTW {
  LONG lfHeight = 0;
  LONG lfWidth = 0;
  LONG lfEscapement = 0;
  LONG lfOrientation = 0;
  LONG lfWeight = 0;
  BYTE lfItalic = 0;
  BYTE lfUnderline = 0;
  BYTE lfStrikeOut = 0;
  BYTE lfCharSet = 0;
  BYTE lfOutPrecision = 0;
  BYTE lfClipPrecision = 0;
  BYTE lfQuality = 0;
  BYTE lfPitchAndFamily = 0;
  WCHAR lfFaceName[32]{};
};

// The non-client metrics' fonts and fonts without a face use this face.
inline constexpr const char16_t* tess_ui_font_face = u"DejaVu Sans";

constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;

struct HFONT__ : tess::gdi_object {
  LOGFONTW logfont{};
  tess::gdi_kind kind() const override { return tess::gdi_kind::font; }
};

// A font object in the process's GDI object table: SelectObject puts it into a DC, and
// DeleteObject destroys it.
HFONT CreateFontIndirectW(const LOGFONTW* logfont) noexcept;

namespace tess {
// The logical font behind a font handle, or false for a handle that is not a live font.
bool font_logfont(HFONT font, LOGFONTW& out) noexcept;
}  // namespace tess

TESS_API_END
