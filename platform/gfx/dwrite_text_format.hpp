// Text formats: the base font, paragraph settings, tab stops and trimming of text layouts.
#pragma once

#include <string>

#include "platform/base/api.hpp"
#include "platform/gfx/dwrite_font_collection.hpp"
#include "platform/gfx/dwrite_text_renderer.hpp"

TESS_API_BEGIN

class IDWriteTextFormat : public IUnknown {
 public:
  static constexpr IID iid = make_guid("{9C906818-31D7-4FD3-A151-7C5E225DB55A}");

  // The collection is held by reference for the life of the format.
  IDWriteTextFormat(std::u16string family, IDWriteFontCollection* collection, DWRITE_FONT_WEIGHT weight,
                    DWRITE_FONT_STYLE style, DWRITE_FONT_STRETCH stretch, FLOAT size, std::u16string locale);

  // This and the next three setters return E_INVALIDARG for a value past the last enumerator and
  // keep the old setting. Setting the current value again still counts as a change.
  HRESULT SetTextAlignment(DWRITE_TEXT_ALIGNMENT a);
  HRESULT SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT a);
  HRESULT SetWordWrapping(DWRITE_WORD_WRAPPING w);
  HRESULT SetReadingDirection(DWRITE_READING_DIRECTION d);
  // Accepts only a positive, finite distance.
  HRESULT SetIncrementalTabStop(FLOAT tab);
  // Trimming with an optional sign drawn where the text was cut.
  HRESULT SetTrimming(const DWRITE_TRIMMING* trimming, IDWriteInlineObject* sign);

  DWRITE_TEXT_ALIGNMENT GetTextAlignment() const { return alignment_; }
  DWRITE_PARAGRAPH_ALIGNMENT GetParagraphAlignment() const { return paragraph_alignment_; }
  DWRITE_WORD_WRAPPING GetWordWrapping() const { return wrapping_; }
  DWRITE_READING_DIRECTION GetReadingDirection() const { return direction_; }
  FLOAT GetIncrementalTabStop() const { return tab_; }
  // Both pointers are required, even if the caller wants only one of the two.
  HRESULT GetTrimming(DWRITE_TRIMMING* trimming, IDWriteInlineObject** sign) const;
  HRESULT GetFontCollection(IDWriteFontCollection** collection) const;
  // Does not count the terminating null, so the buffer for GetFontFamilyName needs one more: 5 is
  // returned for "Arial", and the size to pass is 6.
  UINT32 GetFontFamilyNameLength() const { return UINT32(family_.size()); }
  // Copies the name with a terminating null; E_NOT_SUFFICIENT_BUFFER when it does not fit.
  HRESULT GetFontFamilyName(WCHAR* name, UINT32 size) const;
  DWRITE_FONT_WEIGHT GetFontWeight() const { return weight_; }
  DWRITE_FONT_STYLE GetFontStyle() const { return style_; }
  DWRITE_FONT_STRETCH GetFontStretch() const { return stretch_; }
  FLOAT GetFontSize() const { return size_; }
  UINT32 GetLocaleNameLength() const { return UINT32(locale_.size()); }
  HRESULT GetLocaleName(WCHAR* name, UINT32 size) const;

  // The accessors from here on lend what the format owns, without adding a reference for the
  // caller. The sign pointer can become stale at the next SetTrimming.
  const std::u16string& family() const { return family_; }
  IDWriteFontCollection* collection() const { return collection_.get(); }
  IDWriteInlineObject* trimming_sign() const { return sign_.get(); }
  const DWRITE_TRIMMING& trimming() const { return trimming_; }
  const std::u16string& locale() const { return locale_; }

 protected:
  // A derived class can write these fields directly, but doing so bypasses both the setters'
  // checks and changed(). The font fields, from the family to the locale, have no setter and are
  // fixed by the constructor.
  std::u16string family_;
  tess::com_ptr<IDWriteFontCollection> collection_;
  DWRITE_FONT_WEIGHT weight_;
  DWRITE_FONT_STYLE style_;
  DWRITE_FONT_STRETCH stretch_;
  FLOAT size_;
  std::u16string locale_;
  DWRITE_TEXT_ALIGNMENT alignment_ = DWRITE_TEXT_ALIGNMENT_LEADING;
  DWRITE_PARAGRAPH_ALIGNMENT paragraph_alignment_ = DWRITE_PARAGRAPH_ALIGNMENT_NEAR;
  DWRITE_WORD_WRAPPING wrapping_ = DWRITE_WORD_WRAPPING_WRAP;
  DWRITE_READING_DIRECTION direction_ = DWRITE_READING_DIRECTION_LEFT_TO_RIGHT;
  // Set by the constructor from the font size, hence no default here.
  FLOAT tab_;
  DWRITE_TRIMMING trimming_;
  // Null when text is trimmed without a sign.
  tess::com_ptr<IDWriteInlineObject> sign_;
  // Bumped by every change, so that layouts made from the format can tell.
  virtual void changed() {}
};

TESS_API_END
