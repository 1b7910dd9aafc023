/*
 * Checks the path of an image from encoded bytes to pixels: decoding, scaling, format conversion,
 * icons, image lists and drawing into a bitmap. Test images are generated in memory, and results
 * are read back one pixel at a time and compared as premultiplied colour. The tests also feed in
 * cut, oversized or foreign data and expect a specific error or a null result. Icons, image lists
 * and GDI objects are destroyed by hand, whereas COM objects are held in smart pointers.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gdi/dc.hpp"
#include "platform/gfx/d2d_factory.hpp"
#include "platform/gfx/icon.hpp"
#include "platform/gfx/image_list.hpp"
#include "platform/gfx/tests/pixels.hpp"
#include "platform/gfx/wic_imaging.hpp"

using namespace tess::gfx::test;
using tess::com_ptr;

namespace {
// A PNG of `w` x `h` where the left half is opaque red and the right half transparent.
std::vector<std::uint8_t> make_png(int w, int h) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgba(cr, 1, 0, 0, 1);
  cairo_rectangle(cr, 0, 0, w / 2.0, h);
  cairo_fill(cr);
  cairo_destroy(cr);
  std::vector<std::uint8_t> out;
  // Cairo delivers the file in pieces through this callback, so each piece is appended to the
  // vector passed as the closure.
  cairo_surface_write_to_png_stream(
      s,
      [](void* closure, const unsigned char* data, unsigned int n) {
        auto* v = static_cast<std::vector<std::uint8_t>*>(closure);
        v->insert(v->end(), data, data + n);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  cairo_surface_destroy(s);
  return out;
}

com_ptr<IWICImagingFactory> imaging() {
  com_ptr<IWICImagingFactory> f;
  tess::gfx::create_imaging_factory(f.put());
  return f;
}

// On failure the frame is null and the reason is in `result`, if one was asked for. Callers pass
// temporaries such as make_png(8, 4), so the returned frame is used after the encoded bytes are
// gone.
com_ptr<IWICBitmapFrameDecode> decode(const std::vector<std::uint8_t>& png, HRESULT* result = nullptr) {
  auto f = imaging();
  com_ptr<IWICStream> stream;
  f->CreateStream(stream.put());
  stream->InitializeFromMemory(png.data(), DWORD(png.size()));
  com_ptr<IWICBitmapDecoder> decoder;
  const HRESULT hr =
      f->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnLoad, decoder.put());
  if (result) *result = hr;
  com_ptr<IWICBitmapFrameDecode> frame;
  if (decoder) decoder->GetFrame(0, frame.put());
  return frame;
}

// Copies a 1 x 1 rectangle with a stride and buffer of four bytes. The bytes B, G, R, A read as a
// little-endian integer give 0xAARRGGBB, so opaque red is 0xFFFF0000. If the copy fails, the
// failure is recorded and the value stays 0.
std::uint32_t pixel_of(IWICBitmapSource* s, int x, int y) {
  std::uint32_t v = 0;
  const WICRect r{x, y, 1, 1};
  EXPECT_EQ(s->CopyPixels(&r, 4, 4, reinterpret_cast<BYTE*>(&v)), S_OK);
  return v;
}
}  // namespace

TEST(Imaging, PngDecodesToPremultipliedBgra) {
  auto frame = decode(make_png(8, 4));
  ASSERT_TRUE(frame);
  UINT w = 0, h = 0;
  frame->GetSize(&w, &h);
  EXPECT_EQ(w, 8u);
  EXPECT_EQ(h, 4u);
  WICPixelFormatGUID format;
  frame->GetPixelFormat(&format);
  EXPECT_EQ(format, GUID_WICPixelFormat32bppPBGRA);
  EXPECT_EQ(pixel_of(frame.get(), 1, 1), 0xFFFF0000u);
  // Column 6 lies in the transparent half, where premultiplied colour is zero in all channels and
  // not just in alpha.
  EXPECT_EQ(pixel_of(frame.get(), 6, 1), 0u);
  // Columns 6 to 9 run past the width of 8, and the request is refused instead of being clipped.
  const WICRect outside{6, 0, 4, 1};
  std::uint32_t buf[4];
  EXPECT_EQ(frame->CopyPixels(&outside, 16, 16, reinterpret_cast<BYTE*>(buf)), E_INVALIDARG);
  // A null rectangle means the whole image: four rows of 32 bytes need 128 bytes, and 16 are
  // offered.
  EXPECT_EQ(frame->CopyPixels(nullptr, 32, 16, reinterpret_cast<BYTE*>(buf)),
            E_INVALIDARG);  // buffer too small
}

TEST(Imaging, DamagedOrHugePngIsRefused) {
  auto png = make_png(8, 4);
  HRESULT hr = S_OK;
  // Half the file still begins with the PNG signature, so it is reported as a bad image and not as
  // an unknown format.
  auto cut = std::vector<std::uint8_t>(png.begin(), png.begin() + long(png.size() / 2));
  EXPECT_FALSE(decode(cut, &hr));
  EXPECT_EQ(hr, WINCODEC_ERR_BADIMAGE);
  // A header claiming 30000 x 30000 pixels is refused before anything is allocated.
  auto huge = png;
  // 0x7530 is 30000, written with the high byte first as PNG stores its numbers.
  const std::uint8_t side[4] = {0, 0, 0x75, 0x30};
  // The width follows the 8-byte signature, the 4-byte chunk length and the 4-byte chunk type, so
  // it starts at 16; the height comes next at 20.
  std::memcpy(huge.data() + 16, side, 4);
  std::memcpy(huge.data() + 20, side, 4);
  EXPECT_FALSE(decode(huge, &hr));
  EXPECT_EQ(hr, WINCODEC_ERR_BADIMAGE);
  // Longer than the eight signature bytes but not matching them, so no decoder claims the data.
  const std::vector<std::uint8_t> text = {'n', 'o', 't', ' ', 'p', 'n', 'g', '!', '!'};
  EXPECT_FALSE(decode(text, &hr));
  EXPECT_EQ(hr, WINCODEC_ERR_COMPONENTNOTFOUND);
}

TEST(Imaging, ScalerAveragesWhenShrinkingAndKeepsEdgesWhenGrowing) {
  auto frame = decode(make_png(8, 4));
  auto f = imaging();
  com_ptr<IWICBitmapScaler> down;
  f->CreateBitmapScaler(down.put());
  // All 32 pixels fall into one. Half are opaque red and half are empty, so alpha and
  // premultiplied red both land near 128; the tolerance leaves room for the filter.
  ASSERT_EQ(down->Initialize(frame.get(), 1, 1, WICBitmapInterpolationModeHighQualityCubic), S_OK);
  const std::uint32_t avg = pixel_of(down.get(), 0, 0);
  EXPECT_NEAR(int(avg >> 24), 128, 8);           // half opaque
  EXPECT_NEAR(int((avg >> 16) & 0xff), 128, 8);  // premultiplied red
  com_ptr<IWICBitmapScaler> up;
  f->CreateBitmapScaler(up.put());
  ASSERT_EQ(up->Initialize(frame.get(), 32, 16, WICBitmapInterpolationModeNearestNeighbor), S_OK);
  // Each source column becomes four, so the red columns 0 to 3 fill 0 to 15, and 16 is the first
  // transparent one. Nearest neighbour must not blend the two.
  EXPECT_EQ(pixel_of(up.get(), 15, 8), 0xFFFF0000u);
  EXPECT_EQ(pixel_of(up.get(), 16, 8), 0u);
  // A scaler accepts Initialize once; a second call is refused even with valid arguments.
  EXPECT_EQ(up->Initialize(frame.get(), 2, 2, WICBitmapInterpolationModeLinear), WINCODEC_ERR_WRONGSTATE);
}

TEST(Imaging, ConverterAndMemoryBitmapsRoundTripStraightAlpha) {
  auto f = imaging();
  const std::uint8_t straight[4] = {200, 100, 50, 128};  // B, G, R, A
  com_ptr<IWICBitmap> bitmap;
  ASSERT_EQ(f->CreateBitmapFromMemory(1, 1, GUID_WICPixelFormat32bppBGRA, 4, 4, straight, bitmap.put()),
            S_OK);
  // The bitmap takes straight alpha but stores premultiplied colour, which is what is read here.
  const std::uint32_t pre = pixel_of(bitmap.get(), 0, 0);
  EXPECT_EQ(pre >> 24, 128u);
  EXPECT_EQ(pre & 0xff, 100u);  // 200 * 128 / 255
  com_ptr<IWICFormatConverter> converter;
  f->CreateFormatConverter(converter.put());
  ASSERT_EQ(converter->Initialize(bitmap.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                  nullptr, 0, WICBitmapPaletteTypeCustom),
            S_OK);
  std::uint8_t back[4];
  converter->CopyPixels(nullptr, 4, 4, back);
  // Rounding on the way in costs a little: 200 is stored as 100, and 100 * 255 / 128 comes back as
  // about 199. Alpha is not scaled, so it must match exactly.
  EXPECT_NEAR(back[0], 200, 1);
  EXPECT_NEAR(back[1], 100, 1);
  EXPECT_EQ(back[3], 128);
  // Two rows with a stride of 8 need 16 bytes, but the size given is 12. The check has to come
  // before any read, because the array itself holds only four.
  EXPECT_EQ(f->CreateBitmapFromMemory(2, 2, GUID_WICPixelFormat32bppBGRA, 8, 12, straight, bitmap.put()),
            E_INVALIDARG);  // the buffer is shorter than two rows
}

TEST(Imaging, IconBecomesABitmapAndADeviceBitmap) {
  // Already premultiplied: 0x80008000 is full green at half alpha, and it must pass through the
  // icon and the bitmap unchanged.
  const std::uint32_t pixels[4] = {0xFF0000FF, 0x80008000, 0, 0xFFFFFFFF};
  HICON icon = tess::gfx::create_icon(2, 2, pixels);
  ASSERT_TRUE(icon);
  auto f = imaging();
  com_ptr<IWICBitmap> bitmap;
  ASSERT_EQ(f->CreateBitmapFromHICON(icon, bitmap.put()), S_OK);
  EXPECT_EQ(pixel_of(bitmap.get(), 1, 0), 0x80008000u);
  canvas c(4, 4, 96);
  com_ptr<ID2D1Bitmap> device;
  ASSERT_EQ(c.target->CreateBitmapFromWicBitmap(bitmap.get(), device.put()), S_OK);
  c.target->BeginDraw();
  c.target->DrawBitmap(device.get());
  c.target->EndDraw();
  EXPECT_EQ(c.at(0, 0), pixel(0, 0, 255, 255));
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_FALSE(DestroyIcon(icon));
  // The handle is stale by now, and the factory must refuse it instead of reading the freed icon.
  EXPECT_EQ(f->CreateBitmapFromHICON(icon, bitmap.put()), E_INVALIDARG);
}

TEST(Imaging, IconFromResourceDibUsesAlphaOrMask) {
  // 2 x 2, 32-bit, bottom-up: XOR rows then AND rows (4 bytes each).
  std::vector<std::uint8_t> dib(40 + 16 + 8, 0);
  // Header size, width and height. The height counts the colour rows and the mask rows together,
  // so 4 describes an icon two pixels tall.
  const std::uint32_t header[] = {40, 2, 4};
  std::memcpy(dib.data(), header, sizeof header);
  // The plane count is at offset 12 and the bit depth at 14. Both are little-endian, so setting
  // the low byte is enough.
  dib[12] = 1;
  dib[14] = 32;
  const std::uint8_t bottom_left[4] = {0, 0, 255, 0};  // red, no alpha anywhere: the mask decides
  // Rows are stored bottom-up, so the first pixel after the 40-byte header is (0, 1) in the
  // finished icon.
  std::memcpy(dib.data() + 40, bottom_left, 4);
  // The mask begins after 40 + 16 bytes and its second 4-byte row is the top one. The highest bit
  // stands for the leftmost pixel.
  dib[40 + 16 + 4] = 0x80;  // top row: the left pixel is masked out
  HICON icon = CreateIconFromResourceEx(dib.data(), DWORD(dib.size()), TRUE, 0x30000, 0, 0, 0);
  ASSERT_TRUE(icon);
  cairo_surface_t* s = tess::gfx::icon_surface(icon);
  EXPECT_EQ(read_pixel(s, 0, 1), pixel(255, 0, 0, 255));
  EXPECT_EQ(read_pixel(s, 0, 0).a, 0);
  // This pixel has colour zero and alpha zero in the data, yet it is opaque because its mask bit
  // is clear.
  EXPECT_EQ(read_pixel(s, 1, 0).a, 255);
  DestroyIcon(icon);
  dib.resize(50);  // the mask is cut off
  // The header asks for 40 + 16 + 8 = 64 bytes, so 50 must be refused before the rows are read.
  EXPECT_FALSE(CreateIconFromResourceEx(dib.data(), DWORD(dib.size()), TRUE, 0x30000, 0, 0, 0));
}

TEST(ImageList, AddReplaceGetDrawAndRemove) {
  HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR32, 2, 2);
  // 64 pixels make an 8 x 8 icon and 4 make a 2 x 2 one, so the 4 x 4 list has to shrink the first
  // and enlarge the second.
  std::vector<std::uint32_t> red(64, 0xFFFF0000), blue(4, 0xFF0000FF);
  HICON big_red = tess::gfx::create_icon(8, 8, red);
  HICON small_blue = tess::gfx::create_icon(2, 2, blue);
  EXPECT_EQ(ImageList_AddIcon(list, big_red), 0);
  EXPECT_EQ(ImageList_AddIcon(list, big_red), 1);
  EXPECT_EQ(ImageList_ReplaceIcon(list, 1, small_blue), 1);
  // With two images the valid indexes are 0 and 1. An index past the end changes nothing, as the
  // count below confirms.
  EXPECT_EQ(ImageList_ReplaceIcon(list, 5, small_blue), -1);
  EXPECT_EQ(ImageList_GetImageCount(list), 2);
  EXPECT_TRUE(tess::gfx::image_list_self_check(list));
  HICON got = ImageList_GetIcon(list, 1, ILD_NORMAL);
  ASSERT_TRUE(got);
  EXPECT_EQ(cairo_image_surface_get_width(tess::gfx::icon_surface(got)), 4);
  // The far corner is blue only if the 2 x 2 icon was scaled up to fill the cell.
  EXPECT_EQ(read_pixel(tess::gfx::icon_surface(got), 3, 3), pixel(0, 0, 255, 255));

  HDC dc = CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader.biWidth = 8;
  // A negative height makes the rows run top-down, so y in the checks below counts from the top.
  info.bmiHeader.biHeight = -8;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP target = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  SelectObject(dc, target);
  EXPECT_TRUE(ImageList_Draw(list, 0, dc, 4, 4, ILD_TRANSPARENT));
  // Drawn at (4, 4), the image covers 4 to 7 on both axes. Pixel (5, 5) is inside it, while (1, 1)
  // must stay empty.
  EXPECT_EQ(read_pixel(target->surface, 5, 5), pixel(255, 0, 0, 255));
  EXPECT_EQ(read_pixel(target->surface, 1, 1).a, 0);
  // The context goes first because the bitmap is still selected into it.
  DeleteDC(dc);
  DeleteObject(target);

  EXPECT_TRUE(ImageList_Remove(list, 0));
  EXPECT_EQ(ImageList_GetImageCount(list), 1);
  // Index -1 removes all the images but leaves the list itself alive.
  EXPECT_TRUE(ImageList_Remove(list, -1));
  EXPECT_EQ(ImageList_GetImageCount(list), 0);
  DestroyIcon(got);
  DestroyIcon(big_red);
  DestroyIcon(small_blue);
  EXPECT_TRUE(ImageList_Destroy(list));
  EXPECT_FALSE(ImageList_Destroy(list));
}

TEST(ImageList, StreamRoundTripAndDamagedStreams) {
  HIMAGELIST list = ImageList_Create(3, 2, ILC_COLOR32, 1, 1);
  std::vector<std::uint32_t> px = {0xFF102030, 0x80404040, 0, 0xFFFFFFFF, 0x01010101, 0xFF000000};
  HICON icon = tess::gfx::create_icon(3, 2, px);
  ImageList_AddIcon(list, icon);
  ImageList_AddIcon(list, icon);
  std::vector<std::uint8_t> bytes;
  // The writer hands over the stream in pieces, and the callback returns true to say that a piece
  // was taken.
  ASSERT_TRUE(tess::gfx::image_list_write(list, [&](std::span<const std::uint8_t> b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return true;
  }));
  // A 24-byte header, then two images of 3 x 2 pixels at four bytes each: 24 + 48 = 72.
  EXPECT_EQ(bytes.size(), 24u + 2 * 3 * 2 * 4);
  // Makes a read callback that keeps its own position. It refers to the vector without copying it,
  // so the vector must outlive the read.
  auto reader = [](const std::vector<std::uint8_t>& data) {
    return [&data, at = size_t(0)](std::span<std::uint8_t> out) mutable {
      // The position never passes the end, so the subtraction cannot wrap. A request larger than
      // what is left fails as a whole and copies nothing.
      if (out.size() > data.size() - at) return false;
      std::memcpy(out.data(), data.data() + at, out.size());
      at += out.size();
      return true;
    };
  };
  HIMAGELIST copy = tess::gfx::image_list_read(reader(bytes));
  ASSERT_TRUE(copy);
  EXPECT_EQ(ImageList_GetImageCount(copy), 2);
  EXPECT_TRUE(tess::gfx::image_list_self_check(copy));
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(read_pixel(tess::gfx::image_list_surface(copy, 1), x, y),
                read_pixel(tess::gfx::image_list_surface(list, 1), x, y));
    }
  }
  // One missing byte is enough: the last pixels cannot be read in full, so no list is returned.
  auto cut = std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1);
  EXPECT_FALSE(tess::gfx::image_list_read(reader(cut)));
  auto wrong = bytes;
  wrong[8] = 0;  // width 0
  EXPECT_FALSE(tess::gfx::image_list_read(reader(wrong)));
  ImageList_Destroy(copy);
  ImageList_Destroy(list);
  DestroyIcon(icon);
}

TEST(Imaging, BitmapTargetDrawsIntoTheBitmapAndLendsAGdiContext) {
  auto f = imaging();
  com_ptr<IWICBitmap> bitmap;
  ASSERT_EQ(f->CreateBitmap(20, 10, GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnLoad, bitmap.put()), S_OK);
  com_ptr<ID2D1Factory1> factory;
  D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, factory.put());
  com_ptr<ID2D1RenderTarget> target;
  ASSERT_EQ(factory->CreateWicBitmapRenderTarget(bitmap.get(), D2D1::RenderTargetProperties(), target.put()),
            S_OK);
  auto interop = tess::query<ID2D1GdiInteropRenderTarget>(target.get());
  ASSERT_TRUE(interop);
  HDC dc = nullptr;
  // A context can only be borrowed between BeginDraw and EndDraw, so this first request must fail.
  EXPECT_EQ(interop->GetDC(D2D1_DC_INITIALIZE_MODE_COPY, &dc), D2DERR_WRONG_STATE);  // not drawing
  target->BeginDraw();
  target->Clear(D2D1::ColorF(1, 0, 0, 0.5f));
  ASSERT_EQ(interop->GetDC(D2D1_DC_INITIALIZE_MODE_COPY, &dc), S_OK);
  // The context draws on the bitmap's own surface, so GDI output lands there without a copy back.
  EXPECT_EQ(tess::dc_surface(dc), bitmap->surface());
  RECT right{10, 0, 20, 10};
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  FillRect(dc, &right, blue);
  DeleteObject(blue);
  // The context is returned before EndDraw; the null rectangle means the whole area may have
  // changed.
  EXPECT_EQ(interop->ReleaseDC(nullptr), S_OK);
  EXPECT_EQ(target->EndDraw(), S_OK);
  EXPECT_EQ(pixel_of(bitmap.get(), 2, 2), 0x80800000u);  // half-transparent red, premultiplied
  // The GDI fill replaces the half-transparent red with opaque blue, so alpha must be 255 here and
  // not the 0x80 left by Clear.
  EXPECT_EQ(pixel_of(bitmap.get(), 15, 2), 0xFF0000FFu);
}
