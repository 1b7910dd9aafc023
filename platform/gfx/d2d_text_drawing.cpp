// Text on render targets: the target's own text renderer and DrawText/DrawTextLayout.
#include <vector>

#include "platform/base/display_units.hpp"
#include "platform/gfx/d2d_render_target.hpp"
#include "platform/gfx/dwrite_factory.hpp"
#include "platform/gfx/dwrite_font_face.hpp"

namespace {
// Draws what a layout hands it on the target, each run with its drawing effect when that is a
// brush, else with the default brush. Lives on the stack for one DrawTextLayout.
class target_text_renderer final : public IDWriteTextRenderer {
 public:
  target_text_renderer(ID2D1RenderTarget& target, ID2D1Brush* brush) : target_(target), brush_(brush) {}

  // Hands out the pointer without counting a reference, which fits the fixed counts below; an
  // unknown interface leaves null in `*object`.
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = riid == IID_IUnknown ? static_cast<IUnknown*>(this)
                                   : tess::query_chain<IDWriteTextRenderer>(this, riid);
    return *object ? S_OK : E_NOINTERFACE;
  }
  // The counts are constants because the object lives on the stack: Release never destroys it, and
  // no pointer to it may be kept after Draw returns.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  HRESULT IsPixelSnappingDisabled(void*, BOOL* disabled) override {
    *disabled = FALSE;
    return S_OK;
  }
  HRESULT GetCurrentTransform(void*, DWRITE_MATRIX* m) override {
    // The layout sees the transform set by the caller in DIPs; the DPI scale is reported
    // separately by GetPixelsPerDip.
    D2D1_MATRIX_3X2_F t;
    target_.GetTransform(&t);
    *m = {t._11, t._12, t._21, t._22, t._31, t._32};
    return S_OK;
  }
  HRESULT GetPixelsPerDip(void*, FLOAT* ppd) override {
    FLOAT dx, dy;
    // Only the horizontal DPI is used, as the interface has room for one ratio. With a default of
    // 96, 144 DPI gives 1.5.
    target_.GetDpi(&dx, &dy);
    *ppd = dx / tess::default_dpi;
    return S_OK;
  }

  HRESULT DrawGlyphRun(void*, FLOAT x, FLOAT y, DWRITE_MEASURING_MODE, const DWRITE_GLYPH_RUN* run,
                       const DWRITE_GLYPH_RUN_DESCRIPTION*, IUnknown* effect) override {
    cairo_t* cr = target_.cairo();
    ID2D1Brush* brush = brush_for(effect);
    // Having nothing to draw with counts as success, not as an error of the layout.
    if (!cr || !brush || !run || !run->fontFace) return S_OK;
    // The buffer is a member so that its storage is reused from run to run.
    glyphs_.clear();
    double pen = x;
    for (UINT32 i = 0; i < run->glyphCount; ++i) {
      // Index 0xFFFF draws nothing, but its advance is still added below, so the glyphs after it
      // keep their places.
      if (run->glyphIndices[i] != 0xFFFF) {
        // Offsets shift this glyph alone and never move the pen. The ascender offset is subtracted
        // because y points down: with y = 20 and an offset of 3 the glyph sits at 17.
        glyphs_.push_back({run->glyphIndices[i], pen + run->glyphOffsets[i].advanceOffset,
                           y - run->glyphOffsets[i].ascenderOffset});
      }
      pen += run->glyphAdvances[i];
    }
    cairo_scaled_font_t* font = run->fontFace->scaled_font();
    if (outside_clip(cr, font)) return S_OK;
    // Save and restore keep the brush source and the font from leaking into later drawing on the
    // shared context.
    cairo_save(cr);
    brush->set_source(cr);
    cairo_set_scaled_font(cr, font);
    cairo_show_glyphs(cr, glyphs_.data(), int(glyphs_.size()));
    cairo_restore(cr);
    return S_OK;
  }
  HRESULT DrawUnderline(void*, FLOAT x, FLOAT y, const DWRITE_UNDERLINE* u, IUnknown* effect) override {
    // `y` is the baseline and the offset is measured downwards from it: y = 20, offset 2 and
    // thickness 1 fill from 22 to 23.
    target_.FillRectangle({x, y + u->offset, x + u->width, y + u->offset + u->thickness}, brush_for(effect));
    return S_OK;
  }
  HRESULT DrawStrikethrough(void*, FLOAT x, FLOAT y, const DWRITE_STRIKETHROUGH* s,
                            IUnknown* effect) override {
    target_.FillRectangle({x, y + s->offset, x + s->width, y + s->offset + s->thickness}, brush_for(effect));
    return S_OK;
  }
  HRESULT DrawInlineObject(void* context, FLOAT x, FLOAT y, IDWriteInlineObject* object, BOOL sideways,
                           BOOL rtl, IUnknown* effect) override {
    // The object receives this same renderer, so whatever it draws through it lands on the same
    // target.
    return object ? object->Draw(context, this, x, y, sideways, rtl, effect) : S_OK;
  }

 private:
  ID2D1Brush* brush_for(IUnknown* effect) {
    if (effect) {
      // An effect may be any COM object; one that is not a brush falls through to the default
      // brush.
      if (auto b = tess::query<ID2D1Brush>(effect)) return b.get();  // the layout keeps it alive
    }
    return brush_;
  }

  // Whether the glyphs' ink lies wholly outside the clip (a repaint of a small area draws none of
  // the text beside it), with a margin for antialiasing and hinting.
  bool outside_clip(cairo_t* cr, cairo_scaled_font_t* font) const {
    // Must come first: front() below needs at least one glyph, and a run of skipped glyphs has
    // nothing to show.
    if (glyphs_.empty()) return true;
    double left = 0, top = 0, right = 0, bottom = 0;
    cairo_clip_extents(cr, &left, &top, &right, &bottom);
    cairo_text_extents_t ink;
    cairo_scaled_font_glyph_extents(font, glyphs_.data(), int(glyphs_.size()), &ink);
    // Without valid extents nothing can be ruled out, so the run goes on to be drawn.
    if (cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS) return false;
    // The extents are measured from the first glyph's origin.
    const double x = glyphs_.front().x + ink.x_bearing, y = glyphs_.front().y + ink.y_bearing;
    constexpr double margin = 2;
    // Both rectangles are in user space. With the first glyph at x = 50, a bearing of 1 and a
    // width of 30, the ink ends at 81, so a clip starting at 83 or further right rejects the run.
    return x + ink.width + margin <= left || x - margin >= right || y + ink.height + margin <= top ||
           y - margin >= bottom;
  }

  ID2D1RenderTarget& target_;
  // Not owned, and may be null; runs without a brush of their own are then skipped.
  ID2D1Brush* brush_;
  std::vector<cairo_glyph_t> glyphs_;
};
}  // namespace

