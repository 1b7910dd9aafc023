/*
 * Creates formats, layouts, trimming signs, rendering parameters and font collections. The
 * creation methods check the out pointer first, set it to null, validate the other arguments and
 * only then build the object, so a rejected argument leaves null behind. Custom fonts need an
 * order of calls: a loader must be registered with this same factory before
 * CreateCustomFontFileReference or CreateCustomFontCollection accepts it. The collection path then
 * pulls every file through the loader into memory and passes the bytes on to
 * create_font_collection_from_memory. The two loader lists are the only state a factory keeps.
 */
#include "platform/gfx/dwrite_factory.hpp"

#include <algorithm>

namespace {
// The sign drawn where trimming cut the text: "…" in the format's font.
class ellipsis_sign : public IDWriteInlineObject {
 public:
  // The sign is a small text layout of its own, built from the caller's format and then stripped
  // of the settings that would disturb a single character. The box is 0 by 0, so the text
  // overflows it on purpose and the size comes from measuring.
  explicit ellipsis_sign(const IDWriteTextFormat& format) {
    layout_ = tess::make_com<IDWriteTextLayout>(std::u16string(u"\u2026"), format, 0.f, 0.f);
    // With a maximum width of 0, wrapping has no room to work with; this keeps the text on one
    // line, which GetMetrics relies on.
    layout_->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
    // The format may itself carry trimming, which in a box of zero width would cut the sign away.
    // A zeroed setting and a null sign switch it off for this layout.
    const DWRITE_TRIMMING none{};
    layout_->SetTrimming(&none, nullptr);
    // Leading and near alignment make the text start at the box's top-left corner, so that the x
    // and y given to Draw are the corner of the sign. Centred or trailing text would be placed
    // relative to a box without width.
    layout_->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_LEADING);
    layout_->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_NEAR);
  }
  HRESULT Draw(void* context, IDWriteTextRenderer* renderer, FLOAT x, FLOAT y, BOOL, BOOL,
               IUnknown*) override {
    return layout_->Draw(context, renderer, x, y);
  }
  // Width and height come from the whole layout, the baseline from its first line, so the sign can
  // sit on the baseline of the text it ends.
  HRESULT GetMetrics(DWRITE_INLINE_OBJECT_METRICS* m) override {
    if (!m) return E_INVALIDARG;
    DWRITE_TEXT_METRICS tm;
    layout_->GetMetrics(&tm);
    DWRITE_LINE_METRICS lm;
    UINT32 count = 0;
    // Room for one line is enough, as the text is a single character that does not wrap.
    layout_->GetLineMetrics(&lm, 1, &count);
    *m = {tm.widthIncludingTrailingWhitespace, tm.height, lm.baseline, FALSE};
    return S_OK;
  }
  // Reports no overhang at all, whatever the font.
  HRESULT GetOverhangMetrics(DWRITE_OVERHANG_METRICS* o) override {
    if (!o) return E_INVALIDARG;
    *o = {};
    return S_OK;
  }
  // Neutral on both sides: the sign neither forces nor forbids a line break next to it.
  HRESULT GetBreakConditions(DWRITE_BREAK_CONDITION* before, DWRITE_BREAK_CONDITION* after) override {
    if (!before || !after) return E_INVALIDARG;
    *before = *after = DWRITE_BREAK_CONDITION_NEUTRAL;
    return S_OK;
  }

 private:
  tess::com_ptr<IDWriteTextLayout> layout_;
};

// Built on first use and then shared by all callers. detach() leaves the first reference with the
// static pointer, which never gives it up, so the collection lasts as long as the process.
tess::com_ptr<IDWriteFontCollection> system_collection() {
  static auto* c = tess::make_com<IDWriteFontCollection>(
                       std::vector<std::u16string>{u"DejaVu Sans", u"DejaVu Sans Mono"}, true)
                       .detach();
  return tess::com_ptr<IDWriteFontCollection>(c);
}

// Serves both loader lists. The list holds a com_ptr to each loader, so a registered loader stays
// alive until it is unregistered or the factory goes.
template <class T>
HRESULT add_unique(std::vector<tess::com_ptr<T>>& list, T* item) {
  if (!item) return E_INVALIDARG;
  tess::com_ptr<T> p(item);
  if (std::find(list.begin(), list.end(), p) != list.end()) return DWRITE_E_UNEXPECTED;  // already registered
  list.push_back(std::move(p));
  return S_OK;
}
// Since add_unique admits neither null nor duplicates, one erase removes the loader entirely, and
// a null or unknown item ends in E_INVALIDARG.
template <class T>
HRESULT remove_item(std::vector<tess::com_ptr<T>>& list, T* item) {
  auto it = std::find(list.begin(), list.end(), tess::com_ptr<T>(item));
  if (it == list.end()) return E_INVALIDARG;
  list.erase(it);
  return S_OK;
}
}  // namespace

