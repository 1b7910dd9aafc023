/*
 * Stores the settings of a text format and reports them back. Each setter validates first, then
 * stores, then calls changed(), so a refused value alters nothing and triggers no notice.
 */
#include "platform/gfx/dwrite_text_format.hpp"

#include <algorithm>
#include <cmath>

namespace {
// The size counts the terminating null: "Arial" needs 6. With 5 the caller gets
// E_NOT_SUFFICIENT_BUFFER and an empty string rather than a cut name, and with 0 nothing is
// written.
HRESULT copy_name(const std::u16string& s, WCHAR* out, UINT32 size) {
  if (!out) return E_INVALIDARG;
  if (size < s.size() + 1) {
    if (size) out[0] = 0;
    return E_NOT_SUFFICIENT_BUFFER;
  }
  std::copy(s.begin(), s.end(), out);
  out[s.size()] = 0;
  return S_OK;
}
}  // namespace

// Takes its arguments unchecked; IDWriteFactory::CreateTextFormat validates them beforehand. The
// default tab stop is four times the font size, so size 12 gives 48.
IDWriteTextFormat::IDWriteTextFormat(std::u16string family, IDWriteFontCollection* collection,
                                     DWRITE_FONT_WEIGHT weight, DWRITE_FONT_STYLE style,
                                     DWRITE_FONT_STRETCH stretch, FLOAT size, std::u16string locale)
    : family_(std::move(family)),
      collection_(collection),
      weight_(weight),
      style_(style),
      stretch_(stretch),
      size_(size),
      locale_(std::move(locale)),
      tab_(4 * size) {}

HRESULT IDWriteTextFormat::SetTextAlignment(DWRITE_TEXT_ALIGNMENT a) {
  if (a > DWRITE_TEXT_ALIGNMENT_JUSTIFIED) return E_INVALIDARG;
  alignment_ = a;
  changed();
  return S_OK;
}
HRESULT IDWriteTextFormat::SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT a) {
  if (a > DWRITE_PARAGRAPH_ALIGNMENT_CENTER) return E_INVALIDARG;
  paragraph_alignment_ = a;
  changed();
  return S_OK;
}
HRESULT IDWriteTextFormat::SetWordWrapping(DWRITE_WORD_WRAPPING w) {
  if (w > DWRITE_WORD_WRAPPING_CHARACTER) return E_INVALIDARG;
  wrapping_ = w;
  changed();
  return S_OK;
}
HRESULT IDWriteTextFormat::SetReadingDirection(DWRITE_READING_DIRECTION d) {
  if (d > DWRITE_READING_DIRECTION_RIGHT_TO_LEFT) return E_INVALIDARG;
  direction_ = d;
  changed();
  return S_OK;
}
HRESULT IDWriteTextFormat::SetIncrementalTabStop(FLOAT tab) {
  // The first test catches zero, negative values and NaN, the second infinity.
  if (!(tab > 0) || !std::isfinite(tab)) return E_INVALIDARG;
  tab_ = tab;
  changed();
  return S_OK;
}
HRESULT IDWriteTextFormat::SetTrimming(const DWRITE_TRIMMING* trimming, IDWriteInlineObject* sign) {
  if (!trimming || trimming->granularity > DWRITE_TRIMMING_GRANULARITY_WORD) return E_INVALIDARG;
  trimming_ = *trimming;
  // Null is allowed and drops the previous sign.
  sign_ = tess::com_ptr<IDWriteInlineObject>(sign);
  changed();
  return S_OK;
}
HRESULT IDWriteTextFormat::GetTrimming(DWRITE_TRIMMING* trimming, IDWriteInlineObject** sign) const {
  if (!trimming || !sign) return E_INVALIDARG;
  *trimming = trimming_;
  return tess::hand_out(sign_, sign);
}
HRESULT IDWriteTextFormat::GetFontCollection(IDWriteFontCollection** collection) const {
  return tess::hand_out(collection_, collection);
}
HRESULT IDWriteTextFormat::GetFontFamilyName(WCHAR* name, UINT32 size) const {
  return copy_name(family_, name, size);
}
HRESULT IDWriteTextFormat::GetLocaleName(WCHAR* name, UINT32 size) const {
  return copy_name(locale_, name, size);
}
