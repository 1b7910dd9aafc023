// Pictures of a tooltip over a window with a progress bar and a marquee bar, and of the theme
// parts, light and dark, at 100 % and 150 %: their colours are probed at points inside each
// part, and the pictures are written into the build tree to look at.
#include <cairo.h>

#include <string>

#include "platform/comctl/progress.hpp"
#include "platform/comctl/tests/comctl_fixture.hpp"
#include "platform/comctl/tooltip.hpp"

namespace {

using comctl_test::color_at;
using comctl_test::Fixture;
namespace headless = tess::headless;

class Snapshot : public Fixture {};

struct variant {
  bool dark;
  UINT dpi;
};

TEST_F(Snapshot, TooltipAndProgressBarsLightAndDarkAt100And150Percent) {
  for (const variant v : {variant{false, 96}, variant{true, 96}, variant{false, 144}, variant{true, 144}}) {
    headless::driven_clock clock;
    headless::set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, v.dpi}});
    tess::set_system_appearance({v.dark, false, RGB(0, 120, 215)});
    // Fractions are cut off: px(7) at 144 dpi is 10.
    auto px = [&](int dips) { return dips * static_cast<int>(v.dpi) / 96; };
    // The owner's corner is at 20, 20 on the screen. The children below use owner coordinates, so
    // the screen probes further down add this 20 a second time.
    HWND owner = host({px(20), px(20), px(20 + 340), px(20 + 130)});
    HWND bar = CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE, px(20), px(20), px(300),
                               px(14), owner, nullptr, nullptr, nullptr);
    HWND marquee = CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE | PBS_MARQUEE, px(20),
                                   px(50), px(300), px(14), owner, nullptr, nullptr, nullptr);
    HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                               WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, nullptr, nullptr);
    // The tooltip is a top-level window of its own, so it is themed beside the owner and the two
    // bars.
    if (v.dark) {
      for (HWND h : {owner, bar, marquee, tip}) SetWindowTheme(h, u"DarkMode_Explorer", nullptr);
    }
    // The range is left at its default of 0 to 100, so 60 fills 180 of the bar's 300 units.
    SendMessageW(bar, PBM_SETPOS, 60, 0);
    SendMessageW(marquee, PBM_SETMARQUEE, TRUE, 30);
    // A maximum width turns on multi-line text: longer lines wrap and the line break in the tool's
    // text takes effect.
    SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, px(220));
    TTTOOLINFOW ti;
    // With TTF_SUBCLASS the tooltip watches the owner's mouse messages itself, so the test does
    // not have to relay them. TTF_IDISHWND is not set, so the tool is the rectangle below and uId
    // is just its number.
    ti.uFlags = TTF_SUBCLASS;
    ti.hwnd = owner;
    ti.uId = 1;
    ti.rect = {px(20), px(80), px(200), px(110)};
    ti.lpszText = const_cast<LPWSTR>(u"Saves the document under its current name.\nShortcut: Ctrl+S");
    ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
    headless::run_until_idle();
    // The point is in screen coordinates: 80, 110 less the owner's 20, 20 is 60, 90 in the owner,
    // inside the tool's rectangle of 20 to 200 by 80 to 110.
    headless::mouse_move({px(20 + 60), px(20 + 90)});
    headless::run_until_idle();
    // The 17 steps add up to 510 ms. A step is as long as the marquee's 30 ms interval, and
    // pending work is run after each so that timers and painting keep up.
    for (int i = 0; i < 17; ++i) {  // the tooltip's delay, and the marquee block into the bar
      clock.advance(30);
      headless::run_until_idle();
    }
    ASSERT_TRUE(IsWindowVisible(tip));
    RECT tip_rect;
    GetWindowRect(tip, &tip_rect);
    // The area covers at least the owner with a margin of 20 and grows when the tooltip reaches
    // further right or down, so the tooltip is not cut off in the picture.
    const RECT area{0, 0, std::max<LONG>(px(380), tip_rect.right + px(20)),
                    std::max<LONG>(px(170), tip_rect.bottom + px(20))};
    // The whole screen is composed because the tooltip is not a child of the owner and a picture
    // of the owner alone would lack it.
    cairo_surface_t* screen = headless::compose_screen(area);
    // Inside the bar's filled part, its empty part, and the tooltip's frame.
    EXPECT_EQ(color_at(screen, px(20 + 20 + 60), px(20 + 20 + 7)),
              v.dark ? RGB(102, 174, 231) : RGB(0, 120, 215));  // dark mode lightens the accent
    // The bar starts at 40 on the screen and its fill ends 180 further on, so the offset 280 is in
    // the empty part. The 7 is half the bar's height.
    EXPECT_EQ(color_at(screen, px(20 + 20 + 280), px(20 + 20 + 7)),
              v.dark ? RGB(58, 58, 58) : RGB(230, 230, 230));
    EXPECT_EQ(color_at(screen, tip_rect.right - px(3), tip_rect.bottom - px(3)),
              v.dark ? RGB(43, 43, 43) : RGB(249, 249, 249));
    const std::string path = std::string(TESS_TEST_OUTPUT_DIR) + "/comctl_" + (v.dark ? "dark" : "light") +
                             "_" + std::to_string(v.dpi * 100 / 96) + ".png";
    EXPECT_EQ(cairo_surface_write_to_png(screen, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(screen);
    // The tooltip goes before the window that owns it; the two bars are destroyed with the owner
    // as its children.
    for (HWND h : {tip, owner}) DestroyWindow(h);
  }
}

