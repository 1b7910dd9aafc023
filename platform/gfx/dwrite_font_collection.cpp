/*
 * Looks up family names, reads font files through their loaders and builds private collections
 * from memory or a module's resource. The resource and single-file variants both end in the
 * multi-file function, which registers each font and gathers the family names that FindFamilyName
 * later searches.
 */
#include "platform/gfx/dwrite_font_collection.hpp"

#include <cstring>

#include "platform/base/resource.hpp"
#include "platform/base/utf.hpp"
#include "platform/gfx/detail/font_map.hpp"

// A missing name is not an error: the result is still S_OK, with exists FALSE and index
// 4294967295. With families "Alpha" and "Beta", looking for "BETA" gives index 1.
HRESULT IDWriteFontCollection::FindFamilyName(const WCHAR* name, UINT32* index, BOOL* exists) const {
  if (!name || !index || !exists) return E_INVALIDARG;
  const std::u16string_view wanted(name);
  for (UINT32 i = 0; i < families_.size(); ++i) {
    if (tess::ascii_iequals(families_[i], wanted)) {
      *index = i;
      *exists = TRUE;
      return S_OK;
    }
  }
  *index = UINT32(-1);
  *exists = FALSE;
  return S_OK;
}

// Copies the key, so the caller's buffer may go away after construction.
IDWriteFontFile::IDWriteFontFile(const void* key, UINT32 key_size, IDWriteFontFileLoader* loader)
    : key_(static_cast<const std::uint8_t*>(key), static_cast<const std::uint8_t*>(key) + key_size),
      loader_(loader) {}

// The pointer leads into this object's own copy of the key and is valid only while the file object
// lives.
HRESULT IDWriteFontFile::GetReferenceKey(const void** key, UINT32* key_size) const {
  if (!key || !key_size) return E_POINTER;
  *key = key_.data();
  *key_size = UINT32(key_.size());
  return S_OK;
}

HRESULT IDWriteFontFile::GetLoader(IDWriteFontFileLoader** loader) const {
  return tess::hand_out(loader_, loader);
}

HRESULT IDWriteFontFile::read_all(std::vector<std::uint8_t>& bytes) const {
  bytes.clear();
  if (!loader_) return E_POINTER;
  tess::com_ptr<IDWriteFontFileStream> stream;
  HRESULT hr = loader_->CreateStreamFromKey(key_.data(), UINT32(key_.size()), stream.put());
  if (FAILED(hr)) return hr;
  if (!stream) return DWRITE_E_FILENOTFOUND;
  UINT64 size = 0;
  if (FAILED(hr = stream->GetFileSize(&size))) return hr;
  // The limit is 67,108,864 bytes, a file of exactly that size still being accepted. It is tested
  // before the read, so an absurd size never reaches the loader's stream or the allocation below.
  if (size > (UINT64(64) << 20)) return DWRITE_E_FILEFORMAT;  // no font of ours comes near this
  const void* start = nullptr;
  void* context = nullptr;
  if (FAILED(hr = stream->ReadFileFragment(&start, 0, size, &context))) return hr;
  // A null start is acceptable for an empty file only, which then yields empty bytes.
  if (!start && size) return DWRITE_E_FILEACCESS;
  // The copy must come before the release, because the fragment belongs to the stream.
  bytes.assign(static_cast<const std::uint8_t*>(start), static_cast<const std::uint8_t*>(start) + size);
  stream->ReleaseFileFragment(context);
  return S_OK;
}

namespace tess::gfx {

HRESULT create_font_collection_from_memory(std::span<const std::span<const std::uint8_t>> files,
                                           IDWriteFontCollection** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::vector<std::u16string> all;
  for (auto file : files) {
    std::vector<std::u16string> families;
    switch (gdi::add_private_font(file, families)) {
      case gdi::font_add_result::added:
        break;
      case gdi::font_add_result::not_a_font:
        return DWRITE_E_FILEFORMAT;
      case gdi::font_add_result::out_of_memory:
        return E_OUTOFMEMORY;
    }
    for (auto& f : families) {
      // Several files often carry one family, such as its regular and bold faces. Files naming
      // {"A"} and {"A", "B"} give the list {"A", "B"}, in order of first appearance.
      if (std::find(all.begin(), all.end(), f) == all.end()) all.push_back(f);
    }
  }
  *out = make_com<IDWriteFontCollection>(std::move(all), false).detach();
  return S_OK;
}

HRESULT create_font_collection_from_memory(std::span<const std::uint8_t> file, IDWriteFontCollection** out) {
  // Wraps the file in a list of one; the explicit span type below selects the overload for several
  // files.
  const std::span<const std::uint8_t> one[] = {file};
  return create_font_collection_from_memory(std::span<const std::span<const std::uint8_t>>(one), out);
}

HRESULT create_font_collection_from_resource(HMODULE module, LPCWSTR name, IDWriteFontCollection** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Each step runs only if the one before succeeded, so the single null check covers a missing
  // resource and a failed load alike.
  HRSRC found = FindResourceW(module, name, RT_FONT);
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return DWRITE_E_FILENOTFOUND;
  return create_font_collection_from_memory(
      std::span(static_cast<const std::uint8_t*>(bytes), SizeofResource(module, found)), out);
}

}  // namespace tess::gfx
