/*
 * Loads PNG data, raw pixel rows and icons into bitmaps, and wraps sources in a scaler or a format
 * converter. Decoding runs from a stream's bytes through the PNG check to a surface held by a
 * one-frame decoder. Scalers and converters come out of the factory empty and accept one
 * successful Initialize before their pixels can be read. The scaler draws its result during that
 * call and keeps it, while the converter keeps the source and converts on each CopyPixels.
 */
#include "platform/gfx/wic_imaging.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/base/display_units.hpp"
#include "platform/base/utf.hpp"
#include "platform/gdi/c_holders.hpp"
#include "platform/gfx/detail/png_codec.hpp"
#include "platform/gfx/detail/surfaces.hpp"
#include "platform/gfx/icon.hpp"

namespace {
// Refuses empty and oversized images before the casts to int; callers report the null as
// E_INVALIDARG.
cairo_surface_t* new_surface(UINT w, UINT h) {
  if (w == 0 || h == 0 || w > 32767 || h > 32767) return nullptr;
  return tess::gfx::detail::new_argb_surface(int(w), int(h));
}

// Both formats use four bytes per pixel with alpha last and differ only in whether colour is
// multiplied by alpha, which is why the code here can rely on width * 4.
bool is_bgra(REFWICPixelFormatGUID f) {
  return f == GUID_WICPixelFormat32bppBGRA || f == GUID_WICPixelFormat32bppPBGRA;
}
}  // namespace

// Keeps the pointer without copying. Null is accepted only with size 0, and bytes() then gives the
// empty owned vector.
HRESULT IWICStream::InitializeFromMemory(const BYTE* data, DWORD size) {
  if (!data && size) return E_INVALIDARG;
  // A stream is bound to one origin: bytes() prefers data_, so memory set after a file would hide
  // the file's contents.
  if (data_ || !owned_.empty()) return WINCODEC_ERR_WRONGSTATE;
  data_ = data;
  size_ = size;
  return S_OK;
}

// Reads the whole file into owned_, so the file is closed again on return. The access argument is
// ignored, and any failure to open is reported as file not found.
HRESULT IWICStream::InitializeFromFilename(const WCHAR* path, DWORD) {
  if (!path) return E_INVALIDARG;
  if (data_ || !owned_.empty()) return WINCODEC_ERR_WRONGSTATE;
  std::ifstream in(tess::utf16_to_utf8(path), std::ios::binary);
  if (!in) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  owned_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return S_OK;
}

// Constant, because CreateDecoderFromStream builds decoders from PNG data only.
HRESULT IWICBitmapDecoder::GetContainerFormat(GUID* format) const {
  if (!format) return E_INVALIDARG;
  *format = GUID_ContainerFormatPng;
  return S_OK;
}
HRESULT IWICBitmapDecoder::GetFrameCount(UINT* count) const {
  if (!count) return E_INVALIDARG;
  *count = 1;
  return S_OK;
}
// Passes on the frame built with the decoder; nothing is decoded here. The output is cleared
// first, so an index other than 0 leaves it null.
HRESULT IWICBitmapDecoder::GetFrame(UINT index, IWICBitmapFrameDecode** frame) const {
  if (!frame) return E_INVALIDARG;
  *frame = nullptr;
  if (index != 0) return WINCODEC_ERR_VALUEOUTOFRANGE;
  return tess::hand_out(frame_, frame);
}

IWICBitmapScaler::~IWICBitmapScaler() = default;

