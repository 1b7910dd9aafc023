// A font face as the text renderer sees it in a glyph run: the font that shaped the run.
#pragma once

#include <cairo.h>

#include "platform/base/api.hpp"
#include "platform/gdi/c_holders.hpp"
#include "platform/gfx/com_query.hpp"

TESS_API_BEGIN

typedef struct _PangoFont PangoFont;

class IDWriteFontFace : public IUnknown {
 public:
  static constexpr IID iid = make_guid("{5F49804D-7024-4D43-BFA9-D25984F53849}");
  // Takes a reference to `font`.
  explicit IDWriteFontFace(PangoFont* font);
  ~IDWriteFontFace() override;
  UINT16 GetGlyphCount() const;

  PangoFont* font() const { return font_.get(); }
  // The cairo font that draws the run's glyphs (owned by the face).
  cairo_scaled_font_t* scaled_font() const;

 private:
  tess::gdi::g_object_holder<PangoFont> font_;
};

TESS_API_END
