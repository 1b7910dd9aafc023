/*
 * Holds a reference to a Pango font and derives its cairo font and glyph count on request.
 */
#include "platform/gfx/dwrite_font_face.hpp"

#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>

IDWriteFontFace::IDWriteFontFace(PangoFont* font) : font_(PANGO_FONT(g_object_ref(font))) {}
IDWriteFontFace::~IDWriteFontFace() = default;

cairo_scaled_font_t* IDWriteFontFace::scaled_font() const {
  return pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font_.get()));
}

UINT16 IDWriteFontFace::GetGlyphCount() const {
  hb_font_t* hb = pango_font_get_hb_font(font_.get());
  // Without a HarfBuzz font the count is 0.
  return hb ? UINT16(hb_face_get_glyph_count(hb_font_get_face(hb))) : 0;
}
