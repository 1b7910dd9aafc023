// Fonts and text formats of the toolkit: the program's icon font "Fluent" (RT_FONT 134) as a
// custom font collection of a DirectWrite factory of its own, both published in the service
// registry; text formats from the system's non-client fonts at a window's DPI; small-icon
// sizes; an owner of icons.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/base/com_ptr.hpp"
#include "platform/gfx/dwrite_factory.hpp"
#include "platform/gfx/icon.hpp"
#include "platform/window/monitors.hpp"
#include "vorn/core/base/com/object.hpp"

namespace vorn::ui {

inline constexpr std::uint32_t dwrite_factory_service = 0xFB548C31;
inline constexpr std::uint32_t font_collection_service = 0xFC0FA27C;
inline constexpr WORD icon_font_resource = 134;

namespace details {

// The collection key: the module and the resource, 16 bytes.
struct font_key {
  HMODULE module;
  LPCWSTR resource;
};
static_assert(sizeof(font_key) == 16);

class font_collection_loader
    : public com::details::object<font_collection_loader, IDWriteFontCollectionLoader> {
 public:
  HRESULT CreateEnumeratorFromKey(IDWriteFactory* factory, const void* key, UINT32 key_size,
                                  IDWriteFontFileEnumerator** enumerator) override;
};

class font_file_enumerator : public com::details::object<font_file_enumerator, IDWriteFontFileEnumerator> {
 public:
  font_file_enumerator(IDWriteFactory* factory, const font_key& key) : factory_(factory), key_(key) {}
  HRESULT MoveNext(BOOL* has_current) override;
  HRESULT GetCurrentFontFile(IDWriteFontFile** file) override;

 private:
  tess::com_ptr<IDWriteFactory> factory_;
  font_key key_;
  std::uint32_t pending_ = 1;
};

class font_file_loader : public com::details::object<font_file_loader, IDWriteFontFileLoader> {
 public:
  HRESULT CreateStreamFromKey(const void* key, UINT32 key_size, IDWriteFontFileStream** stream) override;
};

// Reads the resource's bytes in place (they live as long as the module).
class font_file_stream : public com::details::object<font_file_stream, IDWriteFontFileStream> {
 public:
  font_file_stream(const void* data, std::uint64_t size)
      : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
  HRESULT ReadFileFragment(const void** start, UINT64 offset, UINT64 size, void** context) override;
  void ReleaseFileFragment(void*) override {}
  HRESULT GetFileSize(UINT64* size) override;
  HRESULT GetLastWriteTime(UINT64*) override { return E_NOTIMPL; }

 private:
  const std::uint8_t* data_;
  std::uint64_t size_;
};

}  // namespace details

// Creates the icon font's factory and collection from `module`'s RT_FONT 134 and publishes
// both; publishes nothing when any step fails (controls then use the shared factory).
void load_font_collection(HMODULE module);

// The published icon font collection, or null.
tess::com_ptr<IDWriteFontCollection> get_icon_font_collection();

struct system_font_request {
  LOGFONTW NONCLIENTMETRICSW::*font = &NONCLIENTMETRICSW::lfMessageFont;
  tess::com_ptr<IDWriteFactory> factory;
  float scale = 1.0f;
  LOGFONTW* logfont_out = nullptr;
};

// A text format of the chosen non-client font at the window's DPI, or null.
tess::com_ptr<IDWriteTextFormat> create_system_font_format(HWND window, system_font_request request);

// The small-icon width and height at the window's DPI, pixels.
std::pair<int, int> small_icon_size_for_window(HWND window);

class icon_guard {
 public:
  explicit icon_guard(HICON icon = nullptr) : icon_(icon) {}
  ~icon_guard() {
    if (icon_) DestroyIcon(icon_);
  }
  icon_guard(const icon_guard&) = delete;
  icon_guard& operator=(const icon_guard&) = delete;
  HICON get() const { return icon_; }

 private:
  HICON icon_;
};

}  // namespace vorn::ui
