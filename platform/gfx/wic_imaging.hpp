// The imaging factory: PNG decoding, scaling, pixel format conversion and bitmaps from memory
// and from icons. Every source hands out 32-bit BGRA pixels.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/base/api.hpp"
#include "platform/gdi/c_holders.hpp"
#include "platform/gfx/wic_bitmap.hpp"

TESS_API_BEGIN

enum WICDecodeOptions : UINT32 { WICDecodeMetadataCacheOnDemand = 0, WICDecodeMetadataCacheOnLoad = 1 };
// CreateBitmap and CreateBitmapFromSource accept this option but ignore it; their bitmaps are
// filled before they return.
enum WICBitmapCreateCacheOption : UINT32 {
  WICBitmapNoCache = 0,
  WICBitmapCacheOnDemand = 1,
  WICBitmapCacheOnLoad = 2
};
// The scaler tells three cases apart: nearest neighbour, linear, and everything else, which gets
// cairo's best filter.
enum WICBitmapInterpolationMode : UINT32 {
  WICBitmapInterpolationModeNearestNeighbor = 0,
  WICBitmapInterpolationModeLinear = 1,
  WICBitmapInterpolationModeCubic = 2,
  WICBitmapInterpolationModeFant = 3,
  WICBitmapInterpolationModeHighQualityCubic = 4
};
enum WICBitmapDitherType : UINT32 { WICBitmapDitherTypeNone = 0 };
enum WICBitmapPaletteType : UINT32 { WICBitmapPaletteTypeCustom = 0 };
enum WICBitmapAlphaChannelOption : UINT32 {
  WICBitmapUseAlpha = 0,
  WICBitmapUsePremultipliedAlpha = 1,
  WICBitmapIgnoreAlpha = 2
};

inline constexpr GUID GUID_ContainerFormatPng = make_guid("{1B7CFAF4-713F-473C-BBCD-6137425FAEAF}");
inline constexpr CLSID CLSID_WICImagingFactory = make_guid("{CACAF262-9370-4615-A13B-9F5539DA4C0A}");

// A declaration is enough, as the converter takes only a pointer to it and ignores it.
class IWICPalette;

// A read-only stream of bytes for decoders: over memory the caller keeps, or a file's contents.
class IWICStream : public IUnknown {
 public:
  static constexpr IID iid = make_guid("{135FF860-22B7-4DDF-B0F6-218F4F299A43}");
  // The bytes stay the caller's and must outlive the stream's use.
  HRESULT InitializeFromMemory(const BYTE* data, DWORD size);
  // Reads the file completely during the call; `access` has no effect.
  HRESULT InitializeFromFilename(const WCHAR* path, DWORD access);
  // The span points into the caller's memory or into owned_, so it must not be used after either
  // is gone. Memory takes precedence over file contents.
  std::span<const std::uint8_t> bytes() const {
    return data_ ? std::span(data_, size_) : std::span<const std::uint8_t>(owned_);
  }

 private:
  // Non-null selects the caller's memory and marks the stream as bound.
  const std::uint8_t* data_ = nullptr;
  size_t size_ = 0;
  // File contents; bytes() uses them while data_ is null.
  std::vector<std::uint8_t> owned_;
};

// A decoded frame: premultiplied BGRA.
class IWICBitmapFrameDecode : public IWICBitmap {
 public:
  using base_type = IWICBitmap;
  static constexpr IID iid = make_guid("{3B16811B-6A43-4EC9-A813-3D930C13B940}");
  using IWICBitmap::IWICBitmap;
};

// Holds one already decoded PNG frame, so its methods neither read the stream nor fail on bad
// image data.
class IWICBitmapDecoder : public IUnknown {
 public:
  static constexpr IID iid = make_guid("{9EDDE9E7-8DEE-47EA-99DF-E6FAF2ED44BF}");
  // The frame takes its own reference to the surface, so the caller still releases the one it
  // holds.
  explicit IWICBitmapDecoder(cairo_surface_t* frame) : frame_(tess::make_com<IWICBitmapFrameDecode>(frame)) {}
  HRESULT GetContainerFormat(GUID* format) const;
  HRESULT GetFrameCount(UINT* count) const;
  HRESULT GetFrame(UINT index, IWICBitmapFrameDecode** frame) const;

 private:
  tess::com_ptr<IWICBitmapFrameDecode> frame_;
};

