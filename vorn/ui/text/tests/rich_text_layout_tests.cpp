/*
 * Tests build_text_layout and draw: markup goes in, and a rich_text_layout comes out with plain
 * text, a DirectWrite layout, links, colours and inline objects, which draw then paints onto a
 * render target. Building needs no target; brushes and icon bitmaps are made while drawing, for
 * the target in use. Objects named by key are looked up in a markup_object_table, and vector icons
 * are requested by hash from a vector_icon_site. Some tests paint onto a cairo image and read its
 * pixels back.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/gfx/icon.hpp"
#include "platform/gfx/surface_target.hpp"
#include "vorn/core/base/com/object.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/ui/host/d2dsupport.hpp"
#include "vorn/ui/text/rich_text_layout.hpp"

namespace {

using namespace vorn::d2d;

// The 12-DIP format made in SetUp is the base for the font sizes expected below.
struct RichText : ::testing::Test {
  com_ptr<IDWriteFactory> factory = get_dwrite_factory(false);
  com_ptr<IDWriteTextFormat> format;
  void SetUp() override {
    ASSERT_EQ(factory->CreateTextFormat(u"DejaVu Sans", nullptr, DWRITE_FONT_WEIGHT_NORMAL,
                                        DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, 12.0f, u"en-us",
                                        format.put()),
              S_OK);
  }
  rich_text_layout build(std::u16string_view text, layout_options options = {}) {
    rich_text_layout l;
    build_text_layout(l, factory.get(), text, format.get(), 400, 400, options);
    return l;
  }
};

TEST_F(RichText, EachCommandSetsItsPropertyAndHostileNumbersAreIgnored) {
  struct row {
    const char16_t* text;
    DWRITE_FONT_WEIGHT weight;
    float size;
    BOOL underline;
  };
  // Numbers out of range leave the base value: weights 0 and 1000 stay at 400, sizes 0 and 1001 at
  // 12. 4294967996 is 2^32 + 700 and would turn into a valid 700 if cut to 32 bits, so the range
  // has to be checked before any narrowing. The number of s is a percentage: 150 of 12 gives 18.
  // In the last row the b run closes first, and the 300 of the enclosing w prevails over its 700.
  const std::vector<row> table = {
      {u"[[[bx]]]", DWRITE_FONT_WEIGHT(700), 12, FALSE},
      {u"[[[w:300:x]]]", DWRITE_FONT_WEIGHT(300), 12, FALSE},
      {u"[[[w:0:x]]]", DWRITE_FONT_WEIGHT(400), 12, FALSE},
      {u"[[[w:1000:x]]]", DWRITE_FONT_WEIGHT(400), 12, FALSE},
      {u"[[[w:4294967996:x]]]", DWRITE_FONT_WEIGHT(400), 12, FALSE},
      {u"[[[s:150:x]]]", DWRITE_FONT_WEIGHT(400), 18, FALSE},
      {u"[[[s:0:x]]]", DWRITE_FONT_WEIGHT(400), 12, FALSE},
      {u"[[[s:1001:x]]]", DWRITE_FONT_WEIGHT(400), 12, FALSE},
      {u"[[[s:18446744073709551615:x]]]", DWRITE_FONT_WEIGHT(400), 12, FALSE},
      {u"[[[ux]]]", DWRITE_FONT_WEIGHT(400), 12, TRUE},
      {u"[[[hx]]]", DWRITE_FONT_WEIGHT(400), 12, TRUE},
      {u"[[[w:300:[[[bx]]]]]]", DWRITE_FONT_WEIGHT(300), 12, FALSE},  // the enclosing command wins
  };
  for (const row& r : table) {
    rich_text_layout l = build(r.text);
    ASSERT_TRUE(l.layout) << std::string(r.text, r.text + std::char_traits<char16_t>::length(r.text));
    DWRITE_FONT_WEIGHT w{};
    FLOAT size = 0;
    BOOL underline = FALSE;
    l.layout->GetFontWeight(0, &w);
    l.layout->GetFontSize(0, &size);
    l.layout->GetUnderline(0, &underline);
    EXPECT_EQ(w, r.weight) << l.text.size();
    EXPECT_FLOAT_EQ(size, r.size);
    EXPECT_EQ(underline, r.underline);
    EXPECT_EQ(l.text, u"x");
  }
  // Hostile markup never throws while building: a dangling "[[[" is text.
  EXPECT_NO_THROW(build(u"text[[["));
  EXPECT_EQ(build(u"text[[[").text, u"text[[[");
}

TEST_F(RichText, GapsAreBoundedAndLinksUnderlinedUnlessAsked) {
  EXPECT_EQ(build(u"a[[[g:20: ]]]b").inline_objects.size(), 1u);
  EXPECT_EQ(build(u"a[[[g:10001: ]]]b").inline_objects.size(), 0u);
  // The true sets the first layout option, which keeps links from being underlined.
  rich_text_layout plain = build(u"[[[hLicense Agreement]]]", {true});
  // Starts as TRUE, so a call that never writes it makes the test fail.
  BOOL underline = TRUE;
  plain.layout->GetUnderline(0, &underline);
  EXPECT_FALSE(underline);
  ASSERT_EQ(plain.links.size(), 1u);
  // Without an argument the command still makes a link, with an empty target.
  EXPECT_TRUE(plain.links[0].target.empty());
  EXPECT_EQ(build(u"[[[h#[https://x]#go]]]").links[0].target, u"https://x");
}

TEST_F(RichText, ColoursFromNumbersAndLiterals) {
  struct row {
    const char16_t* text;
    D2D1_COLOR_F expected;
  };
  // A number has red in its lowest byte and alpha in its highest. 2147483903 is 0x800000FF, so
  // alpha is 128 / 255 = 0.502. In 255 the highest byte is 0, which counts as opaque, not as
  // invisible. A literal goes into the text argument; with neither, the colour is opaque black.
  const std::vector<row> table = {
      {u"[[[T:255:x]]]", {1, 0, 0, 1}},
      {u"[[[T:2147483903:x]]]", {1, 0, 0, 0.502f}},
      {u"[[[T#[#00ff00]#x]]]", {0, 1, 0, 1}},
      {u"[[[T#[0,0,1]#x]]]", {0, 0, 1, 1}},
      {u"[[[Tx]]]", {0, 0, 0, 1}},
  };
  for (const row& r : table) {
    rich_text_layout l = build(r.text);
    ASSERT_EQ(l.text_colors.size(), 1u);
    const D2D1_COLOR_F& c = l.text_colors[0].color;
    // One step of an 8-bit channel is about 0.0039, so this tolerance still catches a value that
    // is off by one.
    EXPECT_NEAR(c.r, r.expected.r, 0.002);
    EXPECT_NEAR(c.g, r.expected.g, 0.002);
    EXPECT_NEAR(c.b, r.expected.b, 0.002);
    EXPECT_NEAR(c.a, r.expected.a, 0.002);
  }
  rich_text_layout b = build(u"[[[B#[#ff000080]#x]]]");
  ASSERT_EQ(b.backgrounds.size(), 1u);
  EXPECT_NEAR(b.backgrounds[0].color.a, 0.502, 0.002);
}

TEST_F(RichText, ObjectCommandsTakeTypedKeysNeverAddresses) {
  vorn::markup_object_table objects;
  std::uint32_t pixel = 0xFFFF0000u;
  HICON icon = tess::gfx::create_icon(1, 1, {&pixel, 1});
  ASSERT_NE(icon, nullptr);
  IDWriteFontCollection* system = nullptr;
  // This call hands out a reference that the test has to release itself.
  factory->GetSystemFontCollection(&system);
  const auto icon_key = objects.add(icon);
  const auto fonts_key = objects.add(system);
  com_ptr<IWICImagingFactory> wic;
  tess::gfx::create_imaging_factory(wic.put());
  auto build_with = [&](std::u16string text) {
    rich_text_layout l;
    // Set before building, because the object for a raster icon is made there and is left out
    // without an imaging factory.
    l.imaging_factory = wic;
    layout_options o;
    o.objects = &objects;
    build_text_layout(l, factory.get(), text, format.get(), 400, 400, o);
    return l;
  };
  auto key = [](auto k) {
    std::string s = std::to_string(k);
    return std::u16string(s.begin(), s.end());
  };
  EXPECT_EQ(build_with(u"[[[r:" + key(icon_key) + u": ]]]").inline_objects.size(), 1u);
  // The wrong type under a key, an unknown key and a raw address all do nothing.
  EXPECT_EQ(build_with(u"[[[r:" + key(fonts_key) + u": ]]]").inline_objects.size(), 0u);
  EXPECT_EQ(build_with(u"[[[r:99: ]]]").inline_objects.size(), 0u);
  // The value of the handle itself, written as a number, is just an unknown key.
  EXPECT_EQ(
      build_with(u"[[[r:" + key(reinterpret_cast<std::uintptr_t>(icon)) + u": ]]]").inline_objects.size(),
      0u);
  EXPECT_EQ(build_with(u"[[[I:" + key(icon_key) + u": ]]]").inline_objects.size(), 0u);
  EXPECT_NO_THROW(build_with(u"[[[F:" + key(icon_key) + u":x]]]"));
  EXPECT_NO_THROW(build_with(u"[[[F:" + key(fonts_key) + u":x]]]"));
  // Without an imaging factory a raster icon is ignored.
  EXPECT_EQ(build(u"[[[r:1: ]]]").inline_objects.size(), 0u);
  system->Release();
  DestroyIcon(icon);
}

TEST_F(RichText, LinkHitTestsIncludeTheLastCharacterOfEachLink) {
  rich_text_layout l = build(u"[[[hab]]][[[hcd]]] tail");
  ASSERT_EQ(l.links.size(), 2u);
  // Gives the middle of a character, its leading edge (FALSE) plus half its width, which keeps the
  // test points away from the borders between neighbours.
  auto x_of = [&](UINT32 position) {
    FLOAT x = 0, y = 0;
    DWRITE_HIT_TEST_METRICS m{};
    l.layout->HitTestTextPosition(position, FALSE, &x, &y, &m);
    return x + m.width / 2;
  };
  EXPECT_EQ(link_at(l, x_of(0), 5), 0);
  EXPECT_EQ(link_at(l, x_of(1), 5), 0);  // "b", the last character of the first link
  // The second link starts right after the first, so an end that is one too far would answer 0
  // here.
  EXPECT_EQ(link_at(l, x_of(2), 5), 1);
  EXPECT_EQ(link_at(l, x_of(3), 5), 1);
  EXPECT_EQ(link_at(l, x_of(6), 5), -1);
  EXPECT_EQ(link_at(l, 300, 5), -1);
  EXPECT_EQ(link_at(l, 5, 300), -1);
}

TEST_F(RichText, AFailedLayoutIsHarmless) {
  rich_text_layout l;
  // With a null format no layout can be created; link_at and draw then have to cope with an empty
  // layout pointer.
  build_text_layout(l, factory.get(), u"[[[hx]]]", nullptr, 100, 100);
  EXPECT_FALSE(l.layout);
  EXPECT_EQ(link_at(l, 1, 1), -1);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
  com_ptr<ID2D1RenderTarget> target;
  ASSERT_EQ(tess::gfx::create_surface_render_target(s, 96, target.put()), S_OK);
  target->BeginDraw();
  draw(l, target.get(), {0, 0}, nullptr);
  target->EndDraw();
  cairo_surface_destroy(s);
}

TEST_F(RichText, DrawMakesBrushesPerTargetAndMoveTakesEverything) {
  rich_text_layout l = build(u"[[[T:255:red]]] [[[B#[#0000ff]#blue]]]");
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 30);
  // Both targets paint onto the same surface, but a brush belongs to the target that made it, so a
  // change of target calls for new brushes.
  com_ptr<ID2D1RenderTarget> first, second;
  tess::gfx::create_surface_render_target(s, 96, first.put());
  tess::gfx::create_surface_render_target(s, 96, second.put());
  com_ptr<ID2D1SolidColorBrush> black;
  first->CreateSolidColorBrush({0, 0, 0, 1}, nullptr, black.put());
  first->BeginDraw();
  draw(l, first.get(), {0, 0}, black.get());
  first->EndDraw();
  ID2D1SolidColorBrush* brush_on_first = l.text_colors[0].brush.get();
  ASSERT_NE(brush_on_first, nullptr);
  second->BeginDraw();
  draw(l, second.get(), {0, 0}, black.get());
  second->EndDraw();
  EXPECT_EQ(l.last_target, second.get());
  // Drops the brushes but keeps the colour entries, from which a later draw can make new ones.
  reset_render_resources(l);
  EXPECT_EQ(l.last_target, nullptr);
  EXPECT_FALSE(l.text_colors[0].brush);
  // The background of "blue" was filled.
  cairo_surface_flush(s);
  const auto* px = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s));
  int blue = 0;
  // Rows of 100 pixels at 4 bytes have no padding, so the image can be walked as one array. The
  // mask drops alpha.
  for (int i = 0; i < 100 * 30; ++i) blue += (px[i] & 0xFFFFFF) == 0x0000FF;
  EXPECT_GT(blue, 50);
  cairo_surface_destroy(s);

  rich_text_layout moved;
  moved = std::move(l);
  EXPECT_TRUE(moved.layout);
  EXPECT_EQ(moved.text_colors.size(), 1u);
  // The source is left empty, so no layout or colour entry is held by both objects.
  EXPECT_TRUE(l.text.empty() && l.text_colors.empty() && !l.layout);
}

// Text on a solid background without a colour of its own is drawn black or white, whichever
// reads; a colour from the markup wins; a see-through background leaves the text alone.
TEST_F(RichText, TextOnASolidBackgroundTakesAContrastingColourUnlessItHasOne) {
  const struct {
    const char16_t* markup;
    std::uint32_t background, expected_ink;
  } cases[] = {
      {u"[[[B#[#ffd54f]#WWWW]]]", 0xFFD54F, 0x000000},
      {u"[[[B#[#202060]#WWWW]]]", 0x202060, 0xFFFFFF},
      {u"[[[B#[#ffd54f]#[[[T#[#ff0000]#WWWW]]]]]]", 0xFFD54F, 0xFF0000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.markup, c.markup + std::char_traits<char16_t>::length(c.markup)));
    rich_text_layout l = build(c.markup);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 30);
    com_ptr<ID2D1RenderTarget> target;
    tess::gfx::create_surface_render_target(s, 96, target.put());
    ASSERT_TRUE(target);
    com_ptr<ID2D1SolidColorBrush> grey;
    // 0.85 * 255 rounds to 217, the 0xD9 counted as default_ink below: such a pixel would mean
    // that the default brush drew the text.
    target->CreateSolidColorBrush({0.85f, 0.85f, 0.85f, 1}, nullptr, grey.put());
    target->BeginDraw();
    target->Clear({0.1f, 0.1f, 0.1f, 1});
    draw(l, target.get(), {0, 0}, grey.get());
    target->EndDraw();
    cairo_surface_flush(s);
    const auto* px = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s));
    int ink = 0, default_ink = 0;
    for (int i = 0; i < 100 * 30; ++i) {
      const std::uint32_t p = px[i] & 0xFFFFFF;
      ink += p == c.expected_ink;
      default_ink += p == 0xD9D9D9;
    }
    EXPECT_GE(ink, 4);  // glyph stems in the full colour; their edges are blends
    EXPECT_EQ(default_ink, 0);
    cairo_surface_destroy(s);
  }
  EXPECT_EQ(contrasting_text_color({1, 1, 1, 1}).r, 0.0f);
  EXPECT_EQ(contrasting_text_color({0, 0, 0, 1}).r, 1.0f);
}

// A vector icon site that fills the icon square.
class square_site final : public vector_icon_site {
 public:
  // Records each request and answers with an opaque green square, so a test can tell from the
  // number of records whether a bitmap was rendered again. CreateBitmap copies the pixels, which
  // lets the vector go on return.
  bool render_icon(ID2D1RenderTarget* target, std::uint32_t hash, std::uint32_t size, int mode,
                   ID2D1Bitmap** bitmap) override {
    hashes.push_back(hash);
    modes.push_back(mode);
    sizes.push_back(size);
    std::vector<std::uint32_t> pixels(size * size, 0xFF008000u);
    return SUCCEEDED(target->CreateBitmap(
        D2D1::SizeU(size, size), pixels.data(), size * 4,
        D2D1::BitmapProperties(D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED)),
        bitmap));
  }
  // Entries with the same index in these three lists come from the same call.
  std::vector<std::uint32_t> hashes;
  std::vector<int> modes;
  std::vector<std::uint32_t> sizes;
};

TEST_F(RichText, VectorIconsOnlyWhenSwitchedOnAndNamedByHash) {
  EXPECT_EQ(vector_icon_name_hash(u""), 0x811C9DC5u);
  EXPECT_EQ(vector_icon_name_hash(u"a"), 0xE40C292Cu);
  EXPECT_TRUE(build(u"[[[v#[misc.helptip]# ]]]").inline_objects.empty());
  square_site site;
  layout_options o;
  o.vector_icons = &site;
  rich_text_layout l = build(u"[[[v#[a]# ]]][[[V:7: ]]]", o);
  ASSERT_EQ(l.inline_objects.size(), 2u);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 60, 30);
  com_ptr<ID2D1RenderTarget> target;
  tess::gfx::create_surface_render_target(s, 144, target.put());
  target->BeginDraw();
  draw(l, target.get(), {0, 0}, nullptr, {D2D1_DRAW_TEXT_OPTIONS_NONE, 1});
  target->EndDraw();
  // The name reaches the site as its hash, the number as it stands.
  EXPECT_EQ(site.hashes, (std::vector<std::uint32_t>{0xE40C292Cu, 7u}));
  // The flag given to draw is 1 here, and V asks for mode 3 while v asks for 0. With flag 0, V
  // asks for mode 1, as the last test shows.
  EXPECT_EQ(site.modes, (std::vector<int>{0, 3}));
  cairo_surface_destroy(s);
}

// A drawing surface at a DPI, with its render target.
struct drawn_surface {
  explicit drawn_surface(float dpi, int w = 60, int h = 30) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    tess::gfx::create_surface_render_target(surface, dpi, target.put());
  }
  ~drawn_surface() { cairo_surface_destroy(surface); }
  void paint(rich_text_layout& l, std::uint8_t flag = 0) {
    target->BeginDraw();
    draw(l, target.get(), {0, 0}, nullptr, {D2D1_DRAW_TEXT_OPTIONS_NONE, flag});
    target->EndDraw();
    // Completes pending drawing before pixel reads the image memory directly.
    cairo_surface_flush(surface);
  }
  // The stride is in bytes, so the row address is worked out on the byte pointer before the cast.
  // Coordinates are device pixels and must lie inside the image; the value includes alpha.
  std::uint32_t pixel(int x, int y) const {
    const auto* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const std::uint32_t*>(row)[x];
  }
  cairo_surface_t* surface;
  com_ptr<ID2D1RenderTarget> target;
};

// Adds an icon, an object table and a site to the text fixture. The site is a member because a
// built layout calls it later, while drawing, when the options of build_icons are already gone.
struct RasterIcons : RichText {
  std::uint32_t red = 0xFFFF0000u;
  HICON icon = tess::gfx::create_icon(1, 1, {&red, 1});
  vorn::markup_object_table objects;
  square_site site;
  com_ptr<IWICImagingFactory> wic;
  RasterIcons() { tess::gfx::create_imaging_factory(wic.put()); }
  ~RasterIcons() override { DestroyIcon(icon); }
  rich_text_layout build_icons(std::u16string_view text) {
    rich_text_layout l;
    l.imaging_factory = wic;
    layout_options o;
    o.objects = &objects;
    o.vector_icons = &site;
    build_text_layout(l, factory.get(), text, format.get(), 400, 400, o);
    return l;
  }
};

TEST_F(RasterIcons, TheSecondNumberIsAnOverlayDrawnOverTheRasterIconAtItsOrigin) {
  const auto key = objects.add(icon);
  // One character is enough for the key: the table is new in each test, so the first key is 1 and
  // the text reads "[[[r:1::77: ]]]x".
  rich_text_layout l = build_icons(u"[[[r:" + std::u16string(1, char16_t(u'0' + key)) + u"::77: ]]]x");
  ASSERT_EQ(l.inline_objects.size(), 1u);  // one object draws both
  drawn_surface s(96);
  s.paint(l);
  EXPECT_EQ(site.hashes, std::vector<std::uint32_t>{77u});
  EXPECT_EQ(site.modes, std::vector<int>{0});  // overlays keep their own colours
  EXPECT_EQ(s.pixel(0, 0), 0xFF008000u);       // the overlay's corner sits on the origin
  // The same target again keeps the rendered overlay.
  s.paint(l);
  EXPECT_EQ(site.hashes.size(), 1u);
}

TEST_F(RasterIcons, WithoutASecondNumberOnlyTheRasterIconDraws) {
  const auto key = objects.add(icon);
  rich_text_layout l = build_icons(u"[[[r:" + std::u16string(1, char16_t(u'0' + key)) + u": ]]]x");
  ASSERT_EQ(l.inline_objects.size(), 1u);
  drawn_surface s(96);
  s.paint(l);
  EXPECT_TRUE(site.hashes.empty());
}

TEST_F(RasterIcons, AnOverlayWithoutAUsableIconStillDraws) {
  // Key 0 and an unknown key name no icon; the overlay is drawn alone.
  for (std::u16string_view text : {u"[[[r:0::5: ]]]x", u"[[[r:9::5: ]]]x"}) {
    // Both rounds share the site, so the request of the first has to be removed before the second
    // is checked.
    site.hashes.clear();
    rich_text_layout l = build_icons(text);
    ASSERT_EQ(l.inline_objects.size(), 1u) << std::string(text.begin(), text.end());
    drawn_surface s(96);
    s.paint(l);
    EXPECT_EQ(site.hashes, std::vector<std::uint32_t>{5u});
  }
  // With neither an icon nor an overlay no object is made.
  EXPECT_TRUE(build_icons(u"[[[r:0: ]]]x").inline_objects.empty());
}

TEST_F(RasterIcons, IconBitmapsAreTheLineHeightInDevicePixels) {
  // At 150 % a line of h DIPs gives floor(1.5 h)-pixel bitmaps (a 16-DIP line: 24 pixels).
  rich_text_layout l = build_icons(u"[[[v:3: ]]]x");
  DWRITE_LINE_METRICS line{};
  UINT32 count = 0;
  l.layout->GetLineMetrics(&line, 1, &count);
  drawn_surface s(144);
  s.paint(l);
  ASSERT_EQ(site.sizes.size(), 1u);
  // The 1.5 is 144 / 96, and the fraction is dropped: a height of 13.9 gives 20.85 and so 20
  // pixels.
  EXPECT_EQ(site.sizes[0], std::uint32_t(std::floor(line.height * 1.5f)));
}

TEST_F(RasterIcons, ThemedIconsFollowTheTargetFlagAndNamesDrawLikeTheirHash) {
  // V gets a name and v the hash of that name as a number, so both requests carry the same hash
  // and differ only in the mode.
  rich_text_layout l = build_icons(u"[[[V#[a]# ]]][[[v:3826002220: ]]]");  // 0xE40C292C is "a"
  drawn_surface s(96);
  s.paint(l, 0);
  s.paint(l, 0);  // same target, same flag: nothing rendered again
  EXPECT_EQ(site.hashes, (std::vector<std::uint32_t>{0xE40C292Cu, 0xE40C292Cu}));
  EXPECT_EQ(site.modes, (std::vector<int>{1, 0}));
  // The other flag handed over with a new target renders the themed icon in the other mode.
  drawn_surface other(96);
  other.paint(l, 1);
  // A new target needs its own bitmaps, so both icons are rendered again: V goes from 1 to 3 with
  // the flag, v stays at 0.
  EXPECT_EQ(site.modes, (std::vector<int>{1, 0, 3, 0}));
}

}  // namespace
