#include "platform/gdi/detail/cell_images.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/gdi/c_holders.hpp"

namespace {

using tess::gdi::scaled_font_holder;
using namespace tess::gdi::detail;

// A monospaced face at 14 pixels, and its glyph of 'm'.
struct font_fixture {
  scaled_font_holder font;
  unsigned long m = 0;

  font_fixture() {
    cairo_font_face_t* face =
        cairo_toy_font_face_create("DejaVu Sans Mono", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_matrix_t size, device;
    cairo_matrix_init_scale(&size, 14, 14);
    cairo_matrix_init_identity(&device);
    const tess::gdi::font_options_holder options(cairo_font_options_create());
    font.reset(cairo_scaled_font_create(face, &size, &device, options.get()));
    cairo_font_face_destroy(face);
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    cairo_scaled_font_text_to_glyphs(font.get(), 0, 0, "m", 1, &glyphs, &count, nullptr, nullptr, nullptr);
    if (count == 1) m = glyphs[0].index;
    cairo_glyph_free(glyphs);
  }
};

// 'm' in a 9 x 17 cell, in text colour number `n` on white.
cell_look look_in(int n) {
  cell_look look{RGB(n * 3 % 256, n * 7 % 256, n * 11 % 256), RGB(255, 255, 255), 9, 17};
  look.glyph_y = 13;
  return look;
}
constexpr std::size_t look_bytes = 9 * 4 * 17 + cell_images::bookkeeping;

// Device text colours the same characters in many looks: a look asked for once is only noted
// (drawn as text, it costs less), and from its second time on it is drawn once and copied after
// that, as long as the bytes kept stay within the bound.
TEST(CellImages, KeepsEveryLookOfACharacterThatFitsItsBound) {
  font_fixture f;
  cell_images images(1 << 20);
  unsigned run = 0;
  for (int n = 0; n < 64; ++n) EXPECT_EQ(images.get(look_in(n), f.font.get(), f.m, ++run).data, nullptr);
  EXPECT_EQ(images.drawn(), 0u);
  std::vector<const std::uint32_t*> first;
  for (int n = 0; n < 64; ++n) {
    const cell_pixels p = images.get(look_in(n), f.font.get(), f.m, ++run);
    ASSERT_NE(p.data, nullptr);
    first.push_back(p.data);
  }
  for (int time = 0; time < 2; ++time)
    for (int n = 0; n < 64; ++n)
      EXPECT_EQ(images.get(look_in(n), f.font.get(), f.m, ++run).data, first[size_t(n)]);
  EXPECT_EQ(images.drawn(), 64u);
  EXPECT_EQ(images.looks(), 64u);
  EXPECT_EQ(images.bytes(), 64 * look_bytes);
  // The cell in each look is its own: the background at the corner, the glyph in the look's colour.
  std::vector<std::uint32_t> last;
  for (int n : {0, 17, 63}) {
    const cell_pixels p = images.get(look_in(n), f.font.get(), f.m, ++run);
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) pixels.push_back(p.data[y * p.stride + x] & 0xFFFFFF);
    EXPECT_EQ(pixels.front(), 0xFFFFFFu);
    EXPECT_GT(std::count_if(pixels.begin(), pixels.end(), [](std::uint32_t c) { return c != 0xFFFFFF; }), 10)
        << n;
    EXPECT_NE(pixels, last) << n;
    last = pixels;
  }
}

// Past the bound the look used longest ago goes first, across characters and backgrounds alike;
// a run keeps every look it asked for until it is drawn, and is given no pixels for one that
// would not fit beside them.
TEST(CellImages, LetsGoOfTheLeastRecentlyUsedLookPastItsBound) {
  font_fixture f;
  cell_images images(4 * look_bytes);
  // Asked for twice: kept from the second time on.
  auto ask = [&](int n, unsigned run) {
    const cell_pixels seen = images.get(look_in(n), f.font.get(), f.m, run);
    return seen.data ? seen : images.get(look_in(n), f.font.get(), f.m, run);
  };
  for (int n = 0; n < 4; ++n) ask(n, unsigned(n + 1));
  const cell_pixels zero = ask(0, 5);  // used again: 1 is now the oldest
  ask(4, 6);
  EXPECT_EQ(images.looks(), 4u);
  EXPECT_LE(images.bytes(), 4 * look_bytes);
  EXPECT_EQ(images.drawn(), 5u);
  EXPECT_EQ(ask(0, 7).data, zero.data);
  EXPECT_EQ(images.drawn(), 5u);
  ask(1, 8);  // gone: drawn again, in the place of 2
  EXPECT_EQ(images.drawn(), 6u);
  for (int n : {3, 4, 0, 1}) ask(n, 9);
  EXPECT_EQ(images.drawn(), 6u);

  // Run 10 fills the bound with looks of its own; the fifth it asks for is not kept.
  std::vector<cell_pixels> held;
  for (int n = 10; n < 14; ++n) held.push_back(ask(n, 10));
  EXPECT_EQ(ask(14, 10).data, nullptr);
  for (size_t k = 0; k < held.size(); ++k) {
    ASSERT_NE(held[k].data, nullptr);
    EXPECT_EQ(ask(10 + int(k), 10).data, held[k].data);
  }
  EXPECT_NE(ask(14, 11).data, nullptr);
  EXPECT_LE(images.bytes(), 4 * look_bytes);
}

}  // namespace
