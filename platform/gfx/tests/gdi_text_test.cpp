#include <cairo-svg.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/gdi/c_holders.hpp"
#include "platform/gdi/font_config.hpp"
#include "platform/gdi/text.hpp"
#include "platform/gfx/tests/pixels.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/windows.hpp"

using namespace tess::gfx::test;

namespace {
// A memory DC over a white 200 x 60 DIB section.
struct memory_dc {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = nullptr;
  memory_dc() {
    BITMAPINFO info{};
    info.bmiHeader.biWidth = 200;
    info.bmiHeader.biHeight = -60;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    SelectObject(dc, bitmap);
    RECT all{0, 0, 200, 60};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &all, white);
    DeleteObject(white);
  }
  ~memory_dc() {
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  pixel at(int x, int y) const { return read_pixel(bitmap->surface, x, y); }
  int dark_in(RECT r) const {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) n += at(x, y).dark();
    }
    return n;
  }
};

HFONT font(LONG height, LONG weight = FW_NORMAL, const char16_t* face = u"MS Shell Dlg") {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  std::u16string_view f(face);
  std::copy(f.begin(), f.end(), lf.lfFaceName);
  return CreateFontIndirectW(&lf);
}

SIZE extent(HDC dc, std::u16string_view text) {
  SIZE s{};
  EXPECT_TRUE(GetTextExtentPoint32W(dc, text.data(), int(text.size()), &s));
  return s;
}
}  // namespace

TEST(GdiText, ExtentsAndMetricsFollowTheSelectedFont) {
  memory_dc m;
  HFONT normal = font(-12), bold = font(-12, FW_BOLD), big = font(-24);
  SelectObject(m.dc, normal);
  const SIZE a = extent(m.dc, u"Settings");
  EXPECT_GT(a.cx, 30);
  EXPECT_EQ(extent(m.dc, u"").cx, 0);
  EXPECT_EQ(extent(m.dc, u"").cy, a.cy);
  TEXTMETRICW tm;
  ASSERT_TRUE(GetTextMetricsW(m.dc, &tm));
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  EXPECT_EQ(tm.tmHeight, a.cy);
  EXPECT_GT(tm.tmInternalLeading, 0);  // the cell is taller than the 12-pixel em
  EXPECT_GT(tm.tmAveCharWidth, 3);
  EXPECT_EQ(SelectObject(m.dc, bold), static_cast<HGDIOBJ>(normal));
  EXPECT_GT(extent(m.dc, u"Settings").cx, a.cx);
  SelectObject(m.dc, big);
  EXPECT_NEAR(extent(m.dc, u"Settings").cx, 2 * a.cx, 2);

  // A positive height is the cell height.
  HFONT cell = font(20);
  SelectObject(m.dc, cell);
  GetTextMetricsW(m.dc, &tm);
  EXPECT_NEAR(tm.tmHeight, 20, 1);
  for (HFONT f : {normal, bold, big, cell}) EXPECT_TRUE(DeleteObject(f));
  EXPECT_FALSE(DeleteObject(normal));
}

