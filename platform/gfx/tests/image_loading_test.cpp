/*
 * Checks how shared system cursors are loaded, how cursors and icons are copied to a new type and
 * size, and how a module's icon group is loaded. Results are judged by the surface behind the
 * handle: its size, its alpha at chosen pixels, the icon flag and the hotspot. Copies belong to
 * the test and are destroyed by it, while the system cursor is shared and left alone. Refused
 * calls return null and leave their reason in the thread's last error.
 */
#include "platform/gfx/image_loading.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/base/hresult.hpp"
#include "platform/base/module.hpp"
#include "platform/base/resource.hpp"
#include "platform/gfx/icon.hpp"
#include "platform/window/input.hpp"
#include "platform/window/monitors.hpp"

namespace {

// The cast is unchecked, so the handle must be an icon or cursor; both share one representation
// here.
int width_of(HANDLE image) {
  return cairo_image_surface_get_width(tess::gfx::icon_surface(static_cast<HICON>(image)));
}
int height_of(HANDLE image) {
  return cairo_image_surface_get_height(tess::gfx::icon_surface(static_cast<HICON>(image)));
}

// Alpha of the pixel at (x, y).
int alpha_at(HANDLE image, int x, int y) {
  cairo_surface_t* s = tess::gfx::icon_surface(static_cast<HICON>(image));
  // Cairo may still hold pending drawing, which has to reach memory before the pixels are read
  // directly.
  cairo_surface_flush(s);
  // Rows are found by the stride in bytes, which may be larger than width * 4.
  const auto* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  // A pixel is one native 32-bit value with alpha in its top byte: 0xFF102030 >> 24 is 255.
  return static_cast<int>(reinterpret_cast<const std::uint32_t*>(row)[x] >> 24);
}

}  // namespace

TEST(ImageLoading, WaitCursorLoadsSharedAndCopiesAsAnIconOfItsSize) {
  HANDLE cursor = LoadImageW(nullptr, IDC_WAIT, IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE | LR_SHARED);
  ASSERT_NE(cursor, nullptr);
  // The same handle from both calls shows that LR_SHARED returns the one system cursor and not a
  // new object.
  EXPECT_EQ(cursor, LoadCursorW(nullptr, IDC_WAIT));

  HANDLE icon = CopyImage(cursor, IMAGE_ICON, 0, 0, 0);
  ASSERT_NE(icon, nullptr);
  EXPECT_TRUE(static_cast<HICON>(icon)->is_icon);
  // Zero for both sides without LR_DEFAULTSIZE keeps the source's size, which for this cursor is
  // the system cursor size.
  EXPECT_EQ(width_of(icon), GetSystemMetrics(SM_CXCURSOR));
  EXPECT_EQ(height_of(icon), GetSystemMetrics(SM_CYCURSOR));
  EXPECT_EQ(alpha_at(icon, 0, 0), 0);  // a shape on a transparent square
  EXPECT_EQ(alpha_at(icon, width_of(icon) / 2, height_of(icon) / 2), 255);

  // The shared cursor stays usable; every copy is its own icon.
  HANDLE larger = CopyImage(cursor, IMAGE_ICON, 48, 40, 0);
  ASSERT_NE(larger, nullptr);
  EXPECT_NE(larger, icon);
  // The sides differ on purpose: a copy that kept the source's proportions or swapped the sides
  // would fail.
  EXPECT_EQ(width_of(larger), 48);
  EXPECT_EQ(height_of(larger), 40);
  EXPECT_TRUE(DestroyIcon(static_cast<HICON>(icon)));
  EXPECT_TRUE(DestroyIcon(static_cast<HICON>(larger)));
  // A destroyed handle is recognised and refused instead of being freed twice.
  EXPECT_FALSE(DestroyIcon(static_cast<HICON>(icon)));
}

TEST(ImageLoading, IconCopiesTakeTheirTypeAndSizeAndKeepTheSource) {
  const std::vector<std::uint32_t> pixels(4 * 2, 0xFF102030u);
  HICON source = tess::gfx::create_icon(4, 2, pixels);
  ASSERT_NE(source, nullptr);
  source->hotspot = {2, 1};
  // The hotspot scales with the image on each axis separately. From (2, 1) in 4 x 2, a copy of 8 x
  // 6 gets x = 2 * 8 / 4 = 4 and y = 1 * 6 / 2 = 3. A side given as zero keeps the source's side,
  // so (0, 4) gives 4 x 4 with the hotspot at (2, 2).
  const struct {
    const char* what;
    UINT type;
    int cx, cy;
    UINT flags;
    int width, height;
    POINT hotspot;
  } cases[] = {
      {"own size", IMAGE_ICON, 0, 0, 0, 4, 2, {2, 1}},
      {"as a cursor, scaled", IMAGE_CURSOR, 8, 6, 0, 8, 6, {4, 3}},
      {"one side given", IMAGE_ICON, 0, 4, 0, 4, 4, {2, 2}},
      {"default size",
       IMAGE_ICON,
       0,
       0,
       LR_DEFAULTSIZE,
       GetSystemMetrics(SM_CXICON),
       GetSystemMetrics(SM_CYICON),
       {GetSystemMetrics(SM_CXICON) / 2, GetSystemMetrics(SM_CYICON) / 2}},
  };
  for (const auto& c : cases) {
    HANDLE copy = CopyImage(source, c.type, c.cx, c.cy, c.flags);
    ASSERT_NE(copy, nullptr) << c.what;
    auto* icon = static_cast<HICON>(copy);
    EXPECT_EQ(icon->is_icon, c.type == IMAGE_ICON) << c.what;
    EXPECT_EQ(width_of(copy), c.width) << c.what;
    EXPECT_EQ(height_of(copy), c.height) << c.what;
    EXPECT_EQ(icon->hotspot.x, c.hotspot.x) << c.what;
    EXPECT_EQ(icon->hotspot.y, c.hotspot.y) << c.what;
    // The source is opaque throughout, so an opaque far corner shows that scaling filled the whole
    // copy.
    EXPECT_EQ(alpha_at(copy, c.width - 1, c.height - 1), 255) << c.what;
    EXPECT_TRUE(DestroyIcon(icon));
  }
  // Copying must not consume the source: it still has a surface and can still be destroyed once.
  EXPECT_NE(tess::gfx::icon_surface(source), nullptr);
  EXPECT_TRUE(DestroyIcon(source));
}