// Does the resampling at once, so later changes to the source do not show in the result.
HRESULT IWICBitmapScaler::Initialize(IWICBitmapSource* source, UINT width, UINT height,
                                     WICBitmapInterpolationMode mode) {
  if (!source) return E_INVALIDARG;
  if (scaled_.get()) return WINCODEC_ERR_WRONGSTATE;
  // This may be the source's own surface rather than a copy, so it is only read from.
  const tess::gdi::surface_holder src(tess::gfx::surface_from_source(source));
  if (!src) return WINCODEC_ERR_BADIMAGE;
  tess::gdi::surface_holder dst(new_surface(width, height));
  if (!dst) return E_INVALIDARG;
  // A pattern matrix maps destination to source coordinates, hence source over destination:
  // shrinking 200 pixels to 50 gives 4, and destination x 10 samples near source x 40.
  const double sx = double(cairo_image_surface_get_width(src.get())) / width;
  const double sy = double(cairo_image_surface_get_height(src.get())) / height;
  const tess::gdi::pattern_holder pattern(cairo_pattern_create_for_surface(src.get()));
  cairo_pattern_t* p = pattern.get();
  cairo_matrix_t m;
  cairo_matrix_init_scale(&m, sx, sy);
  cairo_pattern_set_matrix(p, &m);
  // GOOD and BEST filter over the whole source footprint when shrinking.
  cairo_pattern_set_filter(p, mode == WICBitmapInterpolationModeNearestNeighbor ? CAIRO_FILTER_NEAREST
                              : mode == WICBitmapInterpolationModeLinear        ? CAIRO_FILTER_GOOD
                                                                                : CAIRO_FILTER_BEST);
  // Repeats the edge pixels outwards; otherwise filtering at the borders would blend in
  // transparent black.
  cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
  const tess::gdi::cairo_holder cr(cairo_create(dst.get()));
  cairo_set_source(cr.get(), p);
  // Replaces the destination pixels, alpha included, instead of blending over them.
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr.get());
  // Stored last: scaled_ also marks the scaler as initialized, so an earlier return leaves it free
  // for another attempt.
  scaled_ = std::move(dst);
  return S_OK;
}

HRESULT IWICBitmapScaler::GetSize(UINT* width, UINT* height) {
  if (!width || !height) return E_INVALIDARG;
  if (!scaled_) return WINCODEC_ERR_NOTINITIALIZED;
  *width = UINT(cairo_image_surface_get_width(scaled_.get()));
  *height = UINT(cairo_image_surface_get_height(scaled_.get()));
  return S_OK;
}
HRESULT IWICBitmapScaler::GetPixelFormat(WICPixelFormatGUID* format) {
  if (!format) return E_INVALIDARG;
  *format = GUID_WICPixelFormat32bppPBGRA;
  return S_OK;
}
// The source's resolution is not carried over, and the answer does not depend on Initialize.
HRESULT IWICBitmapScaler::GetResolution(double* dpi_x, double* dpi_y) {
  if (!dpi_x || !dpi_y) return E_INVALIDARG;
  *dpi_x = *dpi_y = tess::default_dpi;
  return S_OK;
}
HRESULT IWICBitmapScaler::CopyPixels(const WICRect* rect, UINT stride, UINT buffer_size, BYTE* buffer) {
  if (!scaled_) return WINCODEC_ERR_NOTINITIALIZED;
  return tess::gfx::copy_surface_pixels(scaled_.get(), rect, stride, buffer_size, buffer);
}