TEST(GdiText, DrawTextMeasuresWrapsAndHonoursPrefixes) {
  memory_dc m;
  HFONT f = font(-12);
  SelectObject(m.dc, f);
  const SIZE one_line = extent(m.dc, u"alpha beta gamma delta");
  RECT r{0, 0, one_line.cx / 2, 0};
  const int h = DrawTextW(m.dc, u"alpha beta gamma delta", -1, &r, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_GE(h, 2 * one_line.cy);
  EXPECT_EQ(r.bottom, h);
  EXPECT_LE(r.right, one_line.cx / 2);
  RECT single{0, 0, 10, 0};
  DrawTextW(m.dc, u"alpha beta", -1, &single, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(single.right, extent(m.dc, u"alpha beta").cx);
  // "&File" shows "File"; "&&" shows one ampersand; DT_NOPREFIX shows all.
  RECT p{0, 0, 500, 0}, q{0, 0, 500, 0}, n{0, 0, 500, 0};
  DrawTextW(m.dc, u"&File", -1, &p, DT_CALCRECT | DT_SINGLELINE);
  DrawTextW(m.dc, u"File", -1, &q, DT_CALCRECT | DT_SINGLELINE);
  DrawTextW(m.dc, u"&File", -1, &n, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_EQ(p.right, q.right);
  EXPECT_GT(n.right, q.right);
  DeleteObject(f);
}

TEST(GdiText, DrawTextWithEllipsisStaysInsideItsRectangle) {
  memory_dc m;
  HFONT f = font(-12);
  SelectObject(m.dc, f);
  SetBkMode(m.dc, TRANSPARENT);
  SetTextColor(m.dc, RGB(0, 0, 0));
  RECT r{10, 10, 80, 30};
  EXPECT_GT(DrawTextW(m.dc, u"A long text that does not fit at all", -1, &r,
                      DT_SINGLELINE | DT_END_ELLIPSIS | DT_VCENTER),
            0);
  EXPECT_GT(m.dark_in(r), 20);
  EXPECT_EQ(m.dark_in({80, 0, 200, 60}), 0);
  EXPECT_EQ(m.dark_in({0, 0, 10, 60}), 0);
  DeleteObject(f);
}

TEST(GdiText, ExtTextOutFillsOpaqueAndDrawsTheText) {
  memory_dc m;
  SetBkColor(m.dc, RGB(0, 0, 255));
  SetTextColor(m.dc, RGB(0, 0, 0));
  RECT area{0, 0, 100, 20};
  ExtTextOutW(m.dc, 2, 2, ETO_OPAQUE, &area, u"Hi", 2, nullptr);
  EXPECT_EQ(m.at(90, 10), pixel(0, 0, 255, 255));
  EXPECT_GT(m.dark_in({0, 0, 30, 20}), 5);
  SetBkMode(m.dc, TRANSPARENT);
  EXPECT_TRUE(ExtTextOutW(m.dc, 2, 30, 0, nullptr, u"Hi", 2, nullptr));
  EXPECT_GT(m.dark_in({0, 28, 40, 50}), 5);
  const INT wide[] = {30, 30};
  EXPECT_TRUE(ExtTextOutW(m.dc, 100, 30, 0, nullptr, u"Hi", 2, wide));
  EXPECT_GT(m.dark_in({130, 28, 160, 50}), 0);  // "i" placed 30 pixels after "H"
}

// Advances given for every unit place each character (a wide one, a pair of surrogates) at its
// own: as if each were drawn alone there.
TEST(GdiText, ExtTextOutPlacesEachCharacterAtItsAdvance) {
  memory_dc alone, spaced;
  for (HDC dc : {alone.dc, spaced.dc}) {
    SelectObject(dc, font(-13, FW_NORMAL, u"DejaVu Sans Mono"));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
  }
  const std::u16string_view text = u"Mixed 0123 text";
  const std::vector<INT> advances(text.size(), 9);
  for (size_t i = 0; i < text.size(); ++i)
    ExtTextOutW(alone.dc, 2 + 9 * int(i), 2, 0, nullptr, &text[i], 1, nullptr);
  ExtTextOutW(spaced.dc, 2, 2, 0, nullptr, text.data(), UINT(text.size()), advances.data());
  int differing = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 200; ++x) differing += !(alone.at(x, y) == spaced.at(x, y));
  EXPECT_EQ(differing, 0);
  // "x", a wide character, a character beyond the BMP and "y" at 10, 30, 50 and 70.
  const std::u16string_view mixed = u"x\u4E2D\U0001D400y";
  const INT mixed_advances[] = {20, 20, 0, 20, 20};
  ExtTextOutW(spaced.dc, 10, 30, 0, nullptr, mixed.data(), UINT(mixed.size()), mixed_advances);
  EXPECT_GT(spaced.dark_in({10, 28, 30, 50}), 0);
  EXPECT_GT(spaced.dark_in({30, 28, 50, 50}), 0);
  EXPECT_GT(spaced.dark_in({50, 28, 70, 50}), 0);
  EXPECT_GT(spaced.dark_in({70, 28, 90, 50}), 0);
  EXPECT_EQ(spaced.dark_in({90, 28, 200, 50}), 0);
}

// Characters the pinned fonts lack come from the machine's fonts (a CJK font is one of the build's
// packages); those the pinned fonts have stay theirs, the other pinned family before any other.
TEST(GdiText, MissingCharactersFallBackToTheMachinesFontsAfterThePinnedOnes) {
  using namespace tess::gdi;
  struct fallback_case {
    const char* family;
    const char* text;
    const char* drawn_by;  // null: a font that is not pinned
  };
  const fallback_case cases[] = {
      {ui_mono_family, "\u6E29\u5EA6 \u4E2D\u6587", nullptr},
      {ui_family, "\u6E29\u5EA6", nullptr},
      {ui_mono_family, "Abc", ui_mono_family},
      {ui_mono_family, "\u035F", ui_family},  // a mark only the proportional face has
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const g_object_holder<PangoContext> context(create_context());
    const g_object_holder<PangoLayout> layout(pango_layout_new(context.get()));
    const font_description_holder description(pango_font_description_from_string(c.family));
    pango_font_description_set_absolute_size(description.get(), 16 * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), description.get());
    pango_layout_set_text(layout.get(), c.text, -1);
    EXPECT_EQ(pango_layout_get_unknown_glyphs_count(layout.get()), 0);
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout.get(), 0);
    for (GSList* r = line->runs; r; r = r->next) {
      auto* run = static_cast<PangoGlyphItem*>(r->data);
      if (run->item->length == 1 && c.text[run->item->offset] == ' ') continue;
      const font_description_holder font(pango_font_describe(run->item->analysis.font));
      const std::string drawn_by = pango_font_description_get_family(font.get());
      if (c.drawn_by)
        EXPECT_EQ(drawn_by, c.drawn_by);
      else
        EXPECT_TRUE(drawn_by != ui_family && drawn_by != ui_mono_family) << drawn_by;
    }
  }
}

