/*
 * Keeps logical fonts as objects in the GDI object table, copied in from the caller and copied out
 * again by handle.
 */
#include "platform/gdi/font.hpp"

#include <memory>

#include "platform/base/hresult.hpp"

HFONT CreateFontIndirectW(const LOGFONTW* logfont) noexcept {
  if (!logfont) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    auto f = std::make_unique<HFONT__>();
    f->logfont = *logfont;
    // A name filling all 32 units is cut to 31, leaving room for the terminator.
    f->logfont.lfFaceName[31] = 0;
    return static_cast<HFONT>(tess::add_gdi_object(std::move(f)));
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

bool tess::font_logfont(HFONT font, LOGFONTW& out) noexcept {
  const auto* f = font ? dynamic_cast<const HFONT__*>(find_gdi_object(font)) : nullptr;
  if (!f) return false;
  out = f->logfont;
  return true;
}