HRESULT IDWriteFactory::GetSystemFontCollection(IDWriteFontCollection** collection, BOOL) {
  return tess::hand_out(system_collection(), collection);
}

HRESULT IDWriteFactory::CreateTextFormat(const WCHAR* family, IDWriteFontCollection* collection,
                                         DWRITE_FONT_WEIGHT weight, DWRITE_FONT_STYLE style,
                                         DWRITE_FONT_STRETCH stretch, FLOAT size, const WCHAR* locale,
                                         IDWriteTextFormat** format) {
  if (!format) return E_INVALIDARG;
  *format = nullptr;
  // Writing the test as !(size > 0) also rejects NaN, which size <= 0 would let through. Weights
  // run from 1 to 999 inclusive.
  if (!family || !locale || !(size > 0) || weight < 1 || weight > 999 || style > DWRITE_FONT_STYLE_ITALIC ||
      stretch > DWRITE_FONT_STRETCH_ULTRA_EXPANDED) {
    return E_INVALIDARG;
  }
  // A null collection means the system collection, so a format made here always has one.
  auto c = collection ? tess::com_ptr<IDWriteFontCollection>(collection) : system_collection();
  *format = tess::make_com<IDWriteTextFormat>(std::u16string(family), c.get(), weight, style, stretch, size,
                                              std::u16string(locale))
                .detach();
  return S_OK;
}

HRESULT IDWriteFactory::CreateTextLayout(const WCHAR* text, UINT32 length, IDWriteTextFormat* format,
                                         FLOAT max_width, FLOAT max_height, IDWriteTextLayout** layout) {
  if (!layout) return E_INVALIDARG;
  *layout = nullptr;
  if (!format || (!text && length)) return E_INVALIDARG;
  // Zero is a valid extent, and the ellipsis sign uses it; negative values and NaN are refused.
  // The text is taken by length and needs no terminating null, and null text with length 0 gives
  // an empty layout.
  if (!(max_width >= 0) || !(max_height >= 0)) return E_INVALIDARG;
  *layout = tess::make_com<IDWriteTextLayout>(std::u16string(text ? text : u"", length), *format, max_width,
                                              max_height)
                .detach();
  return S_OK;
}

HRESULT IDWriteFactory::CreateEllipsisTrimmingSign(IDWriteTextFormat* format, IDWriteInlineObject** sign) {
  if (!sign) return E_INVALIDARG;
  *sign = nullptr;
  if (!format) return E_INVALIDARG;
  *sign = tess::make_com<ellipsis_sign>(*format).detach();
  return S_OK;
}

// Fixed defaults that lie inside the ranges checked by CreateCustomRenderingParams, which also
// checks the out pointer.
HRESULT IDWriteFactory::CreateRenderingParams(IDWriteRenderingParams** params) {
  return CreateCustomRenderingParams(2.2f, 1.f, 1.f, DWRITE_PIXEL_GEOMETRY_FLAT,
                                     DWRITE_RENDERING_MODE_DEFAULT, params);
}

// The monitor is ignored: every monitor gets the same parameters.
HRESULT IDWriteFactory::CreateMonitorRenderingParams(HMONITOR, IDWriteRenderingParams** params) {
  return CreateRenderingParams(params);
}

HRESULT IDWriteFactory::CreateCustomRenderingParams(FLOAT gamma, FLOAT contrast, FLOAT cleartype,
                                                    DWRITE_PIXEL_GEOMETRY geometry,
                                                    DWRITE_RENDERING_MODE mode,
                                                    IDWriteRenderingParams** params) {
  if (!params) return E_INVALIDARG;
  *params = nullptr;
  // Gamma must be above 0 and at most 256, contrast not negative, and the ClearType level between
  // 0 and 1.
  if (!(gamma > 0) || gamma > 256 || contrast < 0 || cleartype < 0 || cleartype > 1 ||
      geometry > DWRITE_PIXEL_GEOMETRY_BGR || mode > DWRITE_RENDERING_MODE_OUTLINE) {
    return E_INVALIDARG;
  }
  *params = tess::make_com<IDWriteRenderingParams>(gamma, contrast, cleartype, geometry, mode).detach();
  return S_OK;
}