// Every mark sits on its letter's cell: one the font places on the letter, one after a mark the
// letter composed with, one the font gives an advance of its own, and the overlays.
TEST(GdiText, ExtTextOutKeepsMarksOnTheirBaseCell) {
  for (const std::u16string_view text :
       {u"x\u0301", u"m\u0303", u"q\u0307", u"e\u0323\u0301", u"o\u0323\u0301", u"e\u0323\u0300", u"z\u0332",
        u"a\u0332", u"n\u0332", u"o\u0338", u"a\u0338", u"e\u0337"}) {
    SCOPED_TRACE(testing::Message() << char(text[0]) << " U+" << std::hex << int(text.back()));
    // The text drawn as the terminal draws a cell (its width from the last unit), and without its
    // last mark.
    const auto drawn = [](std::u16string_view units) {
      auto m = std::make_unique<memory_dc>();
      SelectObject(m->dc, font(-16, FW_NORMAL, u"DejaVu Sans Mono"));
      SetBkMode(m->dc, TRANSPARENT);
      SetTextColor(m->dc, RGB(0, 0, 0));
      std::vector<INT> advances(units.size(), 0);
      advances.back() = 10;
      ExtTextOutW(m->dc, 40, 10, 0, nullptr, units.data(), UINT(units.size()), advances.data());
      return m;
    };
    const auto with = drawn(text);
    const auto without = drawn(text.substr(0, text.size() - 1));
    EXPECT_EQ(with->dark_in({0, 0, 40, 60}), 0);
    EXPECT_GT(with->dark_in({40, 0, 50, 60}), without->dark_in({40, 0, 50, 60}));  // the mark
    EXPECT_EQ(with->dark_in({50, 0, 200, 60}), 0);
  }
}

