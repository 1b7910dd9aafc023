/*
 * Checks image lists and the drag image made from them by reading pixels back. Both tests get a
 * red and a blue 16x16 image from one helper: the first reads a stored surface directly, the
 * second reads the composed headless screen while a drag goes through begin, enter, move, leave
 * and end, in that order.
 */
#include "platform/gfx/drag_image.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gfx/icon.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/input.hpp"
#include "platform/window/windows.hpp"

namespace {

namespace headless = tess::headless;

// A 16x16 list in a lower colour depth (stored 32-bit) with one opaque red and one blue image.
HIMAGELIST two_images(UINT depth) {
  HIMAGELIST list = ImageList_Create(16, 16, depth | ILC_MASK, 2, 0);
  for (std::uint32_t colour : {0xFFFF0000u, 0xFF0000FFu}) {
    std::vector<std::uint32_t> pixels(16 * 16, colour);
    HICON icon = tess::gfx::create_icon(16, 16, pixels);
    ImageList_AddIcon(list, icon);
    // The list has taken its own copy of the image, so the icon can go at once.
    DestroyIcon(icon);
  }
  return list;
}

// Pending window work runs first, so the composed screen reflects the latest drag call. The mask
// drops the top byte and leaves 0xRRGGBB. x must lie in 0..399 and y in 0..299, the composed area.
std::uint32_t screen_pixel(int x, int y) {
  headless::run_until_idle();
  cairo_surface_t* s = headless::compose_screen({0, 0, 400, 300});
  std::uint32_t v = 0;
  std::memcpy(&v, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, 4);
  cairo_surface_destroy(s);
  return v & 0xFFFFFF;
}

TEST(ImageLists, LowerColourDepthsAreStoredAs32Bit) {
  for (UINT depth : {ILC_COLOR4, ILC_COLOR16, ILC_COLOR32}) {
    HIMAGELIST list = two_images(depth);
    ASSERT_NE(list, nullptr) << depth;
    EXPECT_EQ(ImageList_GetImageCount(list), 2);
    cairo_surface_t* image = tess::gfx::image_list_surface(list, 1);
    ASSERT_EQ(cairo_image_surface_get_format(image), CAIRO_FORMAT_ARGB32);
    std::uint32_t v = 0;
    std::memcpy(&v, cairo_image_surface_get_data(image), 4);
    EXPECT_EQ(v, 0xFF0000FFu);  // full colour, full alpha
    EXPECT_TRUE(tess::gfx::image_list_self_check(list));
    ImageList_Destroy(list);
  }
}

TEST(DragImage, FollowsTheMoveWithItsHotSpotUntilLeftAndEnded) {
  headless::reset();
  HIMAGELIST list = two_images(ILC_COLOR4);
  ASSERT_TRUE(ImageList_BeginDrag(list, 0, 4, 6));
  EXPECT_FALSE(ImageList_BeginDrag(list, 1, 0, 0));  // one drag at a time
  ImageList_Destroy(list);                           // the drag keeps its own copy

  ASSERT_TRUE(ImageList_DragEnter(nullptr, 100, 80));
  // The image's corner is the drag point less the hot spot, (96, 74), so this reads (104, 82), 8
  // pixels inside it each way.
  EXPECT_EQ(screen_pixel(100 - 4 + 8, 80 - 6 + 8), 0xFF0000u);
  ASSERT_TRUE(ImageList_DragMove(200, 150));
  EXPECT_EQ(screen_pixel(200 - 4, 150 - 6), 0xFF0000u);  // the image's corner
  EXPECT_EQ(screen_pixel(100, 80), 0u);                  // gone from the old place
  POINT at{}, hotspot{};
  HIMAGELIST image = ImageList_GetDragImage(&at, &hotspot);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(ImageList_GetImageCount(image), 1);
  EXPECT_EQ(at.x, 200);
  EXPECT_EQ(hotspot.y, 6);

  // The popup lets clicks through and never takes the focus.
  HWND popup = WindowFromPoint(POINT{200, 150});
  EXPECT_EQ(popup, nullptr);

  ImageList_DragLeave(nullptr);
  // With its corner at (196, 144) the image covered this point, so 0 here shows that leaving hid
  // it.
  EXPECT_EQ(screen_pixel(200, 150), 0u);
  ImageList_EndDrag();
  EXPECT_EQ(ImageList_GetDragImage(nullptr, nullptr), nullptr);
  EXPECT_FALSE(ImageList_DragMove(1, 1));
}

}  // namespace
