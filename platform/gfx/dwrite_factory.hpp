// The text factory: text formats, layouts, trimming signs, rendering parameters and font
// collections.
//
// Fonts: text is laid out in the process's private font configuration
// (platform/gdi/font_config.hpp), so that text measures and draws the same on every machine. Its
// pinned fonts are the four DejaVu files of the Debian package fonts-dejavu-core (Sans and Sans
// Mono, regular and bold; italics are slanted); the machine's fonts draw only the characters
// that neither pinned family has. The system
// collection holds them under every system family name: a monospace name ("Consolas", "Courier
// New", "monospace"…) resolves to DejaVu Sans Mono, any other name ("Segoe UI", "MS Shell Dlg"…)
// to DejaVu Sans. Fonts added at run time (a custom collection from a loader, such as the icon
// font a program embeds) join the private configuration and are found only through their own
// collection.
#pragma once

#include "platform/base/api.hpp"
#include "platform/gfx/dwrite_text_layout.hpp"

TESS_API_BEGIN

class IDWriteRenderingParams : public IUnknown {
 public:
  static constexpr IID iid = make_guid("{2F0DA53A-2ADD-47CD-82EE-D9EC34688E75}");
  IDWriteRenderingParams(FLOAT gamma, FLOAT contrast, FLOAT cleartype, DWRITE_PIXEL_GEOMETRY geometry,
                         DWRITE_RENDERING_MODE mode)
      : gamma_(gamma), contrast_(contrast), cleartype_(cleartype), geometry_(geometry), mode_(mode) {}
  FLOAT GetGamma() const { return gamma_; }
  FLOAT GetEnhancedContrast() const { return contrast_; }
  FLOAT GetClearTypeLevel() const { return cleartype_; }
  DWRITE_PIXEL_GEOMETRY GetPixelGeometry() const { return geometry_; }
  DWRITE_RENDERING_MODE GetRenderingMode() const { return mode_; }

 private:
  FLOAT gamma_, contrast_, cleartype_;
  DWRITE_PIXEL_GEOMETRY geometry_;
  DWRITE_RENDERING_MODE mode_;
};

class IDWriteFactory : public IUnknown {
 public:
  static constexpr IID iid = make_guid("{B859EE5A-D838-4B5B-A2E8-1ADC7D93DB48}");

  HRESULT GetSystemFontCollection(IDWriteFontCollection** collection, BOOL check_for_updates = FALSE);
  HRESULT CreateTextFormat(const WCHAR* family, IDWriteFontCollection* collection, DWRITE_FONT_WEIGHT weight,
                           DWRITE_FONT_STYLE style, DWRITE_FONT_STRETCH stretch, FLOAT size,
                           const WCHAR* locale, IDWriteTextFormat** format);
  HRESULT CreateTextLayout(const WCHAR* text, UINT32 length, IDWriteTextFormat* format, FLOAT max_width,
                           FLOAT max_height, IDWriteTextLayout** layout);
  // An inline object that draws "…" in the format's font.
  HRESULT CreateEllipsisTrimmingSign(IDWriteTextFormat* format, IDWriteInlineObject** sign);

  HRESULT CreateRenderingParams(IDWriteRenderingParams** params);
  HRESULT CreateMonitorRenderingParams(HMONITOR monitor, IDWriteRenderingParams** params);
  HRESULT CreateCustomRenderingParams(FLOAT gamma, FLOAT contrast, FLOAT cleartype,
                                      DWRITE_PIXEL_GEOMETRY geometry, DWRITE_RENDERING_MODE mode,
                                      IDWriteRenderingParams** params);

  // Custom collections through caller-supplied loaders.
  HRESULT RegisterFontCollectionLoader(IDWriteFontCollectionLoader* loader);
  HRESULT UnregisterFontCollectionLoader(IDWriteFontCollectionLoader* loader);
  HRESULT RegisterFontFileLoader(IDWriteFontFileLoader* loader);
  HRESULT UnregisterFontFileLoader(IDWriteFontFileLoader* loader);
  HRESULT CreateCustomFontFileReference(const void* key, UINT32 key_size, IDWriteFontFileLoader* loader,
                                        IDWriteFontFile** file);
  HRESULT CreateCustomFontCollection(IDWriteFontCollectionLoader* loader, const void* key, UINT32 key_size,
                                     IDWriteFontCollection** collection);

 private:
  std::vector<tess::com_ptr<IDWriteFontCollectionLoader>> collection_loaders_;
  std::vector<tess::com_ptr<IDWriteFontFileLoader>> file_loaders_;
};

// Shared: one factory per process; isolated: a new one.
HRESULT DWriteCreateFactory(DWRITE_FACTORY_TYPE type, REFIID riid, IUnknown** factory);

TESS_API_END