// Runs are kept shaped for drawing again: a run that differs from one drawn before in its text,
// font, advances or colours is drawn exactly as on a thread that has drawn nothing yet.
TEST(GdiText, ExtTextOutDrawsEachRunAsItIsAfterAnotherWasDrawn) {
  struct run {
    std::u16string text;
    LOGFONTW font;
    std::vector<INT> advances;  // empty: none
    COLORREF text_color = RGB(0, 0, 0), background = RGB(255, 255, 255);
  };
  auto look = [](LONG height, LONG weight, bool italic = false, bool underline = false) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfItalic = italic;
    lf.lfUnderline = underline;
    const std::u16string_view face = u"DejaVu Sans Mono";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    return lf;
  };
  const LOGFONTW plain = look(-14, FW_NORMAL);
  const std::vector<INT> cells(6, 9), wider(6, 11);
  struct change {
    const char* what;
    run before, after;
  };
  const change changes[] = {
      {"text", {u"sensor", plain, cells}, {u"sensed", plain, cells}},
      {"weight", {u"sensor", plain, cells}, {u"sensor", look(-14, FW_BOLD), cells}},
      {"italic", {u"sensor", plain, cells}, {u"sensor", look(-14, FW_NORMAL, true), cells}},
      {"underline", {u"sensor", plain, {}}, {u"sensor", look(-14, FW_NORMAL, false, true), {}}},
      {"height", {u"sensor", plain, cells}, {u"sensor", look(-18, FW_NORMAL), cells}},
      {"advances", {u"sensor", plain, cells}, {u"sensor", plain, wider}},
      {"advances given", {u"sensor", plain, {}}, {u"sensor", plain, wider}},
      {"text colour", {u"sensor", plain, cells}, {u"sensor", plain, cells, RGB(200, 0, 0)}},
      {"background", {u"sensor", plain, cells}, {u"sensor", plain, cells, RGB(0, 0, 0), RGB(0, 0, 160)}},
      {"drawn again", {u"x\u0301y", plain, {0, 9, 9}}, {u"x\u0301y", plain, {0, 9, 9}}},
  };
  auto draw = [](const memory_dc& m, const run& r) {
    HFONT f = CreateFontIndirectW(&r.font);
    HGDIOBJ old = SelectObject(m.dc, f);
    SetTextColor(m.dc, r.text_color);
    SetBkColor(m.dc, r.background);
    SetBkMode(m.dc, OPAQUE);
    ExtTextOutW(m.dc, 3, 5, 0, nullptr, r.text.data(), UINT(r.text.size()),
                r.advances.empty() ? nullptr : r.advances.data());
    SelectObject(m.dc, old);
    DeleteObject(f);
  };
  auto differing = [](const memory_dc& a, const memory_dc& b) {
    int n = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 200; ++x) n += !(a.at(x, y) == b.at(x, y));
    return n;
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    memory_dc before, after, fresh;
    draw(before, c.before);
    draw(after, c.after);
    std::thread([&] { draw(fresh, c.after); }).join();
    EXPECT_EQ(differing(after, fresh), 0);
    if (std::string_view(c.what) != "drawn again") {
      EXPECT_GT(differing(before, fresh), 0);
    }
  }
}

// A grid run of characters that shape alone is drawn from each character's glyphs: exactly as the
// run laid out whole (which a tab at its end asks for) draws them, boxes for characters no font has
// included, in a context that is translated and scaled by whole numbers or by fractions, filled
// and clipped to a rectangle or not.
TEST(GdiText, ExtTextOutDrawsAGridRunFromItsCharactersAsFromTheWholeRun) {
  const std::u16string_view boxed = u"a\uE000b\U0010FFFDc";
  const std::u16string_view texts[] = {u"Mixed 0123 text",
                                       u"\u250C\u2500\u2510\u2502 \u00E0\u00E9\u00DF",
                                       u"x\u0301m\u0303q",
                                       u"a\U0001D400b",
                                       boxed,
                                       u"x\uFE0Fy\u00ADz",
                                       u"a\u4E2Db"};
  struct context {
    const char* what;
    double shift, scale;
    UINT options;  // with the rectangle the run fills
  };
  const context contexts[] = {{"plain", 0, 1, 0},
                              {"filled and clipped", 0, 1, ETO_OPAQUE | ETO_CLIPPED},
                              {"doubled, filled and clipped", 2, 2, ETO_OPAQUE | ETO_CLIPPED},
                              {"fractions", 0.25, 1.3, ETO_CLIPPED}};
  for (const LONG weight : {FW_NORMAL, FW_BOLD})
    for (const context& c : contexts)
      for (const std::u16string_view text : texts) {
        // Pango draws the boxes either way, those of a layout at twice the size a little apart.
        if (text == boxed && c.scale == 2) continue;
        SCOPED_TRACE(testing::Message() << weight << " " << c.what << " " << text.size());
        memory_dc cells, whole;
        std::vector<INT> advances;
        for (size_t i = 0; i < text.size(); ++i) {
          const char16_t next = i + 1 < text.size() ? text[i + 1] : 0;
          const bool joined = (next >= 0x300 && next < 0x370) || (next >= 0xFE00 && next <= 0xFE0F) ||
                              (text[i] >= 0xD800 && text[i] <= 0xDBFF);
          advances.push_back(joined ? 0 : 9);
        }
        const std::u16string tabbed = std::u16string(text) + u"\t";
        std::vector<INT> tabbed_advances = advances;
        tabbed_advances.push_back(9);
        const int right = 3 + 9 * int(std::count(advances.begin(), advances.end(), 9));
        const RECT run{3, 4, right, 21};
        for (HDC dc : {cells.dc, whole.dc}) {
          SelectObject(dc, font(-14, weight, u"DejaVu Sans Mono"));
          SetTextColor(dc, RGB(0, 0, 0));
          SetBkColor(dc, RGB(200, 220, 240));
          SetBkMode(dc, c.options & ETO_OPAQUE ? OPAQUE : TRANSPARENT);
          cairo_translate(dc->cr, c.shift, c.shift);
          cairo_scale(dc->cr, c.scale, c.scale);
        }
        ExtTextOutW(cells.dc, 3, 4, c.options, &run, text.data(), UINT(text.size()), advances.data());
        ExtTextOutW(whole.dc, 3, 4, c.options, &run, tabbed.data(), UINT(tabbed.size()),
                    tabbed_advances.data());
        int differing = 0, inked = 0;
        for (int y = 0; y < 60; ++y)
          for (int x = 0; x < 200; ++x) {
            differing += !(cells.at(x, y) == whole.at(x, y));
            inked += cells.at(x, y).dark();
          }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(inked, 10);
      }
}