TEST(ImageLoading, WhatIsNotBuiltOrNotThereFailsWithItsError) {
  HANDLE wait = LoadCursorW(nullptr, IDC_WAIT);
  // An arbitrary value that no icon call returned. It must be refused as a handle, not followed as
  // a pointer.
  auto not_an_icon = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x1234));
  const struct {
    const char* what;
    // A plain function pointer, so the lambdas cannot capture and the two handles are passed in as
    // arguments.
    HANDLE (*call)(HANDLE wait, HANDLE not_an_icon);
    DWORD error;
  } cases[] = {
      {"load without LR_SHARED",
       [](HANDLE, HANDLE) { return LoadImageW(nullptr, IDC_WAIT, IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE); },
       ERROR_NOT_SUPPORTED},
      {"load an icon",
       [](HANDLE, HANDLE) { return LoadImageW(nullptr, IDC_WAIT, IMAGE_ICON, 0, 0, LR_SHARED); },
       ERROR_NOT_SUPPORTED},
      {"load from a module",
       [](HANDLE, HANDLE) {
         return LoadImageW(reinterpret_cast<HINSTANCE>(1), IDC_WAIT, IMAGE_CURSOR, 0, 0, LR_SHARED);
       },
       ERROR_NOT_SUPPORTED},
      {"load an unknown cursor",
       [](HANDLE, HANDLE) {
         // The id is in the form of a system cursor id but names none, so the error is a missing
         // name and not an unsupported request.
         return LoadImageW(nullptr, MAKEINTRESOURCEW(32000), IMAGE_CURSOR, 0, 0, LR_SHARED);
       },
       ERROR_RESOURCE_NAME_NOT_FOUND},
      {"copy as a bitmap", [](HANDLE w, HANDLE) { return CopyImage(w, IMAGE_BITMAP, 0, 0, 0); },
       ERROR_NOT_SUPPORTED},
      {"copy another system cursor",
       [](HANDLE, HANDLE) { return CopyImage(LoadCursorW(nullptr, IDC_ARROW), IMAGE_ICON, 0, 0, 0); },
       ERROR_NOT_SUPPORTED},
      {"copy no icon", [](HANDLE, HANDLE bad) { return CopyImage(bad, IMAGE_ICON, 0, 0, 0); },
       ERROR_INVALID_HANDLE},
      {"copy a null handle", [](HANDLE, HANDLE) { return CopyImage(nullptr, IMAGE_ICON, 0, 0, 0); },
       ERROR_INVALID_HANDLE},
      {"negative size", [](HANDLE w, HANDLE) { return CopyImage(w, IMAGE_ICON, -1, 0, 0); },
       ERROR_INVALID_PARAMETER},
      {"huge size", [](HANDLE w, HANDLE) { return CopyImage(w, IMAGE_ICON, 32, 40000, 0); },
       ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    // Cleared before each case so that an error left by the previous one cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(c.call(wait, not_an_icon), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
}

namespace {

TEST(ImageLoading, IconGroupOfAModuleLoadsItsImageNearestTheSystemSize) {
  HMODULE self = tess::this_module();
  // Unlike the system cursor, an icon loaded from a module is destroyed by the test.
  HICON icon = LoadIconW(self, MAKEINTRESOURCEW(200));
  ASSERT_NE(icon, nullptr);
  cairo_surface_t* image = tess::gfx::icon_surface(icon);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(cairo_image_surface_get_width(image), GetSystemMetrics(SM_CXICON));
  EXPECT_TRUE(icon->is_icon);
  EXPECT_TRUE(DestroyIcon(icon));

  EXPECT_EQ(LoadIconW(self, MAKEINTRESOURCEW(201)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  // Resources are found by type and id together, so an id that exists under another type counts as
  // missing.
  EXPECT_EQ(LoadIconW(self, MAKEINTRESOURCEW(134)), nullptr);  // a font, not an icon group
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  // The same id that loads from the module is refused with a null module, and as unsupported, not
  // as missing.
  EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(200)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

}  // namespace