void ID2D1RenderTarget::DrawTextLayout(D2D1_POINT_2F origin, IDWriteTextLayout* layout, ID2D1Brush* brush,
                                       D2D1_DRAW_TEXT_OPTIONS options) {
  // drawing() records D2DERR_WRONG_STATE outside BeginDraw and EndDraw, while a null layout is
  // ignored without an error.
  if (!drawing() || !layout) return;
  const bool clip = options & D2D1_DRAW_TEXT_OPTIONS_CLIP;
  if (clip) {
    PushAxisAlignedClip(
        {origin.x, origin.y, origin.x + layout->GetMaxWidth(), origin.y + layout->GetMaxHeight()},
        D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
  }
  target_text_renderer renderer(*this, brush);
  layout->Draw(nullptr, &renderer, origin.x, origin.y);
  // The pop is tied to the same flag as the push, which keeps the target's clip stack balanced.
  if (clip) PopAxisAlignedClip();
}

void ID2D1RenderTarget::DrawText(const WCHAR* text, UINT32 length, IDWriteTextFormat* format,
                                 const D2D1_RECT_F& rect, ID2D1Brush* brush, D2D1_DRAW_TEXT_OPTIONS options) {
  // Checked here as well as in DrawTextLayout so that no layout is built when nothing can be
  // drawn.
  if (!drawing() || !format) return;
  tess::com_ptr<IUnknown> unknown;
  DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, IDWriteFactory::iid, unknown.put());
  auto factory = tess::query<IDWriteFactory>(unknown.get());
  tess::com_ptr<IDWriteTextLayout> layout;
  // An inverted rectangle is laid out with size zero: left 100 and right 80 give width 0, not -20.
  // A failure here draws nothing and leaves the target's error untouched. The layout lasts for
  // this call only, so text that is drawn repeatedly is cheaper through DrawTextLayout with a
  // layout that is kept.
  if (!factory ||
      FAILED(factory->CreateTextLayout(text, length, format, std::max(0.f, rect.right - rect.left),
                                       std::max(0.f, rect.bottom - rect.top), layout.put()))) {
    return;
  }
  DrawTextLayout({rect.left, rect.top}, layout.get(), brush, options);
}