// A grid run that fills its rectangle is put together from the pixels its cells had before in the
// same colours, which must be those its glyphs draw: in each colour, font and row height, where
// the DC's clip cuts the run, drawn again over other text, for one character in more widths than
// are kept, and for glyphs that reach into the cells beside them (box drawing, italics), which are
// drawn as text.
TEST(GdiText, ExtTextOutDrawsAFilledGridRunFromKeptCellsAsItsGlyphsDraw) {
  struct look {
    const char* what;
    std::u16string_view text;
    LONG weight = FW_NORMAL;
    bool italic = false;
    COLORREF text_color = RGB(0, 0, 0), background = RGB(255, 255, 255);
    int row_height = 17;
    std::vector<INT> advances = {};  // empty: 9 each
  };
  const look looks[] = {
      {"plain", u"12:04:05.120 INFO sensor-03"},
      {"colours", u"reading 00012345 status", FW_NORMAL, false, RGB(0x4E, 0xC9, 0xB0), RGB(0x1E, 0x1E, 0x1E)},
      {"bold", u"WARN Wm@#", FW_BOLD, false, RGB(0xDC, 0xDC, 0xAA), RGB(0x26, 0x4F, 0x78)},
      {"tall row", u"gjpqy|_", FW_NORMAL, false, RGB(0, 0, 160), RGB(255, 232, 163), 30},
      {"short row", u"gjpqy|_\u00C9", FW_NORMAL, false, RGB(0, 0, 0), RGB(200, 220, 240), 9},
      {"box drawing", u"\u250C\u2500\u2510 \u2502x\u2502 \u2588\u2591"},
      {"italic", u"fifty /// words", FW_NORMAL, true},
      {"one character in six widths",
       u"mmmmmm",
       FW_NORMAL,
       false,
       RGB(0, 0, 0),
       RGB(255, 255, 255),
       17,
       {9, 10, 11, 12, 13, 14}},
  };
  for (const look& l : looks) {
    SCOPED_TRACE(l.what);
    LOGFONTW lf{};
    lf.lfHeight = -14;
    lf.lfWeight = l.weight;
    lf.lfItalic = l.italic;
    const std::u16string_view face = u"DejaVu Sans Mono";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    const std::vector<INT> advances = l.advances.empty() ? std::vector<INT>(l.text.size(), 9) : l.advances;
    const std::u16string tabbed = std::u16string(l.text) + u"\t";
    std::vector<INT> tabbed_advances = advances;
    tabbed_advances.push_back(9);
    const RECT run{4, 7, 4 + std::accumulate(advances.begin(), advances.end(), 0), 7 + l.row_height};
    const std::unique_ptr<std::remove_pointer_t<HFONT>, decltype(&DeleteObject)> f(CreateFontIndirectW(&lf),
                                                                                   &DeleteObject);
    memory_dc kept, whole;
    for (memory_dc* m : {&kept, &whole}) {
      SelectObject(m->dc, f.get());
      // Other text under the run first: the run covers it all.
      SetTextColor(m->dc, RGB(255, 0, 0));
      ExtTextOutW(m->dc, 2, 6, 0, nullptr, u"############################", 28, nullptr);
      // The clip leaves out a band across the run and the run's last columns.
      cairo_rectangle(m->dc->cr, 0, 0, 200, 10);
      cairo_rectangle(m->dc->cr, 0, 13, run.right - 5, 47);
      cairo_clip(m->dc->cr);
      SetTextColor(m->dc, l.text_color);
      SetBkColor(m->dc, l.background);
    }
    // Drawn twice, the second time from the kept cells.
    for (int time = 0; time < 2; ++time)
      ExtTextOutW(kept.dc, run.left, run.top, ETO_OPAQUE | ETO_CLIPPED, &run, l.text.data(),
                  UINT(l.text.size()), advances.data());
    ExtTextOutW(whole.dc, run.left, run.top, ETO_OPAQUE | ETO_CLIPPED, &run, tabbed.data(),
                UINT(tabbed.size()), tabbed_advances.data());
    const pixel ink{GetRValue(l.text_color), GetGValue(l.text_color), GetBValue(l.text_color), 255};
    int differing = 0, inked = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 200; ++x) {
        differing += !(kept.at(x, y) == whole.at(x, y));
        inked += kept.at(x, y) == ink;
      }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(inked, 5);
  }
}

