// Test helpers for text: the shared text factory, formats and a recording text renderer.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gfx/dwrite_factory.hpp"

namespace tess::gfx::test {

inline com_ptr<IDWriteFactory> text_factory() {
  com_ptr<IUnknown> unknown;
  DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, IDWriteFactory::iid, unknown.put());
  return query<IDWriteFactory>(unknown.get());
}

// A null collection selects the system fonts; a test passes its own to use a font loaded from
// memory.
inline com_ptr<IDWriteTextFormat> format(const char16_t* family, float size,
                                         DWRITE_FONT_WEIGHT weight = DWRITE_FONT_WEIGHT_NORMAL,
                                         IDWriteFontCollection* collection = nullptr) {
  com_ptr<IDWriteTextFormat> f;
  text_factory()->CreateTextFormat(family, collection, weight, DWRITE_FONT_STYLE_NORMAL,
                                   DWRITE_FONT_STRETCH_NORMAL, size, u"en-us", f.put());
  return f;
}

// The default box of 1000 x 1000 is large enough that short test strings neither wrap nor get cut.
// The length is passed along, so the text need not end in a null.
inline com_ptr<IDWriteTextLayout> layout(std::u16string_view text, IDWriteTextFormat* f, float w = 1000,
                                         float h = 1000) {
  com_ptr<IDWriteTextLayout> l;
  text_factory()->CreateTextLayout(text.data(), UINT32(text.size()), f, w, h, l.put());
  return l;
}

// An inline object of a fixed size, owned by the test's stack; subclasses draw.
class fixed_object : public IDWriteInlineObject {
 public:
  // The baseline is the distance from the object's top down to the line on which it sits.
  fixed_object(float w, float h, float baseline) : metrics_{w, h, baseline, FALSE} {}
  HRESULT QueryInterface(REFIID riid, void** out) override {
    *out = riid == IID_IUnknown || riid == IDWriteInlineObject::iid ? this : nullptr;
    // The count is raised only after a match; an unknown interface leaves a null in *out and no
    // reference taken.
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  // Reaching zero deletes nothing, because the object belongs to a stack frame or to another
  // object. It must therefore outlive each layout that still uses it.
  ULONG Release() override { return --refs; }
  HRESULT GetMetrics(DWRITE_INLINE_OBJECT_METRICS* m) override {
    *m = metrics_;
    return S_OK;
  }
  // Zero overhang says that no ink leaves the box given by GetMetrics.
  HRESULT GetOverhangMetrics(DWRITE_OVERHANG_METRICS* o) override {
    *o = {};
    return S_OK;
  }
  // Neutral on both sides leaves the decision to break a line to the neighbouring text.
  HRESULT GetBreakConditions(DWRITE_BREAK_CONDITION* b, DWRITE_BREAK_CONDITION* a) override {
    *b = *a = DWRITE_BREAK_CONDITION_NEUTRAL;
    return S_OK;
  }
  // Starts at 1 for the owner's own hold, and is public so that a test can read the balance.
  ULONG refs = 1;

 private:
  DWRITE_INLINE_OBJECT_METRICS metrics_;
};

// Records where it was drawn.
class box_object final : public fixed_object {
 public:
  using fixed_object::fixed_object;
  // Keeps the origin of each call in call order, so a repeated draw adds an entry instead of
  // replacing one.
  HRESULT Draw(void*, IDWriteTextRenderer*, FLOAT x, FLOAT y, BOOL, BOOL, IUnknown*) override {
    drawn_at.push_back({x, y});
    return S_OK;
  }
  std::vector<std::pair<float, float>> drawn_at;
};

// Records what a layout draws, and draws nothing.
class recording_renderer final : public IDWriteTextRenderer {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override {
    *out = riid == IID_IUnknown ? static_cast<IUnknown*>(this) : query_chain<IDWriteTextRenderer>(this, riid);
    return *out ? S_OK : E_NOINTERFACE;
  }
  // Constant counts: the recorder's lifetime is that of the test's variable, so references neither
  // extend nor end it. This is also why QueryInterface can skip AddRef.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT IsPixelSnappingDisabled(void*, BOOL* d) override {
    *d = FALSE;
    return S_OK;
  }
  HRESULT GetCurrentTransform(void*, DWRITE_MATRIX* m) override {
    *m = {};
    return S_OK;
  }
  // One pixel per DIP, so recorded coordinates are in the layout's own units.
  HRESULT GetPixelsPerDip(void*, FLOAT* p) override {
    *p = 1;
    return S_OK;
  }
  HRESULT DrawGlyphRun(void*, FLOAT, FLOAT, DWRITE_MEASURING_MODE, const DWRITE_GLYPH_RUN* run,
                       const DWRITE_GLYPH_RUN_DESCRIPTION* d, IUnknown* effect) override {
    // Position and length count UTF-16 units of the text, whereas the glyph count comes from the
    // shaped run and may differ from the length.
    runs.push_back({d->textPosition, d->stringLength, run->glyphCount, effect});
    return S_OK;
  }
  HRESULT DrawUnderline(void*, FLOAT, FLOAT, const DWRITE_UNDERLINE*, IUnknown*) override {
    ++underlines;
    return S_OK;
  }
  HRESULT DrawStrikethrough(void*, FLOAT, FLOAT, const DWRITE_STRIKETHROUGH*, IUnknown*) override {
    ++strikethroughs;
    return S_OK;
  }
  HRESULT DrawInlineObject(void*, FLOAT x, FLOAT y, IDWriteInlineObject* o, BOOL, BOOL, IUnknown*) override {
    // Objects and origins are pushed together, so the same index in both vectors describes one
    // call.
    objects.push_back(o);
    object_origins.push_back({x, y});
    return S_OK;
  }
  struct run_record {
    UINT32 position, length, glyphs;
    // Kept without a reference, as an identity to compare with the effect a test has set. The test
    // must keep that effect alive.
    IUnknown* effect;
  };
  std::vector<run_record> runs;
  std::vector<IDWriteInlineObject*> objects;
  std::vector<std::pair<float, float>> object_origins;
  int underlines = 0, strikethroughs = 0;
};

}  // namespace tess::gfx::test
