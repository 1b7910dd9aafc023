/*
 * Loads a font embedded in a module's resources into a DirectWrite collection and builds text
 * formats from system fonts. DirectWrite drives the loading through callbacks: the collection
 * loader yields an enumerator of one file, whose file loader opens a stream over the resource
 * bytes. The same font_key travels through all of these steps as an opaque key. The resulting
 * factory and collection are published as services, from which get_icon_font_collection fetches
 * the collection.
 */
#include "vorn/ui/text/fonts.hpp"

#include "platform/base/display_units.hpp"
#include "platform/base/resource.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/services/process_services.hpp"

namespace vorn::ui {
namespace details {

HRESULT font_collection_loader::CreateEnumeratorFromKey(IDWriteFactory* factory, const void* key,
                                                        UINT32 key_size,
                                                        IDWriteFontFileEnumerator** enumerator) {
  if (!enumerator) return E_POINTER;
  *enumerator = nullptr;
  // DirectWrite passes the key back as plain bytes, so its size is checked before the cast.
  if (key_size != sizeof(font_key) || !key) return E_INVALIDARG;
  // The enumerator copies the key and so does not depend on the caller's buffer. The AddRef below
  // gives the caller a reference that outlives the local one.
  auto e = com::details::make_value<font_file_enumerator>(factory, *static_cast<const font_key*>(key));
  *enumerator = e.get();
  (*enumerator)->AddRef();
  return S_OK;
}

// An enumerator starts before its first file: the first call reports a file and clears pending_,
// the second reports the end.
HRESULT font_file_enumerator::MoveNext(BOOL* has_current) {
  if (!has_current) return E_POINTER;
  *has_current = pending_ != 0;
  pending_ = 0;
  return S_OK;
}

HRESULT font_file_enumerator::GetCurrentFontFile(IDWriteFontFile** file) {
  if (!file || !factory_) return E_POINTER;
  auto loader = com::details::make_value<font_file_loader>();
  // The loader must be registered with this factory before the call below, which refuses an
  // unknown loader.
  factory_->RegisterFontFileLoader(loader.get());
  return factory_->CreateCustomFontFileReference(&key_, sizeof key_, loader.get(), file);
}

HRESULT font_file_loader::CreateStreamFromKey(const void* key, UINT32 key_size,
                                              IDWriteFontFileStream** stream) {
  if (!stream) return E_POINTER;
  *stream = nullptr;
  if (key_size != sizeof(font_key) || !key) return E_INVALIDARG;
  const auto& k = *static_cast<const font_key*>(key);
  HRSRC found = FindResourceW(k.module, k.resource, RT_FONT);
  // A null from one step is passed down the chain, so a single check at the end covers a missing
  // resource and a failed load.
  HGLOBAL loaded = found ? LoadResource(k.module, found) : nullptr;
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return DWRITE_E_FILENOTFOUND;
  auto s = com::details::make_value<font_file_stream>(data, SizeofResource(k.module, found));
  *stream = s.get();
  (*stream)->AddRef();
  return S_OK;
}

HRESULT font_file_stream::ReadFileFragment(const void** start, UINT64 offset, UINT64 size, void** context) {
  if (!start || !context) return E_POINTER;
  *start = nullptr;
  *context = nullptr;
  // Comparing with size_ - offset avoids a sum that could wrap: with 100 bytes, offset 90 and a
  // size of 2^64 - 50, offset + size would come out as 40 and pass. The offset test must come
  // first to keep the subtraction from wrapping.
  if (offset > size_ || size > size_ - offset) return E_INVALIDARG;
  *start = data_ + offset;
  return S_OK;
}

HRESULT font_file_stream::GetFileSize(UINT64* size) {
  if (!size) return E_POINTER;
  *size = size_;
  return S_OK;
}

}  // namespace details

namespace {
// A service answer: a new reference in the caller's out pointer.
template <class I>
services::service_callback publisher(tess::com_ptr<I> object) {
  // The callback holds its own reference, so the object lives as long as the callback does. It
  // returns false once it has handed out a reference and true when it could not.
  return [object](void*, void* out) {
    auto** slot = static_cast<I**>(out);
    if (!slot || !object) return true;
    // A pointer already in the slot is released, so callers must initialise the slot to null or to
    // a reference they own.
    if (*slot) (*slot)->Release();
    *slot = object.get();
    object->AddRef();
    return false;
  };
}
}  // namespace

void load_font_collection(HMODULE module) {
  IUnknown* unknown = nullptr;
  // An isolated factory keeps the loader registrations and font caches apart from the process's
  // shared factory.
  if (FAILED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_ISOLATED, IDWriteFactory::iid, &unknown)) || !unknown)
    return;
  auto factory = tess::com_ptr<IDWriteFactory>::adopt(static_cast<IDWriteFactory*>(unknown));
  auto loader = com::details::make_value<details::font_collection_loader>();
  if (FAILED(factory->RegisterFontCollectionLoader(loader.get()))) return;
  const details::font_key key{module, MAKEINTRESOURCEW(icon_font_resource)};
  tess::com_ptr<IDWriteFontCollection> collection;
  if (FAILED(factory->CreateCustomFontCollection(loader.get(), &key, sizeof key, collection.put())) ||
      !collection)
    return;
  // Registration comes last, so the factory is never published without its collection.
  if (!services::process_services) return;
  services::process_services->register_service(dwrite_factory_service, publisher(factory), false);
  services::process_services->register_service(font_collection_service, publisher(collection), false);
}

tess::com_ptr<IDWriteFontCollection> get_icon_font_collection() {
  // Must start as null, because the publisher releases whatever it finds here. It stays null if
  // nobody answers.
  IDWriteFontCollection* collection = nullptr;
  if (services::process_services)
    services::process_services->query_service(font_collection_service, nullptr, &collection);
  return tess::com_ptr<IDWriteFontCollection>::adopt(collection);
}

tess::com_ptr<IDWriteTextFormat> create_system_font_format(HWND window, system_font_request request) {
  UINT dpi = GetDpiForWindow(window);
  // GetDpiForWindow returns 0 for an invalid window; the default also keeps the division below
  // valid.
  if (dpi == 0) dpi = tess::default_dpi;
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  tess::com_ptr<IDWriteTextFormat> format;
  if (!request.factory ||
      !SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi))
    return format;
  const LOGFONTW& font = metrics.*request.font;
  // The caller gets the font in pixels at the window's DPI, before request.scale is applied.
  if (request.logfont_out) *request.logfont_out = font;
  // A negative height is the character height in pixels: -18 at 144 DPI gives 18 * 96 / 144 = 12
  // DIPs.
  float size = font.lfHeight < 0 ? float(-font.lfHeight) * float(tess::default_dpi) / float(dpi)
                                 : float(font.lfHeight);
  size *= request.scale;
  request.factory->CreateTextFormat(font.lfFaceName, nullptr, DWRITE_FONT_WEIGHT(font.lfWeight),
                                    font.lfItalic ? DWRITE_FONT_STYLE_ITALIC : DWRITE_FONT_STYLE_NORMAL,
                                    DWRITE_FONT_STRETCH_NORMAL, size, u"en-us", format.put());
  return format;
}

std::pair<int, int> small_icon_size_for_window(HWND window) {
  UINT dpi = GetDpiForWindow(window);
  if (dpi == 0) dpi = tess::default_dpi;
  return {GetSystemMetricsForDpi(SM_CXSMICON, dpi), GetSystemMetricsForDpi(SM_CYSMICON, dpi)};
}

}  // namespace vorn::ui