// Spaces draw no pixel, but a document keeps their glyphs for its text: each unit of a grid run
// drawn on a page is a glyph there.
TEST(GdiText, ExtTextOutKeepsTheGlyphsOfSpacesInADocument) {
  std::string svg;
  cairo_surface_t* page = cairo_svg_surface_create_for_stream(
      [](void* out, const unsigned char* data, unsigned length) {
        static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &svg, 200, 60);
  HDC dc = tess::create_surface_dc(page);
  SelectObject(dc, font(-14, FW_NORMAL, u"DejaVu Sans Mono"));
  SetBkMode(dc, TRANSPARENT);
  const std::u16string_view text = u"a b  c";
  const std::vector<INT> advances(text.size(), 9);
  ExtTextOutW(dc, 3, 4, 0, nullptr, text.data(), UINT(text.size()), advances.data());
  DeleteDC(dc);
  cairo_surface_finish(page);
  cairo_surface_destroy(page);
  size_t glyphs = 0;
  for (size_t at = svg.find("href=\"#glyph"); at != std::string::npos; at = svg.find("href=\"#glyph", at + 1))
    ++glyphs;
  EXPECT_EQ(glyphs, text.size());
}

TEST(GdiText, WindowDcTextLandsInTheChildsClientArea) {
  tess::headless::reset();
  WNDCLASSEXW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"TessGfxTextWindow";
  RegisterClassExW(&wc);
  HWND top = CreateWindowExW(0, u"TessGfxTextWindow", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 120, 60, nullptr,
                             nullptr, nullptr, nullptr);
  HWND child = CreateWindowExW(0, u"TessGfxTextWindow", nullptr, WS_CHILD | WS_VISIBLE, 40, 20, 60, 30, top,
                               nullptr, nullptr, nullptr);
  tess::headless::run_until_idle();
  HDC dc = GetDC(child);
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, RGB(0, 0, 0));
  RECT r{0, 0, 60, 30};
  DrawTextW(dc, u"MMMM", -1, &r, DT_SINGLELINE);
  ReleaseDC(child, dc);
  cairo_surface_t* shot = tess::headless::snapshot(top);
  EXPECT_TRUE(read_pixel(shot, 41, 21).dark());   // the child's top-left corner
  EXPECT_FALSE(read_pixel(shot, 39, 21).dark());  // left of the child
  EXPECT_FALSE(read_pixel(shot, 81, 41).dark());  // where a doubled offset would put it
  cairo_surface_destroy(shot);
  DestroyWindow(top);
  tess::headless::reset();
}
