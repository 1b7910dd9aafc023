// Interfaces a caller implements to take part in text drawing: the text renderer that receives
// glyph runs, decorations and inline objects, and the inline object that stands in for text.
#pragma once

#include "platform/base/api.hpp"
#include "platform/gfx/com_query.hpp"
#include "platform/gfx/dwrite_types.hpp"

TESS_API_BEGIN

class IDWritePixelSnapping : public IUnknown {
 public:
  static constexpr IID iid = make_guid("{EAF3A2DA-ECF4-4D24-B644-B34F6842024B}");
  virtual HRESULT IsPixelSnappingDisabled(void* context, BOOL* disabled) = 0;
  virtual HRESULT GetCurrentTransform(void* context, DWRITE_MATRIX* transform) = 0;
  virtual HRESULT GetPixelsPerDip(void* context, FLOAT* pixels_per_dip) = 0;
};

class IDWriteInlineObject;

class IDWriteTextRenderer : public IDWritePixelSnapping {
 public:
  using base_type = IDWritePixelSnapping;
  static constexpr IID iid = make_guid("{EF8A8135-5CC6-45FE-8825-C5A0724EB819}");
  // The origin is the run's left end on its baseline; the glyphs come in visual order from left
  // to right whatever the run's bidi level.
  virtual HRESULT DrawGlyphRun(void* context, FLOAT baseline_x, FLOAT baseline_y, DWRITE_MEASURING_MODE mode,
                               const DWRITE_GLYPH_RUN* run, const DWRITE_GLYPH_RUN_DESCRIPTION* description,
                               IUnknown* effect) = 0;
  virtual HRESULT DrawUnderline(void* context, FLOAT baseline_x, FLOAT baseline_y,
                                const DWRITE_UNDERLINE* underline, IUnknown* effect) = 0;
  virtual HRESULT DrawStrikethrough(void* context, FLOAT baseline_x, FLOAT baseline_y,
                                    const DWRITE_STRIKETHROUGH* strikethrough, IUnknown* effect) = 0;
  // The origin is the object's top-left corner.
  virtual HRESULT DrawInlineObject(void* context, FLOAT origin_x, FLOAT origin_y, IDWriteInlineObject* object,
                                   BOOL is_sideways, BOOL is_right_to_left, IUnknown* effect) = 0;
};

class IDWriteInlineObject : public IUnknown {
 public:
  static constexpr IID iid = make_guid("{8339FDE3-106F-47AB-8373-1C6295EB10B3}");
  virtual HRESULT Draw(void* context, IDWriteTextRenderer* renderer, FLOAT origin_x, FLOAT origin_y,
                       BOOL is_sideways, BOOL is_right_to_left, IUnknown* effect) = 0;
  virtual HRESULT GetMetrics(DWRITE_INLINE_OBJECT_METRICS* metrics) = 0;
  virtual HRESULT GetOverhangMetrics(DWRITE_OVERHANG_METRICS* overhangs) = 0;
  virtual HRESULT GetBreakConditions(DWRITE_BREAK_CONDITION* before, DWRITE_BREAK_CONDITION* after) = 0;
};

TESS_API_END