// Only records the source and the target format; pixels are read on CopyPixels. Dither, palette,
// threshold and palette type are ignored, since neither format has a palette or fewer bits.
HRESULT IWICFormatConverter::Initialize(IWICBitmapSource* source, REFWICPixelFormatGUID format,
                                        WICBitmapDitherType, IWICPalette*, double, WICBitmapPaletteType) {
  if (!source) return E_INVALIDARG;
  if (source_) return WINCODEC_ERR_WRONGSTATE;
  WICPixelFormatGUID from{};
  if (FAILED(source->GetPixelFormat(&from)) || !is_bgra(from) || !is_bgra(format)) {
    return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  }
  source_ = tess::com_ptr<IWICBitmapSource>(source);
  format_ = format;
  return S_OK;
}
// Applies the same format test as Initialize but needs no source. An unsupported pair is a
// successful call that answers false.
HRESULT IWICFormatConverter::CanConvert(REFWICPixelFormatGUID from, REFWICPixelFormatGUID to,
                                        BOOL* can) const {
  if (!can) return E_INVALIDARG;
  *can = is_bgra(from) && is_bgra(to);
  return S_OK;
}
HRESULT IWICFormatConverter::GetSize(UINT* width, UINT* height) {
  return source_ ? source_->GetSize(width, height) : WINCODEC_ERR_NOTINITIALIZED;
}
HRESULT IWICFormatConverter::GetPixelFormat(WICPixelFormatGUID* format) {
  if (!format) return E_INVALIDARG;
  if (!source_) return WINCODEC_ERR_NOTINITIALIZED;
  *format = format_;
  return S_OK;
}
HRESULT IWICFormatConverter::GetResolution(double* dpi_x, double* dpi_y) {
  return source_ ? source_->GetResolution(dpi_x, dpi_y) : WINCODEC_ERR_NOTINITIALIZED;
}
// The source writes premultiplied pixels into the caller's buffer and they are converted there in
// place, so no second buffer is needed. Checking the rectangle, stride and size is left to the
// source.
HRESULT IWICFormatConverter::CopyPixels(const WICRect* rect, UINT stride, UINT buffer_size, BYTE* buffer) {
  if (!source_) return WINCODEC_ERR_NOTINITIALIZED;
  HRESULT hr = source_->CopyPixels(rect, stride, buffer_size, buffer);
  if (FAILED(hr) || format_ == GUID_WICPixelFormat32bppPBGRA) return hr;
  // Straight alpha out of premultiplied pixels.
  UINT w = 0, h = 0;
  source_->GetSize(&w, &h);
  // The size is used only for a null rect; otherwise the rows to convert are those of the
  // rectangle, counted from the start of the buffer.
  const WICRect r = rect ? *rect : WICRect{0, 0, INT(w), INT(h)};
  for (INT y = 0; y < r.Height; ++y) {
    BYTE* row = buffer + size_t(y) * stride;
    for (INT x = 0; x < r.Width; ++x) {
      BYTE* p = row + x * 4;
      const unsigned a = p[3];
      // Alpha 0 would divide by zero, and at alpha 255 both forms are equal.
      if (a == 0 || a == 255) continue;
      // Divides by alpha with rounding: 50 at alpha 128 gives (12750 + 64) / 128 = 100. A channel
      // larger than its alpha would exceed a byte, so 200 at alpha 100 gives 510 and is capped at
      // 255.
      for (int c = 0; c < 3; ++c) p[c] = BYTE(std::min(255u, (p[c] * 255u + a / 2) / a));
    }
  }
  return S_OK;
}

HRESULT IWICImagingFactory::CreateStream(IWICStream** stream) {
  if (!stream) return E_INVALIDARG;
  *stream = tess::make_com<IWICStream>().detach();
  return S_OK;
}

// Decodes the whole image here, so the decoder does not need the stream afterwards. The vendor and
// options are ignored.
HRESULT IWICImagingFactory::CreateDecoderFromStream(IWICStream* stream, const GUID*, WICDecodeOptions,
                                                    IWICBitmapDecoder** decoder) {
  if (!decoder) return E_INVALIDARG;
  *decoder = nullptr;
  if (!stream) return E_INVALIDARG;
  // Data that is not PNG and PNG data that fails to decode give different errors.
  if (!tess::gfx::detail::is_png(stream->bytes())) return WINCODEC_ERR_COMPONENTNOTFOUND;
  const tess::gdi::surface_holder s(tess::gfx::detail::decode_png(stream->bytes()));
  if (!s) return WINCODEC_ERR_BADIMAGE;
  *decoder = tess::make_com<IWICBitmapDecoder>(s.get()).detach();
  return S_OK;
}

// The temporary stream has to live only through this call, because decoding finishes inside it. A
// null path is refused by the stream.
HRESULT IWICImagingFactory::CreateDecoderFromFilename(const WCHAR* path, const GUID* vendor, DWORD access,
                                                      WICDecodeOptions options, IWICBitmapDecoder** decoder) {
  if (!decoder) return E_INVALIDARG;
  *decoder = nullptr;
  auto stream = tess::make_com<IWICStream>();
  HRESULT hr = stream->InitializeFromFilename(path, access);
  if (FAILED(hr)) return hr;
  return CreateDecoderFromStream(stream.get(), vendor, options, decoder);
}

HRESULT IWICImagingFactory::CreateBitmap(UINT width, UINT height, REFWICPixelFormatGUID format,
                                         WICBitmapCreateCacheOption, IWICBitmap** bitmap) {
  if (!bitmap) return E_INVALIDARG;
  *bitmap = nullptr;
  // The format is only checked: either one gives a bitmap that reports premultiplied pixels.
  if (!is_bgra(format)) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  const tess::gdi::surface_holder s(new_surface(width, height));
  if (!s) return E_INVALIDARG;
  *bitmap = tess::make_com<IWICBitmap>(s.get()).detach();
  return S_OK;
}