TEST_F(Snapshot, ThemePartsLightAndDarkAt100And150Percent) {
  // A part's colour at a point inside it (x, y in 1/4 of the part's width and height), light and
  // dark; parts without a probe (0, 0) are only drawn.
  struct part {
    const char16_t* cls;
    // Width and height are for 100 % and pass through px when drawn.
    int part, state, w, h;
    // These defaults let an entry end after its height when it has no probe.
    int probe_x = 0, probe_y = 0;
    COLORREF light = 0, dark = 0;
  };
  // A probe of 2, 2 is the middle of the part. The hot arrow button is probed at 1, 1 instead, a
  // quarter in from its corner and away from the middle.
  const part parts[] = {
      {u"BUTTON", BP_PUSHBUTTON, PBS_NORMAL, 60, 22, 2, 2, RGB(253, 253, 253), RGB(55, 55, 55)},
      {u"BUTTON", BP_PUSHBUTTON, PBS_HOT, 60, 22, 2, 2, RGB(229, 241, 251), RGB(69, 69, 69)},
      {u"BUTTON", BP_PUSHBUTTON, PBS_DEFAULTED, 60, 22, 2, 2, RGB(253, 253, 253), RGB(55, 55, 55)},
      {u"BUTTON", BP_CHECKBOX, CBS_UNCHECKEDNORMAL, 13, 13, 2, 2, RGB(255, 255, 255), RGB(39, 39, 39)},
      {u"BUTTON", BP_CHECKBOX, CBS_CHECKEDNORMAL, 13, 13},
      {u"BUTTON", BP_CHECKBOX, CBS_MIXEDNORMAL, 13, 13},
      {u"BUTTON", BP_CHECKBOX, CBS_CHECKEDDISABLED, 13, 13},
      {u"BUTTON", BP_RADIOBUTTON, RBS_UNCHECKEDNORMAL, 13, 13, 2, 2, RGB(255, 255, 255), RGB(39, 39, 39)},
      {u"BUTTON", BP_RADIOBUTTON, RBS_CHECKEDNORMAL, 13, 13},
      {u"EDIT", EP_EDITTEXT, ETS_FOCUSED, 60, 22, 2, 2, RGB(255, 255, 255), RGB(25, 25, 25)},
      {u"Header", HP_HEADERITEM, HIS_NORMAL, 60, 22, 2, 2, RGB(255, 255, 255), RGB(32, 32, 32)},
      {u"ScrollBar", SBP_ARROWBTN, ABS_DOWNNORMAL, 17, 17},
      {u"ScrollBar", SBP_ARROWBTN, ABS_RIGHTHOT, 17, 17, 1, 1, RGB(218, 218, 218), RGB(55, 55, 55)},
      {u"ScrollBar", SBP_THUMBBTNVERT, SCRBS_NORMAL, 17, 40, 2, 2, RGB(205, 205, 205), RGB(77, 77, 77)},
      {u"ScrollBar", SBP_SIZEBOX, 0, 17, 17},
  };
  // The system stays light for all four variants; the dark colours come from the owner's theme
  // name alone.
  tess::set_system_appearance({false, false, RGB(0, 120, 215)});
  for (const variant v : {variant{false, 96}, variant{true, 96}, variant{false, 144}, variant{true, 144}}) {
    headless::set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, v.dpi}});
    auto px = [&](int dips) { return dips * static_cast<int>(v.dpi) / 96; };
    HWND owner = host({0, 0, px(600), px(60)});
    if (v.dark) SetWindowTheme(owner, u"DarkMode_Explorer", nullptr);
    InvalidateRect(owner, nullptr, TRUE);
    // The owner's pending erase and paint are done before the parts are drawn straight into its
    // DC; painting later would cover them.
    headless::run_until_idle();
    HDC dc = GetDC(owner);
    int x = px(8);
    for (const part& p : parts) {
      // The theme is opened for the owner, which is how its dark theme name reaches the part's
      // colours.
      HTHEME theme = OpenThemeData(owner, p.cls);
      const RECT r{x, px(8), x + px(p.w), px(8 + p.h)};
      EXPECT_EQ(DrawThemeBackground(theme, dc, p.part, p.state, &r, nullptr), S_OK);
      CloseThemeData(theme);
      x = r.right + px(8);
    }
    ReleaseDC(owner, dc);
    cairo_surface_t* drawn = headless::snapshot(owner);
    // The second pass must step exactly like the drawing pass, a part's width plus a gap of 8, or
    // the probes would land on the wrong part.
    x = px(8);
    for (const part& p : parts) {
      if (p.probe_x != 0) {
        // Scaling comes before the quarter is taken: a check box of 13 is 19 pixels wide at 144
        // dpi, and the probe sits 19 * 2 / 4 = 9 pixels in.
        EXPECT_EQ(color_at(drawn, x + px(p.w) * p.probe_x / 4, px(8) + px(p.h) * p.probe_y / 4),
                  v.dark ? p.dark : p.light)
            << "part " << p.part << " state " << p.state << (v.dark ? " dark " : " light ") << v.dpi;
      }
      x += px(p.w) + px(8);
    }
    cairo_surface_destroy(drawn);
    const std::string path = std::string(TESS_TEST_OUTPUT_DIR) + "/theme_parts_" +
                             (v.dark ? "dark" : "light") + "_" + std::to_string(v.dpi * 100 / 96) + ".png";
    EXPECT_TRUE(headless::save_png(owner, path));
    DestroyWindow(owner);
  }
}

}  // namespace
