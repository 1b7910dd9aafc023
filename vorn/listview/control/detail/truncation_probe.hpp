// A text renderer that draws nothing and counts the inline objects that are not the program's
// own: the ellipsis sign of a cut text is one, so a count above 0 means the text was cut.
#pragma once

#include <cstdint>

#include "platform/gfx/dwrite_text_renderer.hpp"

namespace vorn::windows::new_controls::listview::impl::detail {

class truncation_probe final : public IDWriteTextRenderer {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return 2; }  // lives on the stack
  ULONG Release() override { return 2; }
  HRESULT IsPixelSnappingDisabled(void*, BOOL* disabled) override;
  HRESULT GetCurrentTransform(void*, DWRITE_MATRIX* transform) override;
  HRESULT GetPixelsPerDip(void*, FLOAT* pixels_per_dip) override;
  HRESULT DrawGlyphRun(void*, FLOAT, FLOAT, DWRITE_MEASURING_MODE, const DWRITE_GLYPH_RUN*,
                       const DWRITE_GLYPH_RUN_DESCRIPTION*, IUnknown*) override {
    return S_OK;
  }
  HRESULT DrawUnderline(void*, FLOAT, FLOAT, const DWRITE_UNDERLINE*, IUnknown*) override { return S_OK; }
  HRESULT DrawStrikethrough(void*, FLOAT, FLOAT, const DWRITE_STRIKETHROUGH*, IUnknown*) override {
    return S_OK;
  }
  HRESULT DrawInlineObject(void*, FLOAT, FLOAT, IDWriteInlineObject* object, BOOL, BOOL, IUnknown*) override;

  std::uint32_t foreign_objects = 0;
};

}  // namespace vorn::windows::new_controls::listview::impl::detail