HRESULT IWICImagingFactory::CreateBitmapFromMemory(UINT width, UINT height, REFWICPixelFormatGUID format,
                                                   UINT stride, UINT size, const BYTE* buffer,
                                                   IWICBitmap** bitmap) {
  if (!bitmap) return E_INVALIDARG;
  *bitmap = nullptr;
  if (!buffer || !is_bgra(format)) return E_INVALIDARG;
  // Computed in 64 bits so that large sizes do not wrap. The last row needs no padding: width 3,
  // height 2 and stride 16 need 16 + 12 = 28 bytes. Height 0 passes this sum but is refused by
  // new_surface.
  if (stride < width * 4 || UINT64(stride) * (height ? height - 1 : 0) + UINT64(width) * 4 > size)
    return E_INVALIDARG;
  const tess::gdi::surface_holder pixels(new_surface(width, height));
  if (!pixels) return E_INVALIDARG;
  cairo_surface_t* s = pixels.get();
  cairo_surface_flush(s);
  auto* out = cairo_image_surface_get_data(s);
  const int out_stride = cairo_image_surface_get_stride(s);
  const bool straight = format == GUID_WICPixelFormat32bppBGRA;
  for (UINT y = 0; y < height; ++y) {
    const BYTE* src = buffer + size_t(y) * stride;
    BYTE* dst = out + size_t(y) * out_stride;
    // x counts bytes, not pixels, and so moves by 4.
    for (UINT x = 0; x < width * 4; x += 4) {
      const unsigned a = src[x + 3];
      // Surfaces hold premultiplied colour, so straight input is multiplied by alpha and rounded:
      // 200 at alpha 128 gives (25600 + 127) / 255 = 100. Premultiplied input is copied unchanged.
      for (int c = 0; c < 3; ++c) dst[x + c] = straight ? BYTE((src[x + c] * a + 127) / 255) : src[x + c];
      dst[x + 3] = BYTE(a);
    }
  }
  cairo_surface_mark_dirty(s);
  *bitmap = tess::make_com<IWICBitmap>(s).detach();
  return S_OK;
}

HRESULT IWICImagingFactory::CreateBitmapFromSource(IWICBitmapSource* source, WICBitmapCreateCacheOption,
                                                   IWICBitmap** bitmap) {
  if (!bitmap) return E_INVALIDARG;
  *bitmap = nullptr;
  // A null source also ends here as E_INVALIDARG. The surface may be the source's own, which is
  // why it is copied below.
  const tess::gdi::surface_holder s(tess::gfx::surface_from_source(source));
  if (!s) return E_INVALIDARG;
  // A copy: the new bitmap does not share pixels with the source.
  const tess::gdi::surface_holder copy(tess::gfx::detail::copy_to_argb(s.get()));
  if (!copy) return E_OUTOFMEMORY;
  *bitmap = tess::make_com<IWICBitmap>(copy.get()).detach();
  return S_OK;
}

HRESULT IWICImagingFactory::CreateBitmapFromHICON(HICON icon, IWICBitmap** bitmap) {
  if (!bitmap) return E_INVALIDARG;
  *bitmap = nullptr;
  cairo_surface_t* s = tess::gfx::icon_surface(icon);
  if (!s) return E_INVALIDARG;
  // The wrapper takes its own reference and s is not released here. Going through
  // CreateBitmapFromSource gives the caller a copy, so drawing into it does not alter the icon.
  auto shared = tess::make_com<IWICBitmap>(s);
  return CreateBitmapFromSource(shared.get(), WICBitmapCacheOnLoad, bitmap);
}

HRESULT IWICImagingFactory::CreateBitmapScaler(IWICBitmapScaler** scaler) {
  if (!scaler) return E_INVALIDARG;
  *scaler = tess::make_com<IWICBitmapScaler>().detach();
  return S_OK;
}

HRESULT IWICImagingFactory::CreateFormatConverter(IWICFormatConverter** converter) {
  if (!converter) return E_INVALIDARG;
  *converter = tess::make_com<IWICFormatConverter>().detach();
  return S_OK;
}

HRESULT tess::gfx::create_imaging_factory(IWICImagingFactory** factory) {
  if (!factory) return E_INVALIDARG;
  *factory = tess::make_com<IWICImagingFactory>().detach();
  return S_OK;
}