// Resamples a source to a new size when its pixels are asked for.
class IWICBitmapScaler : public IWICBitmapSource {
 public:
  using base_type = IWICBitmapSource;
  static constexpr IID iid = make_guid("{00000302-A8F2-4877-BA0A-FD2B6645FB94}");
  // Draws the scaled image during this call and succeeds once; a second call then gives
  // WINCODEC_ERR_WRONGSTATE. A zero width or height is refused.
  HRESULT Initialize(IWICBitmapSource* source, UINT width, UINT height, WICBitmapInterpolationMode mode);
  HRESULT GetSize(UINT* width, UINT* height) override;
  HRESULT GetPixelFormat(WICPixelFormatGUID* format) override;
  HRESULT GetResolution(double* dpi_x, double* dpi_y) override;
  // `rect` is in scaled pixels, not in those of the source.
  HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT buffer_size, BYTE* buffer) override;
  ~IWICBitmapScaler() override;

 private:
  // The finished image, null until Initialize succeeds; GetSize and CopyPixels refuse to work
  // without it.
  tess::gdi::surface_holder scaled_;
};

// Converts between premultiplied and straight BGRA.
class IWICFormatConverter : public IWICBitmapSource {
 public:
  using base_type = IWICBitmapSource;
  static constexpr IID iid = make_guid("{00000301-A8F2-4877-BA0A-FD2B6645FB94}");
  // Succeeds once. Both the source's format and `format` must be one of the two 32-bit BGRA
  // formats; the remaining arguments are ignored.
  HRESULT Initialize(IWICBitmapSource* source, REFWICPixelFormatGUID format, WICBitmapDitherType dither,
                     IWICPalette* palette, double alpha_threshold, WICBitmapPaletteType palette_type);
  HRESULT CanConvert(REFWICPixelFormatGUID from, REFWICPixelFormatGUID to, BOOL* can) const;
  HRESULT GetSize(UINT* width, UINT* height) override;
  HRESULT GetPixelFormat(WICPixelFormatGUID* format) override;
  HRESULT GetResolution(double* dpi_x, double* dpi_y) override;
  // Converts anew on each call, so it follows changes in the source's pixels. `buffer` is used as
  // the work area and holds the converted rows on success.
  HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT buffer_size, BYTE* buffer) override;

 private:
  // Null until Initialize succeeds, which is how the other methods detect an uninitialized
  // converter. Size and resolution are asked of it directly.
  tess::com_ptr<IWICBitmapSource> source_;
  // The target format; CopyPixels does extra work only when it is the straight one.
  GUID format_{};
};

// Keeps no state between calls, so the objects it makes do not depend on it. Methods that can fail
// after checking the output pointer set it to null first.
class IWICImagingFactory : public IUnknown {
 public:
  static constexpr IID iid = make_guid("{EC5EC8A9-C395-4314-9C77-54D7A935FF70}");
  HRESULT CreateStream(IWICStream** stream);
  HRESULT CreateDecoderFromStream(IWICStream* stream, const GUID* vendor, WICDecodeOptions options,
                                  IWICBitmapDecoder** decoder);
  HRESULT CreateDecoderFromFilename(const WCHAR* path, const GUID* vendor, DWORD access,
                                    WICDecodeOptions options, IWICBitmapDecoder** decoder);
  // Both sides must be from 1 to 32767 pixels.
  HRESULT CreateBitmap(UINT width, UINT height, REFWICPixelFormatGUID format,
                       WICBitmapCreateCacheOption option, IWICBitmap** bitmap);
  // Copies rows of 32-bit BGRA (premultiplied or straight, as `format` says).
  HRESULT CreateBitmapFromMemory(UINT width, UINT height, REFWICPixelFormatGUID format, UINT stride,
                                 UINT size, const BYTE* buffer, IWICBitmap** bitmap);
  // The result has its own pixels, so drawing into it leaves the source unchanged.
  HRESULT CreateBitmapFromSource(IWICBitmapSource* source, WICBitmapCreateCacheOption option,
                                 IWICBitmap** bitmap);
  HRESULT CreateBitmapFromHICON(HICON icon, IWICBitmap** bitmap);
  // The scaler comes back empty; its Initialize must succeed before size or pixels can be read.
  HRESULT CreateBitmapScaler(IWICBitmapScaler** scaler);
  HRESULT CreateFormatConverter(IWICFormatConverter** converter);
};

namespace tess::gfx {
// A new imaging factory (what CoCreateInstance of CLSID_WICImagingFactory gives).
HRESULT create_imaging_factory(IWICImagingFactory** factory);
}  // namespace tess::gfx

TESS_API_END
