// Font collections: the system collection (the pinned UI fonts) and private collections of fonts
// loaded from memory, with the loader interfaces through which a caller supplies font files.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/base/api.hpp"
#include "platform/gfx/com_query.hpp"
#include "platform/gfx/dwrite_types.hpp"

TESS_API_BEGIN

class IDWriteFactory;

class IDWriteFontCollection : public IUnknown {
 public:
  static constexpr IID iid = make_guid("{A84CEE02-3EEA-4EEE-A827-87C1A02A0FCC}");

  // `families` are the family names the collection holds; a system collection holds none of its
  // own and resolves every name to the UI fonts.
  IDWriteFontCollection(std::vector<std::u16string> families, bool is_system)
      : families_(std::move(families)), system_(is_system) {}

  UINT32 GetFontFamilyCount() const { return UINT32(families_.size()); }
  HRESULT FindFamilyName(const WCHAR* name, UINT32* index, BOOL* exists) const;
  // The family name at `index` (an extension: the layer has no font family objects).
  std::u16string family_name(UINT32 index) const { return index < families_.size() ? families_[index] : u""; }
  bool is_system() const { return system_; }

 private:
  std::vector<std::u16string> families_;
  bool system_;
};

// Reads a font file that the caller keeps (for example a resource of a module).
class IDWriteFontFileStream : public IUnknown {
 public:
  static constexpr IID iid = make_guid("{6D4865FE-0AB8-4D91-8F62-5DD6BE34A3E0}");
  virtual HRESULT ReadFileFragment(const void** start, UINT64 offset, UINT64 size, void** context) = 0;
  virtual void ReleaseFileFragment(void* context) = 0;
  virtual HRESULT GetFileSize(UINT64* size) = 0;
  virtual HRESULT GetLastWriteTime(UINT64* time) = 0;
};

class IDWriteFontFileLoader : public IUnknown {
 public:
  static constexpr IID iid = make_guid("{727CAD4E-D6AF-4C9E-8A08-D695B11CAA49}");
  virtual HRESULT CreateStreamFromKey(const void* key, UINT32 key_size, IDWriteFontFileStream** stream) = 0;
};

// A font file: a key and the loader that turns the key into a stream.
class IDWriteFontFile : public IUnknown {
 public:
  static constexpr IID iid = make_guid("{739D886A-CEF5-47DC-8769-1A8B41BEBBB0}");
  IDWriteFontFile(const void* key, UINT32 key_size, IDWriteFontFileLoader* loader);
  HRESULT GetReferenceKey(const void** key, UINT32* key_size) const;
  HRESULT GetLoader(IDWriteFontFileLoader** loader) const;
  // Reads the whole file through the loader.
  HRESULT read_all(std::vector<std::uint8_t>& bytes) const;

 private:
  std::vector<std::uint8_t> key_;
  tess::com_ptr<IDWriteFontFileLoader> loader_;
};

class IDWriteFontFileEnumerator : public IUnknown {
 public:
  static constexpr IID iid = make_guid("{72755049-5FF7-435D-8348-4BE97CFA6C7C}");
  virtual HRESULT MoveNext(BOOL* has_current) = 0;
  virtual HRESULT GetCurrentFontFile(IDWriteFontFile** file) = 0;
};

class IDWriteFontCollectionLoader : public IUnknown {
 public:
  static constexpr IID iid = make_guid("{CCA920E4-52F0-492B-BFA8-29C72EE0A468}");
  virtual HRESULT CreateEnumeratorFromKey(IDWriteFactory* factory, const void* key, UINT32 key_size,
                                          IDWriteFontFileEnumerator** enumerator) = 0;
};

namespace tess::gfx {
// A private collection of the fonts in `file_bytes` (TrueType or OpenType files, each copied).
// Nothing is installed: the fonts are known to this process's text layer only.
HRESULT create_font_collection_from_memory(std::span<const std::span<const std::uint8_t>> file_bytes,
                                           IDWriteFontCollection** out);
HRESULT create_font_collection_from_memory(std::span<const std::uint8_t> file_bytes,
                                           IDWriteFontCollection** out);
// A private collection of the RT_FONT resource `name` of `module` (null: the program);
// DWRITE_E_FILENOTFOUND when the module has no such font.
HRESULT create_font_collection_from_resource(HMODULE module, LPCWSTR name, IDWriteFontCollection** out);
}  // namespace tess::gfx

TESS_API_END