HRESULT IDWriteFactory::RegisterFontCollectionLoader(IDWriteFontCollectionLoader* loader) {
  return add_unique(collection_loaders_, loader);
}
HRESULT IDWriteFactory::UnregisterFontCollectionLoader(IDWriteFontCollectionLoader* loader) {
  return remove_item(collection_loaders_, loader);
}
HRESULT IDWriteFactory::RegisterFontFileLoader(IDWriteFontFileLoader* loader) {
  return add_unique(file_loaders_, loader);
}
HRESULT IDWriteFactory::UnregisterFontFileLoader(IDWriteFontFileLoader* loader) {
  return remove_item(file_loaders_, loader);
}

HRESULT IDWriteFactory::CreateCustomFontFileReference(const void* key, UINT32 key_size,
                                                      IDWriteFontFileLoader* loader, IDWriteFontFile** file) {
  if (!file) return E_INVALIDARG;
  *file = nullptr;
  // A null key is accepted only with size 0, which makes a file with an empty key.
  if (!loader || (!key && key_size)) return E_INVALIDARG;
  if (std::find(file_loaders_.begin(), file_loaders_.end(), tess::com_ptr<IDWriteFontFileLoader>(loader)) ==
      file_loaders_.end()) {
    return E_INVALIDARG;  // not registered with this factory
  }
  *file = tess::make_com<IDWriteFontFile>(key, key_size, loader).detach();
  return S_OK;
}

HRESULT IDWriteFactory::CreateCustomFontCollection(IDWriteFontCollectionLoader* loader, const void* key,
                                                   UINT32 key_size, IDWriteFontCollection** collection) {
  if (!collection) return E_INVALIDARG;
  *collection = nullptr;
  if (!loader) return E_INVALIDARG;
  if (std::find(collection_loaders_.begin(), collection_loaders_.end(),
                tess::com_ptr<IDWriteFontCollectionLoader>(loader)) == collection_loaders_.end()) {
    return E_INVALIDARG;
  }
  // All files are read before any is handed to the font layer, so an enumerator or loader that
  // fails halfway adds no font.
  tess::com_ptr<IDWriteFontFileEnumerator> files;
  HRESULT hr = loader->CreateEnumeratorFromKey(this, key, key_size, files.put());
  if (FAILED(hr)) return hr;
  // Guards against a loader that reports success but delivers no enumerator.
  if (!files) return E_POINTER;
  std::vector<std::vector<std::uint8_t>> contents;
  BOOL more = FALSE;
  // MoveNext comes before each GetCurrentFontFile, the first included. The loop ends either at the
  // last file or on an error, and the check after it tells the two apart through hr.
  while (SUCCEEDED(hr = files->MoveNext(&more)) && more) {
    tess::com_ptr<IDWriteFontFile> file;
    if (FAILED(hr = files->GetCurrentFontFile(file.put()))) return hr;
    if (!file) return E_POINTER;
    std::vector<std::uint8_t> bytes;
    if (FAILED(hr = file->read_all(bytes))) return hr;
    contents.push_back(std::move(bytes));
  }
  if (FAILED(hr)) return hr;
  // The spans only point into contents, which must therefore stay alive and unchanged until the
  // call below returns. Files of 10 and 20 bytes give two spans of those lengths.
  std::vector<std::span<const std::uint8_t>> spans(contents.begin(), contents.end());
  return tess::gfx::create_font_collection_from_memory(std::span<const std::span<const std::uint8_t>>(spans),
                                                       collection);
}

HRESULT DWriteCreateFactory(DWRITE_FACTORY_TYPE type, REFIID riid, IUnknown** factory) {
  if (!factory) return E_INVALIDARG;
  *factory = nullptr;
  if (riid != IDWriteFactory::iid && riid != IID_IUnknown) return E_NOINTERFACE;
  // Callers of the shared factory also share its loader lists, while any other type gets a new
  // factory with empty ones.
  if (type == DWRITE_FACTORY_TYPE_SHARED) {
    static IDWriteFactory* shared = tess::make_com<IDWriteFactory>().detach();
    // The static pointer keeps the first reference; this one belongs to the caller, whose Release
    // therefore cannot destroy the shared factory.
    shared->AddRef();
    *factory = shared;
    return S_OK;
  }
  *factory = tess::make_com<IDWriteFactory>().detach();
  return S_OK;
}
