/*
 * Exercises the vector icon part end to end: registering collections, rendering through the cache,
 * and handing images out as bitmaps, icons and strips. The fixture composes the part into a
 * minimal owner and feeds it either this module's resources or collections built in memory. Tests
 * compare surface pointers to see whether the cache was used, and read single pixels to check
 * colour and alpha. The two pixel tests need no fixture, as they call the conversion and layout
 * functions directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "platform/base/module.hpp"
#include "platform/base/resource.hpp"
#include "platform/gfx/surface_target.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/monitors.hpp"
#include "vintrop/sites/vector/detail/pixels.hpp"
#include "vintrop/sites/vector/icon_strip_layout.hpp"
#include "vintrop/sites/vector/vector_impl.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/ui/svg/tests/doc_builder.hpp"

namespace {

using namespace svg::testing;
using vorn::icon_style;
using vorn::IVectorSite;
using vorn::IVectorSite2;

// The smallest owner: the part alone, as the main window composes it.
class fake_shell : public vorn::com::details::object<fake_shell, vorn::VectorImpl<fake_shell>> {};

constexpr svg::imagehash_t file_open = 0x795E4351;  // in the programs' collection

// An icon whose left half is red at half opacity and whose right half is empty.
std::vector<std::uint8_t> half_red_icon() {
  return bytes_of(svg_root(16, 16,
                           {node{svg::kind_rect,
                                 {{svg::attr_width, len(50, 10)},
                                  {svg::attr_height, len(100, 10)},
                                  {svg::attr_fill, colour(1, 0, 0, 0.5)}}}}));
}

// Reads one 32-bit pixel as 0xAARRGGBB. The flush comes first because cairo may still hold drawing
// that has not reached the image memory.
std::uint32_t pixel_of(cairo_surface_t* s, int x, int y) {
  cairo_surface_flush(s);
  const auto* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  return reinterpret_cast<const std::uint32_t*>(row)[x];
}

// Googletest builds a new fixture for each test, so each starts with its own shell and an empty
// registry. The headless window state is reset on both sides so that nothing carries over between
// tests.
struct vector_site : ::testing::Test {
  void SetUp() override { tess::headless::reset(); }
  void TearDown() override { tess::headless::reset(); }

  tess::com_ptr<IVectorSite2> site() { return shell.query<IVectorSite2>(); }
  // Goes past the interfaces to the registry itself, which lets tests register raw bytes and look
  // at which collection owns a hash.
  vorn::vicon_registry& icons() { return static_cast<vorn::VectorImpl<fake_shell>&>(*shell.get()).icons(); }
  // Packs the documents into one collection and registers it. The packed bytes are gone when this
  // returns, so later renders depend on the collection not needing them any more.
  void add(std::vector<std::pair<svg::imagehash_t, std::vector<std::uint8_t>>> docs) {
    const auto bytes = svg::build_collection(std::move(docs));
    icons().register_collection(bytes.data(), std::uint32_t(bytes.size()));
  }

  tess::com_ptr<vorn::com::details::value<fake_shell>> shell = vorn::com::details::make_value<fake_shell>();
};

// Both ids must lead to one object; the cast is needed to compare the derived interface pointer
// with its base.
TEST_F(vector_site, BothInterfaceIdsGiveTheSamePart) {
  EXPECT_EQ(static_cast<IVectorSite*>(site().get()), shell.query<IVectorSite>().get());
}

TEST_F(vector_site, RegistersAModulesResourceOnceAndTheFirstCollectionKeepsEachHash) {
  const HMODULE self = tess::this_module();
  // A missing resource is the case that returns false. The next call returns true although it adds
  // no icon, because the result reports only that the resource was found.
  EXPECT_FALSE(site()->register_icons(self, MAKEINTRESOURCEW(999)));
  EXPECT_TRUE(site()->register_icons(self, MAKEINTRESOURCEW(133)));  // no magic: nothing registered
  EXPECT_EQ(icons().collection_of(file_open), nullptr);
  ASSERT_TRUE(site()->register_icons(self, MAKEINTRESOURCEW(132)));
  const auto* first = icons().collection_of(file_open);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(site()->register_icons(self, MAKEINTRESOURCEW(132)));
  // The second registration builds another collection, but the entry for this hash must still
  // point to the first one.
  EXPECT_EQ(icons().collection_of(file_open), first);
  HICON icon = site()->render_hicon(file_open, 16, 16, 0);
  EXPECT_NE(icon, nullptr);
  DestroyIcon(icon);

  // Two modules sharing a hash: the first keeps it, the second adds its other icons.
  add({{7, half_red_icon()}});
  const auto* a = icons().collection_of(7);
  // Hash 7 is already taken, so this collection is kept only through hash 8. That is why the owner
  // of 8 must differ from the owner of 7.
  add({{7, half_red_icon()}, {8, half_red_icon()}});
  EXPECT_EQ(icons().collection_of(7), a);
  EXPECT_NE(icons().collection_of(8), nullptr);
  EXPECT_NE(icons().collection_of(8), a);
}

TEST_F(vector_site, HostileCollectionSizesRegisterNothing) {
  auto good = svg::build_collection({{9, half_red_icon()}});
  // Returns a copy of the good collection with the four bytes at offset 16, the stated unpacked
  // length, overwritten low byte first.
  auto stated = [&](std::uint32_t n) {
    auto b = good;
    for (int i = 0; i < 4; ++i) b[std::size_t(16 + i)] = std::uint8_t(n >> (8 * i));
    return b;
  };
  std::uint32_t body = 0;
  // Reads the true length back in the same byte order, so that the cases below can miss it by
  // exactly one in either direction.
  for (int i = 0; i < 4; ++i) body |= std::uint32_t(good[std::size_t(16 + i)]) << (8 * i);
  const std::vector<std::uint8_t> cases[] = {
      stated(0xFFFFFFFFu),      // 4 GiB: refused before allocating
      stated((64u << 20) + 1),  // over the 64 MiB cap
      stated(body + 1),         // unpacks to less than it states
      stated(body - 1),         // to more
      {good.begin(), good.begin() + 30},
  };
  for (const auto& bytes : cases) {
    icons().register_collection(bytes.data(), std::uint32_t(bytes.size()));
    EXPECT_EQ(icons().collection_of(9), nullptr);
  }
  // The untouched bytes still register. This shows that the refusals came from the changed sizes
  // and that none of the failed attempts left an entry for hash 9.
  icons().register_collection(good.data(), std::uint32_t(good.size()));
  EXPECT_NE(icons().collection_of(9), nullptr);
}

TEST(vector_pixels, UnpremultiplyGivesStraightAlpha) {
  const struct {
    std::uint32_t in, out;
  } cases[] = {
      {0x00000000, 0x00000000}, {0x00FF8040, 0x00000000},  // alpha 0 stays 0
      {0x80400000, 0x807F0000},                            // red 64 at alpha 128 is 127
      {0xFF102030, 0xFF102030}, {0x01010101, 0x01FFFFFF}, {0x80808080, 0x80FFFFFF},
  };
  // Division truncates: 64 * 255 / 128 is 127.5 and gives 127 (0x7F). At alpha 1 a channel of 1
  // gives 255, the full range.
  for (const auto& c : cases) EXPECT_EQ(vorn::detail::unpremultiply(c.in), c.out) << std::hex << c.in;
}

// The counts sit on and around perfect squares, where the column count changes: 8 icons still use
// 2 columns, 9 use 3. For 17 icons, 4 columns need (17 + 3) / 4 = 5 rows.
TEST(vector_pixels, IconStripsHaveTheSquareRootOfTheCountAsColumns) {
  const struct {
    std::size_t count;
    std::uint32_t columns, rows;
  } cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 1, 2}, {3, 1, 3},  {4, 2, 2},
               {5, 2, 3}, {8, 2, 4}, {9, 3, 3}, {10, 3, 4}, {17, 4, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    const auto layout = vorn::layout_icon_strip(c.count, 16, 20);
    EXPECT_EQ(layout.columns, c.columns);
    EXPECT_EQ(layout.rows, c.rows);
    // The icon is 16 by 20, so swapping width and height in the cell size would show up here.
    EXPECT_EQ(layout.cell_width, c.count ? 20u : 0u);
    EXPECT_EQ(layout.cell_height, c.count ? 24u : 0u);
  }
  // A width of zero makes the whole layout zero, even though there are icons.
  EXPECT_EQ(vorn::layout_icon_strip(3, 0, 16), vorn::icon_strip_layout{});
}

TEST_F(vector_site, RendersAreCachedPerIconSizeAndStyleButNotInAnExplicitColour) {
  add({{7, half_red_icon()}});
  // Returns the bare surface pointer after the returned handle is gone. It stays usable for
  // comparison because the cache holds the same surface.
  auto surface = [&](int w, int h, icon_style style) { return icons().render(7, w, h, style).get(); };
  const auto* standard = surface(16, 16, 0);
  ASSERT_NE(standard, nullptr);
  EXPECT_EQ(surface(16, 16, 0), standard);
  EXPECT_NE(surface(16, 16, 1), standard);
  EXPECT_EQ(surface(16, 16, 1), surface(16, 16, 1));
  EXPECT_EQ(surface(16, 16, 3), surface(16, 16, 7));  // both the dark grey style
  EXPECT_NE(surface(16, 24, 0), standard);
  // Swapped width and height must be separate cache entries.
  EXPECT_NE(surface(24, 16, 0), surface(16, 24, 0));
  const icon_style blue = vorn::icon_style_colour(0, 0, 255);
  // Both images are held at the same time, so different addresses prove two separate renders and
  // not memory that was freed and used again.
  const svg::surface_t first_blue = icons().render(7, 16, 16, blue),
                       second_blue = icons().render(7, 16, 16, blue);
  EXPECT_NE(first_blue.get(), second_blue.get());
  EXPECT_EQ(first_blue.pixel(2, 8), 0xFF0000FFu);  // the colour replaces the icon's, alpha 1
  EXPECT_EQ(icons().render(99, 16, 16, 0).get(), nullptr);
}

TEST_F(vector_site, BitmapsHaveStraightAlphaAndIconsKeepTheImage) {
  add({{7, half_red_icon()}});
  const auto image = site()->render_gdiplus_bitmap(7, 16, 16, 0);
  ASSERT_TRUE(image && *image);
  const std::uint32_t premultiplied = image->pixel(2, 8);
  // Half opacity must arrive as alpha 0x80, since the comparisons below build on this
  // premultiplied value.
  ASSERT_EQ(premultiplied >> 24, 0x80u);

  HBITMAP bitmap = site()->render_hbitmap(7, 16, 16, 0);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(pixel_of(bitmap->surface, 2, 8), vorn::detail::unpremultiply(premultiplied));
  // Straight alpha restores full red: a premultiplied 128 at alpha 128 becomes 128 * 255 / 128 =
  // 255.
  EXPECT_EQ(pixel_of(bitmap->surface, 2, 8) & 0x00FF0000, 0x00FF0000u);
  // Column 12 lies in the empty right half, so the pixel must be fully transparent.
  EXPECT_EQ(pixel_of(bitmap->surface, 12, 8), 0u);
  DeleteObject(bitmap);

  HICON icon = site()->render_hicon(7, 16, 16, 0);
  ASSERT_NE(icon, nullptr);
  // Unlike the bitmap above, the icon must carry the premultiplied value unchanged.
  EXPECT_EQ(pixel_of(tess::gfx::icon_surface(icon), 2, 8), premultiplied);
  EXPECT_EQ(pixel_of(tess::gfx::icon_surface(icon), 12, 8), 0u);
  DestroyIcon(icon);

  // With no window the size falls back to the one for 96 DPI.
  HICON small = site()->render_small_icon(7, nullptr, 0);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(cairo_image_surface_get_width(tess::gfx::icon_surface(small)),
            GetSystemMetricsForDpi(SM_CXSMICON, 96));
  DestroyIcon(small);

  EXPECT_EQ(site()->render_hbitmap(99, 16, 16, 0), nullptr);
  EXPECT_EQ(site()->render_hicon(99, 16, 16, 0), nullptr);
  EXPECT_FALSE(site()->render_gdiplus_bitmap(99, 16, 16, 0));
}

TEST_F(vector_site, StripsPlaceEachIconInItsCellAndLeaveZeroAndUnknownHashesEmpty) {
  add({{7, half_red_icon()}});
  // The canvas only backs the render target; the strip gets a bitmap of its own, so the canvas
  // size does not limit it.
  cairo_surface_t* canvas = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
  tess::com_ptr<ID2D1RenderTarget> target;
  ASSERT_EQ(tess::gfx::create_surface_render_target(canvas, 96, target.put()), S_OK);

  // Five hashes give 2 columns and 3 rows of 20-pixel cells, hence the 40 by 60 atlas checked
  // below. The zero and the unknown 99 keep their places, so the icons after them do not move up.
  const svg::imagehash_t hashes[] = {7, 0, 7, 99, 7};
  const vorn::icon_strip strip = site()->create_icon_strip(target.get(), hashes, 16, 16, 0);
  ASSERT_TRUE(strip.bitmap);
  EXPECT_EQ(strip.cell_width, 20u);
  EXPECT_EQ(strip.columns, 2u);
  cairo_surface_t* atlas = strip.bitmap->surface();
  EXPECT_EQ(cairo_image_surface_get_width(atlas), 40);
  EXPECT_EQ(cairo_image_surface_get_height(atlas), 60);
  const std::uint32_t red = icons().render(7, 16, 16, 0).pixel(2, 8);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const int left = (i % 2) * 20, top = (i / 2) * 20;
    // Offset (2, 8) lies in the red left half of an icon; the expected value is premultiplied
    // because strips are not converted.
    EXPECT_EQ(pixel_of(atlas, left + 2, top + 8), hashes[i] == 7 ? red : 0u);
    EXPECT_EQ(pixel_of(atlas, left + 17, top + 8), 0u);  // the 4-pixel gap
  }
  // An empty list gives an empty strip even with a valid target.
  EXPECT_FALSE(site()->create_icon_strip(target.get(), {}, 16, 16, 0).bitmap);
  EXPECT_EQ(site()->create_icon_strip(target.get(), {}, 16, 16, 0).columns, 0u);

  auto single = site()->create_d2d_bitmap(target.get(), 7, 16, 16, 0);
  ASSERT_TRUE(single);
  EXPECT_EQ(pixel_of(single->surface(), 2, 8), red);
  EXPECT_FALSE(site()->create_d2d_bitmap(target.get(), 99, 16, 16, 0));
  target.reset();
  cairo_surface_destroy(canvas);
}

TEST_F(vector_site, RendersFromSeveralThreadsShareOneCachedImageWhileModulesRegister) {
  add({{7, half_red_icon()}});
  std::vector<std::thread> threads;
  // Sized before the threads start, so each thread appends only to its own list and the outer
  // vector is never reallocated under them.
  std::vector<std::vector<cairo_surface_t*>> seen(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        // Thread 0 registers hashes 100, 110, 120 and 130 while the others render, which makes
        // writers and readers of the registry meet.
        if (t == 0 && i % 10 == 0) add({{svg::imagehash_t(100 + i), half_red_icon()}});
        // Widths cycle through 16, 17 and 18, so the threads race to fill the same three cache
        // entries.
        seen[std::size_t(t)].push_back(icons().render(7, 16 + i % 3, 16, 0).get());
        // Styles 0 to 3 include 2, the single-colour style, so uncached renders run among the
        // cached ones.
        HICON icon = site()->render_hicon(7, 16, 16, std::uint64_t(i % 4));
        EXPECT_NE(icon, nullptr);
        DestroyIcon(icon);
      }
    });
  for (auto& t : threads) t.join();
  // Position i in a list was rendered at width 16 + i % 3, so stepping by 3 from `size` visits one
  // width. Every thread must have received the surface that the cache still holds, including those
  // that lost a race to draw it.
  for (int size = 0; size < 3; ++size) {
    cairo_surface_t* cached = icons().render(7, 16 + size, 16, 0).get();
    for (const auto& list : seen)
      for (std::size_t i = std::size_t(size); i < list.size(); i += 3) EXPECT_EQ(list[i], cached);
  }
  EXPECT_NE(icons().collection_of(130), nullptr);
}

}  // namespace
