// The main window on the headless backend: the hidden window shown by its deferred call, the
// stored placement, the loop's pre-translation, the coalesced settings change, DPI changes,
// the menu-bar keys, the seed settings file and closing.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "platform/shell/shell_execute.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/hooks.hpp"
#include "platform/window/input.hpp"
#include "platform/window/message_box.hpp"
#include "platform/window/session.hpp"
#include "platform/window/timers.hpp"
#include "platform/window/windows.hpp"
#include "vintrop/settings_files/main_window_services.hpp"
#include "vintrop/settings_ui/settings_page.hpp"
#include "vintrop/shell/tests/shell_fixture.hpp"
#include "vintrop/sites/general/site.hpp"
#include "vintrop/sites/settings/settings_site_impl.hpp"
#include "vintrop/update/update_owner.hpp"
#include "vorn/core/base/window_messages.hpp"
#include "vorn/core/net/builtin_http_client.hpp"
#include "vorn/core/net/http_client_service.hpp"
#include "vorn/core/settings/foundation_components.hpp"
#include "vorn/core/settings/general_props.hpp"
#include "vorn/docframe/site_impl.hpp"
#include "vorn/ui/dialogs/balloon.hpp"
#include "vorn/ui/dialogs/help_topics.hpp"
#include "vorn/ui/host/color_table.hpp"
#include "vorn/ui/menu/menu_colors.hpp"
#include "vorn/ui/menu/menu_loop.hpp"
#include "vorn/ui/menu/menu_window.hpp"
#include "vorn/ui/theme/dark_mode.hpp"

namespace shell_test {
namespace {

using vorn::settings::window_placement_record;

// Averages the red, green and blue bytes and ignores the top byte, so the result runs from 0 to
// 255. For 0x208040 it gives (32 + 128 + 64) / 3 = 74, which the callers' limit of 128 counts as
// dark.
int lightness_of(std::uint32_t p) { return int((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3; }

struct MainWindowTest : shell_fixture {
  // The normal position in the saved settings file (empty when there is none).
  RECT saved_normal_position() {
    // A file that does not load and a file without a stored position both give the zero rectangle,
    // so a comparison with a real rectangle fails in either case.
    vorn::settings::root_component saved;
    vorn::settings::add_foundation_components(saved);
    if (vorn::settings::load_settings_file(folder / "portable.qvxset", saved) != S_OK ||
        !saved.main_window.position)
      return {};
    return saved.main_window.position->rcNormalPosition;
  }
  // Registers a handler that adds one per call and returns the index of its counter in `counters`.
  // The handler and the vector share ownership of the number, so it stays valid whichever of them
  // goes first. Calls made before this registration are not counted, so the place of the call in a
  // test decides what is measured.
  int count(std::uint32_t service) {
    auto n = std::make_shared<int>(0);
    services.register_service(
        service,
        [n](void*, void*) {
          ++*n;
          return true;
        },
        false);
    counters.push_back(n);
    return int(counters.size() - 1);
  }
  std::vector<std::shared_ptr<int>> counters;

  // Stores settings the way a previous run left them.
  void store_placement(window_placement_record placement) {
    // Must run before open(). The position sits in the live record only while the file is written
    // and is then reset, so a window that comes up at the stored place must have read it from the
    // file.
    store.root().main_window.position = placement;
    ASSERT_EQ(vorn::settings::save_settings_file(folder / "portable.qvxset", store.root()), S_OK);
    store.root().main_window.position.reset();
  }
  RECT window_rect() {
    RECT r{};
    GetWindowRect(window->hwnd(), &r);
    return r;
  }
};

TEST_F(MainWindowTest, CreatedHiddenAndShownByTheDeferredCall) {
  open();
  EXPECT_FALSE(IsWindowVisible(window->hwnd()));
  pump();
  EXPECT_TRUE(IsWindowVisible(window->hwnd()));
  EXPECT_FALSE(IsZoomed(window->hwnd()));
  SetWindowPos(window->hwnd(), nullptr, 40, 30, 900, 600, SWP_NOZORDER);
  pump();
  EXPECT_TRUE(tess::headless::save_png(window->hwnd(), TESS_TEST_OUTPUT_DIR "/main_window.png"));
  // Without a catalog the bar reads English ("&File"), not command names ("MenuFile"), and the
  // window shows the product's name and icon.
  auto bar = window->menu_bar()->as_toolbar();
  // An assertion rather than an expectation, because the next line reads button 0 and would have
  // nothing to read on an empty bar.
  ASSERT_GT(bar->button_count(), 3u);
  EXPECT_EQ(bar->at(0)->label(), u"&File");
  // A command name such as "MenuFile" contains "Menu", so one label left untranslated fails here
  // with its index.
  for (std::size_t i = 0; i < bar->button_count(); ++i)
    EXPECT_EQ(bar->at(i)->label().find(u"Menu"), std::u16string_view::npos) << i;
  char16_t title[64] = {};
  GetWindowTextW(window->hwnd(), title, 64);
  EXPECT_EQ(std::u16string_view(title), u"Tessaline");
  EXPECT_NE(SendMessageW(window->hwnd(), WM_GETICON, ICON_BIG, 0), 0);
}

TEST_F(MainWindowTest, StoredPlacementIsRestoredAndNeverHidesTheWindow) {
  struct row {
    UINT show;
    RECT stored;
    bool maximised;
    // Compared with the normal position, which for the maximised row is where the window would go
    // back to, not where it is.
    RECT expected;  // the normal rectangle after the show
  };
  // The fifth row lies off the screen: its 800 by 600 size is kept and it moves to the lower right
  // corner, 1920 - 800 = 1120 and 1040 - 600 = 440. The sixth is 2700 wide, more than the screen,
  // so it is cut to 0..1920 while its vertical range 100..700 stays. The minimised and hidden rows
  // must come up as a normal visible window.
  const row rows[] = {
      {SW_SHOWNORMAL, {100, 80, 900, 680}, false, {100, 80, 900, 680}},
      {SW_SHOWMINIMIZED, {100, 80, 900, 680}, false, {100, 80, 900, 680}},
      {SW_HIDE, {100, 80, 900, 680}, false, {100, 80, 900, 680}},
      {SW_SHOWMAXIMIZED, {100, 80, 900, 680}, true, {100, 80, 900, 680}},
      {SW_SHOWNORMAL, {5000, 4000, 5800, 4600}, false, {1120, 440, 1920, 1040}},
      {SW_SHOWNORMAL, {-300, 100, 2400, 700}, false, {0, 100, 1920, 700}},
  };
  for (const auto& r : rows) {
    // Each row needs a window that starts from its own file. The first row uses the set-up the
    // test framework has already run; later rows tear the fixture down and build it again.
    if (window) TearDown(), SetUp();
    store_placement({44, 0, r.show, {}, {}, r.stored});
    open();
    pump();
    HWND hwnd = window->hwnd();
    EXPECT_TRUE(IsWindowVisible(hwnd)) << r.show;
    EXPECT_FALSE(IsIconic(hwnd)) << r.show;
    // IsZoomed returns an integer, so it is turned into bool before the comparison: another
    // nonzero value would not equal true.
    EXPECT_EQ(bool(IsZoomed(hwnd)), r.maximised) << r.show;
    WINDOWPLACEMENT placement{};
    // GetWindowPlacement needs the structure's size filled in before the call.
    placement.length = sizeof placement;
    ASSERT_TRUE(GetWindowPlacement(hwnd, &placement));
    // The normal position is read instead of the window's rectangle, since the latter would be the
    // full work area in the maximised row.
    const RECT& got = placement.rcNormalPosition;
    // The coordinates are compared as vectors so that a failure prints the four numbers.
    EXPECT_EQ(std::vector<LONG>({got.left, got.top, got.right, got.bottom}),
              std::vector<LONG>({r.expected.left, r.expected.top, r.expected.right, r.expected.bottom}))
        << r.show << " " << r.stored.left;
  }
}

TEST_F(MainWindowTest, AnEmptyStoredRectangleOpensWithTheDefaultShow) {
  // Left equals right and top equals bottom, so the stored size is zero. The checks below ask just
  // for a visible window with a positive size, because the default size is not part of the rule
  // tested.
  store_placement({44, 0, SW_SHOWNORMAL, {}, {}, {300, 300, 300, 300}});
  open();
  pump();
  EXPECT_TRUE(IsWindowVisible(window->hwnd()));
  RECT r = window_rect();
  EXPECT_GT(r.right - r.left, 0);
  EXPECT_GT(r.bottom - r.top, 0);
}

TEST_F(MainWindowTest, SeedSettingsFileIsAppliedOnlyWhenItLoads) {
  vorn::settings::root_component seed;
  seed.themingMode = 2;
  vorn::settings::add_foundation_components(seed);
  vorn::nsm::details::record_of<vorn::settings::general_props>(*seed.find_item("Props settings/root/General"))
      .documentsToRemember = 3;
  ASSERT_EQ(vorn::settings::save_settings_file(folder / "init.qvxset", seed), S_OK);
  open();
  // Read straight after open() without pumping: the seed is applied while the window is being
  // made, not by a deferred call.
  EXPECT_EQ(store.root().themingMode, 2);
  // The live general record took the seeded value and is still the one the process reads.
  auto& live = vorn::nsm::details::record_of<vorn::settings::general_props>(
      *store.root().find_item("Props settings/root/General"));
  // Compares addresses. The process reads its general settings through this pointer, so a load
  // that put a new record in the store would leave the pointer on the old one; the seed has to be
  // written into the existing record.
  EXPECT_EQ(&live, vorn::settings::general_settings);
  EXPECT_EQ(live.documentsToRemember, 3);
  TearDown();
  SetUp();
  // The theming mode stands before the cut, so a load that kept what it had read so far would
  // leave 2 in the store; the expected 0 shows that a seed which fails is dropped as a whole. The
  // temporary stream closes at the end of the statement, so the text is on disk before open().
  std::ofstream(folder / "init.qvxset") << "{\"themingMode\": 2, \"version\": ";  // cut short
  open();
  pump();
  EXPECT_EQ(store.root().themingMode, 0);
  EXPECT_TRUE(IsWindowVisible(window->hwnd()));
}

// The close copies the General page's theming mode into the settings: a seeded one is kept, and
// so is a General page's own when the file names none of the window's.
TEST_F(MainWindowTest, TheSeededThemingModeIsSavedAtClose) {
  // Sets the mode in the General page's record alone and leaves the window's own at its default,
  // the reverse of the text case, which names just the window's.
  auto general_seed = [](std::int32_t mode) {
    vorn::settings::root_component seed;
    vorn::settings::add_foundation_components(seed);
    vorn::nsm::details::record_of<vorn::settings::general_props>(
        *seed.find_item("Props settings/root/General"))
        .themingMode = mode;
    return seed;
  };
  // The first case seeds 2 for the window and expects 2 in the saved file; the second seeds 1 on
  // the General page and expects 1. If the close copied one over the other without regard to which
  // was seeded, one of the two cases would save the wrong mode.
  const struct {
    const char* name;
    std::string text;  // else the seed record below
    vorn::settings::root_component seed;
    std::int32_t saved;
  } cases[] = {
      {"the window's alone", R"({"themingMode":2})", {}, 2},
      {"the General page's alone", "", general_seed(1), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (window) TearDown(), SetUp();
    // An empty text selects the record in `seed`; otherwise the text is written as it stands, so
    // that the file really lacks the General page's settings.
    if (c.text.empty()) {
      ASSERT_EQ(vorn::settings::save_settings_file(folder / "init.qvxset", c.seed), S_OK);
    } else {
      std::ofstream(folder / "init.qvxset") << c.text;
    }
    open();
    pump();
    SendMessageW(window->hwnd(), WM_CLOSE, 0, 0);
    // The saved file is read next, so the close must have finished by now; a window still open
    // stops the test here.
    ASSERT_EQ(window->hwnd(), nullptr);
    vorn::settings::root_component saved;
    ASSERT_EQ(vorn::settings::load_settings_file(folder / "portable.qvxset", saved), S_OK);
    EXPECT_EQ(saved.themingMode, c.saved);
  }
}

TEST_F(MainWindowTest, ASettingsFileWithABadValueKeepsTheRestAndIsReportedOnceShown) {
  // The theming mode comes last in the text, so finding 2 in the store shows that the load went on
  // after the value it could not take.
  std::ofstream(folder / "portable.qvxset") << R"({"version":1,"lastCfuCheck":true,"themingMode":2})";
  open();
  std::vector<vorn::settings::load_failure> reported;
  // Set after open() and before the first pump. The failure is found while opening but told later,
  // so this hook is still in time to receive it.
  window->report_settings_load_failure = [&](const vorn::settings::load_failure& f) {
    reported.push_back(f);
  };
  EXPECT_EQ(store.root().themingMode, 2);
  pump();
  // The second pump gives a repeated report the chance to arrive; the list must still hold one.
  pump();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].file, folder / "portable.qvxset");
  EXPECT_FALSE(reported[0].message.empty());
  EXPECT_TRUE(IsWindowVisible(window->hwnd()));
}

// One colour table drives the shell's drawn controls: with the dark theming mode the bars, the
// docking area and the menus are dark, and a committed change to light repaints them light.
TEST_F(MainWindowTest, TheThemingModeReachesBarsDockingAreaAndMenus) {
  // The lightness of a window's centre pixel (or of a point near its right end).
  auto lightness = [](HWND w, bool right_end) {
    // Pending drawing has to be flushed before the surface's bytes are read, and the pixel copied
    // out before the surface is destroyed. Rows are found by the stride, which may be larger than
    // four bytes times the width.
    cairo_surface_t* s = tess::headless::snapshot(w);
    cairo_surface_flush(s);
    // Eight pixels from the right edge lies past the menu buttons, so the sample is the bar's
    // background and not a label.
    const int x = right_end ? cairo_image_surface_get_width(s) - 8 : cairo_image_surface_get_width(s) / 2;
    const int y = cairo_image_surface_get_height(s) / 2;
    const std::uint32_t p = *reinterpret_cast<const std::uint32_t*>(
        cairo_image_surface_get_data(s) + cairo_image_surface_get_stride(s) * y + 4 * x);
    cairo_surface_destroy(s);
    return int((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3;
  };
  store.root().themingMode = 2;
  open();
  pump();
  SetWindowPos(window->hwnd(), nullptr, 40, 30, 900, 600, SWP_NOZORDER);
  pump();
  HWND rebar = GetParent(window->menu_bar()->as_toolbar()->window());
  HWND docking = nullptr;
  // Takes the last visible child that is not the rebar. Another visible child placed after the
  // docking area would be picked instead, so a new child window of the frame needs a look here.
  for (HWND c = GetWindow(window->hwnd(), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (c != rebar && IsWindowVisible(c)) docking = c;
  ASSERT_NE(docking, nullptr);
  // Below 80 counts as dark and above 180 as light. A value between the two satisfies neither half
  // of the test, so a half-applied theme is not mistaken for a finished one.
  EXPECT_LT(lightness(rebar, true), 80);
  EXPECT_LT(lightness(docking, false), 80);
  EXPECT_TRUE(vorn::menu::current_menu_colors().dark);
  EXPECT_TRUE(tess::headless::save_png(window->hwnd(), TESS_TEST_OUTPUT_DIR "/main_window_dark.png"));

  store.root().themingMode = 1;
  // Writing the mode to the store repaints nothing by itself. The message starts the delay, moving
  // the test clock by the full delay makes the refresh due, and the pump runs it.
  SendMessageW(window->hwnd(), WM_SETTINGCHANGE, 0, 0);
  clock.advance(vintrop::shell::settings_change_delay_ms);
  pump();
  EXPECT_GT(lightness(rebar, true), 180);
  EXPECT_GT(lightness(docking, false), 180);
  EXPECT_FALSE(vorn::menu::current_menu_colors().dark);
}

// Each drawn control of the shell paints from the window's colour table, light or dark: its
// pixel is the entry's effective colour, and a custom colour given to that entry shows after the
// refresh a committed change runs.
struct ColourSourceCase {
  const char* element;
  // 1 is light and 2 is dark.
  int theming_mode;
  // Returns a reference into the table, so the test can read the entry's effective colour and also
  // write a custom one to the same entry.
  vorn::theme::details::color_entry& (*entry)(vorn::theme::details::color_table&);
};

// Found by the test framework through the parameter's namespace; without it a failing case would
// be printed as raw bytes.
void PrintTo(const ColourSourceCase& c, std::ostream* os) {
  *os << c.element << (c.theming_mode == 2 ? ", dark" : ", light");
}

struct ControlColourSourceTest : MainWindowTest, ::testing::WithParamInterface<ColourSourceCase> {
  // The pixel of the element: the rebar past its bands, the menu bar's toolbar, the docking
  // area's middle, the most frequent colour of a balloon shown through the site.
  std::uint32_t pixel(const std::string& element) {
    // A balloon is a window of its own and not a child of the main window, so it is found and
    // sampled separately.
    if (element == "balloon") return balloon_fill();
    HWND bar = window->menu_bar()->as_toolbar()->window();
    HWND rebar = GetParent(bar);
    HWND target = element == "menu bar" ? bar : rebar;
    if (element == "docking area")
      for (HWND c = GetWindow(window->hwnd(), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (c != rebar && IsWindowVisible(c)) target = c;
    cairo_surface_t* s = tess::headless::snapshot(target);
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    // The bars are sampled close to their lower right corner, away from the buttons, and the
    // docking area in its middle.
    const int x = element == "docking area" ? w / 2 : w - 4, y = element == "docking area" ? h / 2 : h - 3;
    const std::uint32_t p = *reinterpret_cast<const std::uint32_t*>(
        cairo_image_surface_get_data(s) + cairo_image_surface_get_stride(s) * y + 4 * x);
    cairo_surface_destroy(s);
    // Drops the alpha byte so that the value can be compared with rgb(), which gives none.
    return p & 0xFFFFFF;
  }
  std::uint32_t balloon_fill() {
    void* out = nullptr;
    if (window->identity()->QueryInterface(ISiteUI::iid, &out) != S_OK) return 0;
    auto site = vorn::com::details::com_ptr<ISiteUI>::adopt(static_cast<ISiteUI*>(out));
    vorn::ui::balloon_params params;
    params.title = u"Port available";
    params.text = u"COM3 is free again.";
    // The shared flag must be true for the balloon to come up; with false the site shows nothing.
    site->show_balloon(std::make_shared<bool>(true), nullptr, std::move(params));
    pump();
    HWND balloon = FindWindowExW(nullptr, nullptr, u"QVX.Tarvex.Balloon.1", nullptr);
    if (balloon == nullptr) return 0;
    cairo_surface_t* s = tess::headless::snapshot(balloon);
    cairo_surface_flush(s);
    // The text, its smoothed edges and the border take up fewer pixels than the background, so the
    // commonest colour is the fill. No fixed point would do, as it might fall on a letter.
    std::map<std::uint32_t, int> counts;
    for (int y = 0; y < cairo_image_surface_get_height(s); ++y)
      for (int x = 0; x < cairo_image_surface_get_width(s); ++x)
        ++counts[*reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                         cairo_image_surface_get_stride(s) * y + 4 * x)];
    cairo_surface_destroy(s);
    // Closed and pumped away before returning. pixel() is called several times in one test, and
    // the search by class name could otherwise find the old balloon with its old colour.
    site->close_balloon();
    pump();
    // The balloon is a translucent window: its pixels are premultiplied by their alpha.
    const std::uint32_t p = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                              return a.second < b.second;
                            })->first;
    // At least 1, so that a fully transparent pixel does not divide by zero.
    const std::uint32_t alpha = std::max<std::uint32_t>(p >> 24, 1);
    auto channel = [&](int shift) {
      // Undoes the premultiplication with rounding. A byte of 64 at alpha 128 gives (64 * 255 +
      // 64) / 128 = 128. The cap keeps a channel from spilling into the next byte when the parts
      // are shifted together.
      return std::min<std::uint32_t>(255, ((p >> shift & 0xFF) * 255 + alpha / 2) / alpha);
    };
    return channel(16) << 16 | channel(8) << 8 | channel(0);
  }
  static std::uint32_t rgb(const D2D1_COLOR_F& c) {
    // Clamps before scaling, so a component outside 0..1 cannot spill into the neighbouring byte.
    // 0.5 becomes 127.5 and rounds to 128.
    auto byte = [](float v) { return std::uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
  }
  static bool near(std::uint32_t a, std::uint32_t b) {
    // Each channel may differ by up to 2, which takes up the rounding of drawing and of the alpha
    // division: 0x22 passes for 0x20, 0x23 does not.
    for (int shift : {0, 8, 16})
      if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 2) return false;
    return true;
  }
};

TEST_P(ControlColourSourceTest, TheControlPaintsTheTablesEffectiveAndThenTheCommittedColour) {
  const ColourSourceCase& c = GetParam();
  store.root().themingMode = c.theming_mode;
  open();
  pump();
  SetWindowPos(window->hwnd(), nullptr, 40, 30, 900, 600, SWP_NOZORDER);
  pump();
  // Kept by reference across the refresh below: the refresh updates this same table, and the last
  // check reads its dark flag through it.
  vorn::theme::details::color_table& table = *window->current_colors();
  EXPECT_EQ(table.dark, c.theming_mode == 2);
  const std::uint32_t automatic = rgb(c.entry(table).effective);
  // Checks that the table itself suits the theme. Without this, a control and a table that were
  // both wrong in the same way would still agree.
  EXPECT_EQ(lightness_of(automatic) < 128, c.theming_mode == 2) << std::hex << automatic;
  EXPECT_TRUE(near(pixel(c.element), automatic)) << std::hex << pixel(c.element) << " " << automatic;

  // The components are 0x20, 0x80 and 0x40 over 255, so the painted pixel has to be 0x208040. The
  // three differ, so swapped channels would show.
  const D2D1_COLOR_F custom{0x20 / 255.0f, 0x80 / 255.0f, 0x40 / 255.0f, 1.0f};
  c.entry(table).custom = custom;
  c.entry(table).has_custom = true;
  // Called directly, so there is no delay to wait for. It has to turn the custom colour into the
  // effective one before the controls repaint.
  window->refresh_dpi_and_theme();
  pump();
  EXPECT_TRUE(near(pixel(c.element), 0x208040)) << std::hex << pixel(c.element);
  EXPECT_EQ(table.dark, c.theming_mode == 2);
}

using table_t = vorn::theme::details::color_table;
INSTANTIATE_TEST_SUITE_P(
    ElementsInBothThemes, ControlColourSourceTest,
    ::testing::Values(
        ColourSourceCase{"rebar", 1, [](table_t& t) -> auto& { return t.rebar.background;
}  // namespace
}  // namespace shell_test
, ColourSourceCase{"rebar", 2, [](table_t& t) -> auto& {return t.rebar.background;
}
}
, ColourSourceCase{"menu bar", 1, [](table_t& t) -> auto& {return t.toolbar.background;
}
}
, ColourSourceCase{"menu bar", 2, [](table_t& t) -> auto& {return t.toolbar.background;
}
}
, ColourSourceCase{"docking area", 1, [](table_t& t) -> auto& {return t.frame.frame.document_frame_background;
}
}
, ColourSourceCase{"docking area", 2, [](table_t& t) -> auto& {return t.frame.frame.document_frame_background;
}
}
, ColourSourceCase{"balloon", 1, [](table_t& t) -> auto& {return t.balloon.balloon.fill;
}
}
, ColourSourceCase{"balloon", 2, [](table_t& t) -> auto& {return t.balloon.balloon.fill;
}
}),
    [](const auto& info) {
  // Test names may hold letters and digits but no spaces, so "menu bar" with mode 2 becomes
  // "menubarDark". Two cases with the same element and mode would give the same name, which the
  // framework refuses.
  std::string name = std::string(info.param.element) + (info.param.theming_mode == 2 ? "Dark" : "Light");
  std::erase(name, ' ');
  return name;
    });

// Menus and the standard dialogs are handed the window's table: its dark flag and a committed
// menu colour.
TEST_F(MainWindowTest, MenusAndStandardDialogsFollowTheCommittedTable) {
  store.root().themingMode = 2;
  open();
  pump();
  vorn::theme::details::color_table& table = *window->current_colors();
  EXPECT_TRUE(vorn::menu::current_menu_colors().dark);
  // Quarters and halves are exact in binary, so no rounding hides a wrong value. Red and blue
  // differ, so a swap of the two would be seen.
  const D2D1_COLOR_F custom{0.25f, 0.5f, 0.75f, 1.0f};
  table.menu.background.custom = custom;
  table.menu.background.has_custom = true;
  window->refresh_dpi_and_theme();
  const D2D1_COLOR_F shown = vorn::menu::current_menu_colors().background;
  EXPECT_FLOAT_EQ(shown.r, 0.25f);
  EXPECT_FLOAT_EQ(shown.b, 0.75f);
  // The same object, not an equal copy: later changes to the window's table then reach the dialogs
  // without being handed over again.
  EXPECT_EQ(&vorn::theme::dark_mode_colors(), &table);
}

TEST_F(MainWindowTest, SettingChangesWithinTheDelayGiveOneRefreshAfterTheLast) {
  open();
  pump();
  // Registered after the start-up has been pumped, so notifications of the start-up do not count.
  const int refreshes = count(vintrop::shell::display_settings_changed);
  // The changes come at 0, 1000 and 2000 ms and the loop ends at 3000. A delay counted from the
  // first would have run out at 1500, inside the loop, so the zero below shows that a new change
  // starts the delay again.
  for (int i = 0; i < 3; ++i) {
    SendMessageW(window->hwnd(), WM_SETTINGCHANGE, 0, 0);
    clock.advance(1000);
    pump();
  }
  EXPECT_EQ(*counters[refreshes], 0);
  // Now 3499, which is 1499 ms after the last change; one more millisecond completes the delay of
  // 1500.
  clock.advance(499);
  pump();
  EXPECT_EQ(*counters[refreshes], 0);
  clock.advance(1);
  pump();
  EXPECT_EQ(*counters[refreshes], 1);
  // A long wait afterwards shows that the timer has stopped and does not repeat.
  clock.advance(10000);
  pump();
  EXPECT_EQ(*counters[refreshes], 1);
}

TEST_F(MainWindowTest, TheSearchIndexCollectsItsPagesOnlyOnceTheShownWindowHasPainted) {
  // Registered before open(), so a collection made during the start-up would be counted too and
  // would fail the zero below.
  const int collections = count(vorn::settings::enumerate_settings_pages);
  open();
  pump();
  ASSERT_TRUE(IsWindowVisible(window->hwnd()));
  // Nothing is left to paint, so the first painting is over. The count is still zero, which shows
  // that the collection is put off beyond the painting and not merely beyond the show.
  EXPECT_FALSE(GetUpdateRect(window->hwnd(), nullptr, FALSE));
  EXPECT_EQ(*counters[collections], 0);
  // The shortest interval a window timer can have. The clock moves just when the test moves it, so
  // the collection could not have come due during the pump above.
  clock.advance(USER_TIMER_MINIMUM);
  pump();
  EXPECT_EQ(*counters[collections], 1);
  clock.advance(10000);
  pump();
  EXPECT_EQ(*counters[collections], 1);
}

TEST_F(MainWindowTest, DpiChangeToTheCurrentDpiDoesNothing) {
  open();
  pump();
  const int refreshes = count(vintrop::shell::display_settings_changed);
  const RECT before = window_rect();
  RECT suggested{10, 10, 700, 500};
  // The window already runs at 96, so the suggested rectangle must be ignored along with the
  // refresh.
  SendMessageW(window->hwnd(), WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(*counters[refreshes], 0);
  EXPECT_EQ(window_rect().left, before.left);
  // A real change takes over the suggested rectangle and refreshes inside the message itself;
  // unlike a settings change, it needs no clock step and no pump.
  SendMessageW(window->hwnd(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(*counters[refreshes], 1);
  EXPECT_EQ(window_rect().left, 10);
  EXPECT_EQ(window_rect().right, 700);
}

// A child window that records the keys it receives and may claim every key.
struct key_window {
  // Static, because a window procedure gets no object. The values are shared by the windows of
  // this class and outlive a test, so PreTranslationTest::SetUp resets them.
  static inline std::vector<WPARAM> received;
  static inline bool wants_keys = false;
  static LRESULT proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    // The main window asks this before it treats a key as its own; a nonzero answer claims the key
    // for this window.
    if (message == vorn::QVX_WM_WANTKEY) return wants_keys ? 1 : 0;
    if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) received.push_back(wparam);
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
};

struct PreTranslationTest : MainWindowTest {
  int copies = 0;
  HWND plain = nullptr;
  HWND edit = nullptr;

  void SetUp() override {
    MainWindowTest::SetUp();
    open();
    pump();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &key_window::proc;
    wc.lpszClassName = u"tess.test.shell.keys";
    // The result is not checked: registering a name again within one process fails and leaves the
    // first registration in place, which has the same procedure.
    RegisterClassExW(&wc);
    plain = CreateWindowExW(0, u"tess.test.shell.keys", u"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20,
                            window->hwnd(), nullptr, nullptr, nullptr);
    edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 0, 30, 50, 20, window->hwnd(), nullptr,
                           nullptr, nullptr);
    ASSERT_TRUE(edit);
    std::vector<vorn::commands::command> batch(1);
    batch[0].id = vorn::commands::make_command_id(u"Test.Copy");
    batch[0].text = u"Copy";
    batch[0].visible = vorn::commands::state_value(1);
    batch[0].enabled = vorn::commands::state_value(1);
    // Counts the run and reports the command as handled.
    batch[0].handler = [this](WORD) { return ++copies, true; };
    window->RegisterCommands(batch);
    // The shortcut is bound by the command's id, so the command is registered first, and the
    // update follows once both are in place.
    window->SetShortcuts(batch[0].id, {u"Ctrl+C"}, true);
    window->UpdateCommands();
    key_window::received.clear();
    key_window::wants_keys = false;
  }
  // Presses Ctrl before C and pumps before letting go, so the C is handled while Ctrl is down. The
  // second pump clears the releases, which would otherwise run into the next step of the test.
  void ctrl_c_in(HWND target) {
    SetFocus(target);
    tess::headless::key_down(VK_CONTROL);
    tess::headless::key_down('C');
    pump();
    tess::headless::key_up('C');
    tess::headless::key_up(VK_CONTROL);
    pump();
  }
};

TEST_F(PreTranslationTest, AcceleratorsRunExceptInEditControlsAndWindowsThatWantKeys) {
  ctrl_c_in(plain);
  EXPECT_EQ(copies, 1);
  // The Ctrl key itself may reach the window; the C may not, since the command has used it.
  EXPECT_TRUE(key_window::received.empty() || key_window::received.back() != 'C');

  // An edit control has its own Ctrl+C, so the shell's command must stay out and the count stays
  // at 1.
  ctrl_c_in(edit);
  EXPECT_EQ(copies, 1);

  // The same window as in the first step, now claiming its keys: the command does not run and the
  // C arrives.
  key_window::wants_keys = true;
  ctrl_c_in(plain);
  EXPECT_EQ(copies, 1);
  EXPECT_FALSE(key_window::received.empty());
  EXPECT_EQ(key_window::received.back(), WPARAM('C'));
}

// The menu bar's loop runs as the key that opens it is taken: that key is not handed to the
// window afterwards (a terminal that takes F10 would send it to its device).
TEST_F(PreTranslationTest, F10ActivatesTheMenuBarUnlessTheFocusedWindowTakesIt) {
  int activations = 0;
  // The return value tells whether the bar took the key. True means the key has been used up,
  // false hands it on to the focused window.
  window->menu_keys.activate = [&] { return ++activations, true; };
  const struct {
    const char* what;
    bool wants_keys;
    std::vector<int> keys;  // pressed in order, let go in reverse
    int activations;
    std::vector<WPARAM> received;  // key downs the window got
  } cases[] = {
      {"F10 in a window that leaves keys to the shell", false, {VK_F10}, 1, {}},
      {"Alt+F10 in a window that leaves keys to the shell", false, {VK_MENU, VK_F10}, 1, {VK_MENU}},
      {"F10 in a window that takes keys", true, {VK_F10}, 0, {VK_F10}},
      {"Alt+F10 in a window that takes keys", true, {VK_MENU, VK_F10}, 0, {VK_MENU, VK_F10}},
      {"a lone Alt in a window that takes keys", true, {VK_MENU}, 1, {VK_MENU}},
      {"Ctrl and then Alt with no key", false, {VK_CONTROL, VK_MENU}, 0, {VK_CONTROL, VK_MENU}},
  };
  for (const auto& c : cases) {
    key_window::wants_keys = c.wants_keys;
    key_window::received.clear();
    activations = 0;
    SetFocus(plain);
    for (int key : c.keys) tess::headless::key_down(key);
    // Let go in reverse, as fingers do: for Alt+F10 the F10 comes up while Alt is still held.
    for (auto key = c.keys.rbegin(); key != c.keys.rend(); ++key) tess::headless::key_up(*key);
    pump();
    EXPECT_EQ(activations, c.activations) << c.what;
    EXPECT_EQ(key_window::received, c.received) << c.what;
  }
  // Inside the menu bar's loop F10 is that loop's key: it is handed on.
  window->menu_keys.activate = [&] { return ++activations, false; };
  key_window::wants_keys = false;
  key_window::received.clear();
  tess::headless::key_press(VK_F10);
  pump();
  EXPECT_EQ(key_window::received, std::vector<WPARAM>{VK_F10});
}

// An extension's message handler: writes its name for Ctrl+C and may consume it.
class named_handler : public vorn::com::details::object<named_handler, IMessageHandler> {
 public:
  // Keeps a reference to the log, so the string must outlive the handler.
  named_handler(std::string& log, std::string name, bool consume)
      : log_(log), name_(name), consume_(consume) {}
  bool pre_translate(MSG* m) override {
    // Other messages pass without a trace, the Ctrl press before the C among them, so one key
    // stroke adds one name to the log.
    if (m->message != WM_KEYDOWN || m->wParam != 'C') return false;
    log_ += name_;
    return consume_;
  }

 private:
  std::string& log_;
  std::string name_;
  bool consume_;
};

TEST_F(PreTranslationTest, MessageHandlersAreAskedFirstInRegistrationOrder) {
  std::string asked;
  auto a = vorn::com::details::make_value<named_handler>(asked, "a", false);
  auto b = vorn::com::details::make_value<named_handler>(asked, "b", true);
  vorn::com::details::com_ptr<IMessageHandlerSite> site;
  ASSERT_EQ(window->QueryInterface(IMessageHandlerSite::iid, site.put_void()), S_OK);
  site->add_message_handler(a.get());
  site->add_message_handler(b.get());
  // Handler a writes its name and lets the key pass, b writes its name and consumes it. So the log
  // reads "ab" and the shortcut's command is not reached.
  ctrl_c_in(plain);
  EXPECT_EQ(asked, "ab");
  EXPECT_EQ(copies, 0);
  // With b gone nothing consumes the key, and the same stroke now runs the command.
  site->remove_message_handler(b.get());
  ctrl_c_in(plain);
  EXPECT_EQ(copies, 1);
}

TEST_F(PreTranslationTest, AHiddenOrDisabledCommandSwallowsItsAccelerator) {
  // A reference to the registered command, so the new state applies to it directly. The update
  // that follows makes the shell take it in before the key is pressed.
  auto& command = window->GetCommand(vorn::commands::make_command_id(u"Test.Copy"));
  command.enabled = vorn::commands::state_value(0);
  window->UpdateCommands();
  ctrl_c_in(plain);
  EXPECT_EQ(copies, 0);
}

// Releasing `key` during a pending window switch commits it: the active document goes to the
// front of the host's most-recently-used order.
void releasing_commits_the_switch(PreTranslationTest& test, int key) {
  vorn::docframe::ISite* host = test.window->docking_host();
  auto add_document = [&](const char16_t* name) {
    HWND view = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, host->get_hwnd(),
                                nullptr, nullptr, nullptr);
    return host->create_client(name, name, u"", view, vorn::docframe::icon_source::from_hash(1), 0, true);
  };
  // The two documents have to exist before their order means anything; the order is checked once
  // both have been activated in turn.
  vorn::docframe::client_base* first = add_document(u"first");
  vorn::docframe::client_base* second = add_document(u"second");
  ASSERT_TRUE(first && second);
  auto most_recent = [&] { return static_cast<vorn::docframe::impl::site*>(host)->recency().front(); };
  // The host activates the client the focus path reaches, as the focus tracker tells it.
  auto activate = [&](vorn::docframe::client_base* client) {
    // The message is posted, so the activation happens in the pump that follows and not in this
    // call.
    PostMessageW(host->get_hwnd(), vorn::QVXWM_FOCUSPATH, 1, LPARAM(client->client_window));
    test.pump();
  };
  activate(first);
  activate(second);
  ASSERT_EQ(most_recent(), second);
  // While a switch is pending, activation keeps the order; the key's release commits it.
  host->begin_switch();
  // The order must not move yet: while the user steps through the windows, each stop on the way
  // would otherwise count as a use.
  activate(first);
  EXPECT_EQ(most_recent(), second);
  host->client_activation().fire(first, true);  // the main window's active document
  tess::headless::key_down(key);
  tess::headless::key_up(key);
  test.pump();
  EXPECT_EQ(most_recent(), first);
}

TEST_F(PreTranslationTest, ReleasingShiftCommitsAPendingWindowSwitch) {
  releasing_commits_the_switch(*this, VK_SHIFT);
}

TEST_F(PreTranslationTest, ReleasingCtrlCommitsAPendingWindowSwitch) {
  releasing_commits_the_switch(*this, VK_CONTROL);
}

TEST_F(MainWindowTest, TheUpdateCheckHasACancellationOfItsOwn) {
  open();
  pump();
  // Declining an upgrade cancels the check's source: the window's deferred calls go on.
  window->update_owner().cancellation().cancel();
  EXPECT_TRUE(window->update_owner().cancellation().is_cancelled());
  // The check and the window's deferred calls must not share one source, or declining an upgrade
  // would stop later work of the window too, as the posted call below would show.
  EXPECT_FALSE(window->async_context().cancellation.is_cancelled());
  // The Language page's refresh still runs.
  EXPECT_FALSE(window->update_owner().refresh_cancellation().is_cancelled());
  bool ran = false;
  window->post([&] { ran = true; }, false);
  pump();
  EXPECT_TRUE(ran);
}

TEST_F(MainWindowTest, ExtensionsGetTheBuiltInHttpClientWhenNoPackageProvidesOne) {
  open();
  auto client = vorn::create_http_client(services, u"https://example.invalid/api/");
  // Gives null for another implementation of the interface, so this tells which client was made.
  // No request is sent; just the joining of the base address and the name is checked.
  auto* builtin = dynamic_cast<vorn::details::HttpClient*>(client.get());
  ASSERT_NE(builtin, nullptr);
  EXPECT_EQ(builtin->make_url(u"x"), "https://example.invalid/api/x");
}

TEST_F(MainWindowTest, HelpOpensTheLocalPageWhenItExistsElseTheOnlinePage) {
  open();
  pump();
  std::vector<std::string> launched;
  // Replaces the launcher, so nothing is opened, and keeps the last argument, which is the address
  // or file. The earlier launcher and an empty help folder are put back below because both
  // settings belong to the process.
  auto previous = tess::shell::set_launcher([&](const std::vector<std::string>& argv) {
    launched.push_back(argv.back());
    return true;
  });
  tess::shell::set_help_folder(folder / "help");
  // The local help lies in a subfolder named after the running program, so the test takes its own
  // name from the link to its executable.
  const auto program = std::filesystem::read_symlink("/proc/self/exe").stem();
  std::filesystem::create_directories(folder / "help" / program);

  // The folder exists but has no redirect.html yet, so this call must go to the online page. The
  // same call after the page is written must open the local one; in both the space in the topic
  // becomes %20.
  vorn::help::show_help_topic(vorn::help::help_file_path(), "General Settings");
  std::ofstream(folder / "help" / program / "redirect.html") << "x";
  vorn::help::show_help_topic(vorn::help::help_file_path(), "General Settings");
  tess::shell::set_launcher(previous);
  tess::shell::set_help_folder({});
  EXPECT_EQ(launched, (std::vector<std::string>{
                          TESS_DOCUMENTATION_ADDRESS "online-doc/vuvurizo/General%20Settings",
                          "file://" + std::filesystem::canonical(folder).string() + "/help/" +
                              program.string() + "/redirect.html#General%20Settings",
                      }));
}

int windows_created = 0;
LRESULT count_created(int code, WPARAM wparam, LPARAM lparam) {
  // The hook reports a window before it is finished, so even one destroyed at once is counted. The
  // procedure is a plain function and has no object to count in, hence the global.
  if (code == HCBT_CREATEWND) ++windows_created;
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

TEST_F(MainWindowTest, TheLanguageOfferOpensSettingsThroughTheSettingsSite) {
  open();
  // Stands for a dialog already on the screen; the flag is shared by the process and is put back
  // at the end.
  pump();
  // A Settings dialog is open: the offer opens no second one.
  vorn::settings::settings_dialog_running() = true;
  windows_created = 0;
  HHOOK hook = SetWindowsHookExW(WH_CBT, &count_created, nullptr, GetCurrentThreadId());
  PostQuitMessage(0);  // ends a dialog that opened anyway
  window->update_owner().show_language_settings();
  UnhookWindowsHookEx(hook);
  MSG quit;
  // Takes out the quit message if no dialog used it up; left in the queue it would end the next
  // message loop.
  while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  vorn::settings::settings_dialog_running() = false;
  EXPECT_EQ(windows_created, 0);
}

TEST_F(MainWindowTest, MenuBarKeysComeFromTheKeyboardHook) {
  open();
  pump();
  std::string keys;
  window->menu_keys.alt_down = [&] { keys += "alt "; };
  window->menu_keys.key_down = [&](WPARAM key) { keys += "key" + std::to_string(key) + " "; };
  window->menu_keys.alt_up = [&] { keys += "up "; };
  window->menu_keys.activate = [&] { return keys += "activate ", true; };
  SetFocus(window->hwnd());
  tess::headless::key_down(VK_MENU);
  tess::headless::key_down('F');
  tess::headless::key_up('F');
  tess::headless::key_up(VK_MENU);
  pump();
  // 70 is the code of F. A key pressed while Alt was down turns the release into a plain "up" with
  // no activation.
  EXPECT_EQ(keys, "alt key70 up ");
  // A lone Alt tap and F10 activate the menu bar; Shift+F10 is the context menu key.
  keys.clear();
  // The expected text splits into "alt up activate" from the lone Alt, "activate" from F10,
  // nothing from Shift+F10, and "alt up" from Alt+F5, which is neither passed on as a menu key nor
  // taken for a lone Alt.
  tess::headless::key_down(VK_MENU);
  tess::headless::key_up(VK_MENU);
  tess::headless::key_down(VK_F10);
  tess::headless::key_up(VK_F10);
  tess::headless::key_down(VK_SHIFT);
  tess::headless::key_down(VK_F10);
  tess::headless::key_up(VK_F10);
  tess::headless::key_up(VK_SHIFT);
  // Shift+F10 opens the bars' context menu (a modal loop); Escape closes it again.
  tess::headless::key_press(VK_ESCAPE);
  // Alt with a key that is no letter or digit names no menu (F5's code is 't', of Tools).
  tess::headless::key_down(VK_MENU);
  tess::headless::key_down(VK_F5);
  tess::headless::key_up(VK_F5);
  tess::headless::key_up(VK_MENU);
  pump();
  EXPECT_EQ(keys, "alt up activate activate alt up ");
  keys.clear();
  // A disabled main window is what a modal dialog leaves behind it; its menu bar must not react to
  // the keyboard then.
  EnableWindow(window->hwnd(), FALSE);
  tess::headless::key_down(VK_MENU);
  tess::headless::key_up(VK_MENU);
  pump();
  EXPECT_EQ(keys, "");
  EnableWindow(window->hwnd(), TRUE);
}

TEST_F(MainWindowTest, ClosingSavesThePlacementAndTheComponentsRecords) {
  open();
  pump();
  SetWindowPos(window->hwnd(), nullptr, 50, 60, 800, 500, SWP_NOZORDER);
  SendMessageW(window->hwnd(), WM_CLOSE, 0, 0);
  // Checked without a pump: an undisturbed close finishes inside the message.
  EXPECT_EQ(window->hwnd(), nullptr);
  // The position and size give the edges: 50 + 800 = 850 and 60 + 500 = 560.
  EXPECT_EQ(saved_normal_position(), (RECT{50, 60, 850, 560}));
}

// What a document window saw of the docking host when it was asked to close.
struct host_at_close {
  vorn::docframe::impl::site* host = nullptr;
  bool closed = false;
  D2D1_RECT_F root{};
  bool hot = false;
};
// The window procedure has no object to write to, so it records here. A null host means that
// recording is off.
host_at_close closing_document;

LRESULT record_host_at_close(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  // Looks at the host while the document is being closed; after the close the host's window would
  // be gone. A missing root counts as an empty rectangle.
  if (msg == WM_CLOSE && closing_document.host) {
    auto& host_window = closing_document.host->window();
    closing_document.closed = true;
    closing_document.root = host_window.root() ? host_window.root()->bounds() : D2D1_RECT_F{};
    closing_document.hot = host_window.hot() != nullptr;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

TEST_F(MainWindowTest, ClosingClearsTheDockingVisualsBeforeTheDocumentsClose) {
  open();
  pump();
  auto* host = static_cast<vorn::docframe::impl::site*>(window->docking_host());
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &record_host_at_close;
  wc.lpszClassName = u"tess.test.shell.closing_document";
  RegisterClassExW(&wc);
  HWND view = CreateWindowExW(0, wc.lpszClassName, u"", WS_CHILD, 0, 0, 50, 20, host->get_hwnd(), nullptr,
                              nullptr, nullptr);
  auto* document =
      host->create_client(u"doc", u"Document", u"", view, vorn::docframe::icon_source::from_hash(1), 0, true);
  host->find_frame(u"main")->add_client(document, -1);
  pump();
  // The pointer rests on the document's tab: the host has a hot element.
  auto main = std::static_pointer_cast<vorn::docframe::impl::child_frame_t>(host->find_frame(u"main"));
  const auto& strip = main->tab_strip_rect;
  const float scale = host->context().dpi_scale;
  // The tab strip is measured in units independent of the DPI, so the point is scaled to pixels
  // before it becomes a screen position. Ten and five units in from the corner fall on the first
  // tab, the document's.
  POINT on_tab{LONG((strip.left + 10) * scale), LONG((strip.top + 5) * scale)};
  ClientToScreen(host->get_hwnd(), &on_tab);
  tess::headless::mouse_move(on_tab);
  pump();
  // Without a hot element before the close, its absence afterwards would prove nothing.
  ASSERT_NE(host->window().hot(), nullptr);
  // Switches the recording on just before the close, and the exchange below switches it off again,
  // so no later window writes through a host that no longer exists.
  closing_document = {host};
  SendMessageW(window->hwnd(), WM_CLOSE, 0, 0);
  const host_at_close seen = std::exchange(closing_document, {});
  EXPECT_EQ(window->hwnd(), nullptr);
  ASSERT_TRUE(seen.closed) << "the document was not closed";
  EXPECT_EQ(seen.root.right - seen.root.left, 0.0f);
  EXPECT_EQ(seen.root.bottom - seen.root.top, 0.0f);
  EXPECT_FALSE(seen.hot);
}

TEST_F(MainWindowTest, AClosingWhileAPopupMenuIsOpenClosesTheMenuThenTheWindow) {
  open();
  pump();
  int steps = 0;
  bool alive_after_close = false;
  // Called by the menu's loop when it has nothing to do. The first call sends the close from
  // inside the loop; a second call would mean the close did not end the menu, and it dismisses the
  // menu so that the test cannot hang.
  vorn::menu::set_loop_idle_step([&] {
    if (steps++ > 0) return false;  // a menu still open is dismissed
    SendMessageW(window->hwnd(), WM_CLOSE, 0, 0);
    // The window owns the menu and its loop is still running further up the stack, so the window
    // must live until that loop has returned. The real close follows in the next pump.
    alive_after_close = window->hwnd() != nullptr;
    return true;
  });
  vorn::menu::item open_item;
  open_item.id = 10;
  open_item.text = u"&Open";
  vorn::menu::item_list items{open_item};
  const auto chosen = vorn::menu::show_popup_menu(window->hwnd(), std::move(items), {100, 100},
                                                  vorn::ui::click_mode::keyboard);
  // The step refers to this test's local variables and is kept for the process, so it must be
  // removed before they go.
  vorn::menu::set_loop_idle_step(nullptr);
  EXPECT_FALSE(chosen);
  EXPECT_EQ(steps, 1);  // the close ended the menu
  EXPECT_TRUE(alive_after_close);
  ASSERT_NE(window->hwnd(), nullptr);
  pump();
  EXPECT_EQ(window->hwnd(), nullptr);
}

// A session manager's save request saves what a close saves, and the window stays.
TEST_F(MainWindowTest, ASessionSaveRequestSavesThePlacementAndKeepsTheWindow) {
  open();
  pump();
  SetWindowPos(window->hwnd(), nullptr, 70, 80, 640, 400, SWP_NOZORDER);
  tess::winsys::save_session();
  ASSERT_NE(window->hwnd(), nullptr);
  EXPECT_TRUE(IsWindowVisible(window->hwnd()));
  // Read from the file with the window still open: 70 + 640 = 710 and 80 + 400 = 480.
  EXPECT_EQ(saved_normal_position(), (RECT{70, 80, 710, 480}));
}

TEST_F(MainWindowTest, AFailedSaveAsksAndKeepsTheWindowUnlessTheUserClosesAnyway) {
  open();
  pump();
  // Puts a folder with something in it at the path of the settings file, so no file can be written
  // there.
  std::filesystem::create_directories(folder / "portable.qvxset" / "in the way");
  int asked = 0;
  bool close_anyway = false;
  window->confirm_close_without_saving = [&](const std::u16string&) { return ++asked, close_anyway; };
  SendMessageW(window->hwnd(), WM_CLOSE, 0, 0);
  EXPECT_EQ(asked, 1);
  ASSERT_NE(window->hwnd(), nullptr);
  // The refused close has to go back to the running state; otherwise the second close below would
  // be taken for one already under way.
  EXPECT_EQ(window->state(), vintrop::shell::lifecycle::running);
  close_anyway = true;
  SendMessageW(window->hwnd(), WM_CLOSE, 0, 0);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(window->hwnd(), nullptr);
}

TEST_F(MainWindowTest, AThrowingClosingNotificationKeepsTheComponentsRecordsForTheNextClose) {
  open();
  pump();
  // Read by the handler through a reference, so one registration can fail the first close and let
  // the second pass.
  bool fail = true;
  auto handle = services.register_service(
      vintrop::shell::application_state_changed,
      [&](void* request, void*) {
        if (fail && *static_cast<std::uint32_t*>(request) == 1) throw std::runtime_error("extension failed");
        return true;
      },
      true);
  vorn::settings::general_settings->documentsToRemember = 7;
  SendMessageW(window->hwnd(), WM_CLOSE, 0, 0);
  // The exception stops the close before the window is destroyed, and the message call itself
  // still returns.
  ASSERT_NE(window->hwnd(), nullptr);
  // The failed close must leave the component's record in the store, where the next close looks
  // for it.
  ASSERT_NE(store.root().find_item("Props settings/root/General"), nullptr);
  fail = false;
  SendMessageW(window->hwnd(), WM_CLOSE, 0, 0);
  EXPECT_EQ(window->hwnd(), nullptr);
  vorn::settings::root_component saved;
  vorn::settings::add_foundation_components(saved);
  ASSERT_EQ(vorn::settings::load_settings_file(folder / "portable.qvxset", saved), S_OK);
  EXPECT_EQ(vorn::settings::general_settings->documentsToRemember, 7);
}

}  // namespace
}  // namespace shell_test

namespace shell_test {
namespace {

TEST_F(MainWindowTest, AnIdleItemStillWaitingAtDestroyRunsOnceCancelledAndTheCloseDoesNotWait) {
  open();
  pump();
  // Items do not run while the window is disabled, so the one below is still waiting when the
  // close comes.
  EnableWindow(window->hwnd(), FALSE);
  std::vector<bool> runs;
  window->idle().run_when_idle([&](bool cancelled) { runs.push_back(cancelled); });
  pump();
  EXPECT_TRUE(runs.empty());
  SendMessageW(window->hwnd(), WM_CLOSE, 0, 0);
  EXPECT_EQ(window->hwnd(), nullptr);
  // One entry with the value true: the item ran a single time and was told it was cancelled, so it
  // can release what it holds.
  EXPECT_EQ(runs, std::vector<bool>{true});
}

}  // namespace
}  // namespace shell_test

namespace shell_test {
namespace {

TEST_F(PreTranslationTest, TabInAControlDialogMovesTheFocusWithinTheOuterDialog) {
  // The extended style on both dialogs lets the Tab search go down into a dialog's children
  // instead of stopping at the dialog.
  auto make = [](HWND parent, const char16_t* cls, DWORD style, DWORD ex = 0) {
    return CreateWindowExW(ex, cls, u"", WS_CHILD | WS_VISIBLE | style, 0, 0, 100, 40, parent, nullptr,
                           nullptr, nullptr);
  };
  HWND outer = make(window->hwnd(), WC_DIALOG, 0, WS_EX_CONTROLPARENT);
  HWND first = make(outer, u"Edit", WS_TABSTOP);
  HWND inner = make(outer, WC_DIALOG, DS_CONTROL, WS_EX_CONTROLPARENT);
  HWND second = make(inner, u"Edit", WS_TABSTOP);
  HWND third = make(inner, u"Edit", WS_TABSTOP);
  ASSERT_TRUE(first && second && third);
  // The order is first, second, third, although the last two lie in the inner dialog. Tab from
  // third leaves that dialog and wraps round to first, and the next Tab enters it again at second.
  SetFocus(third);
  tess::headless::key_press(VK_TAB);
  pump();
  EXPECT_EQ(GetFocus(), first);
  tess::headless::key_press(VK_TAB);
  pump();
  EXPECT_EQ(GetFocus(), second);
}

}  // namespace
}  // namespace shell_test

namespace shell_test {
namespace {

TEST_F(MainWindowTest, TheMainWindowPassesItsFocusToAPaneAndAClosedToolPaneIsHidden) {
  open();
  pump();
  vorn::com::details::com_ptr<IDockableSite> dock;
  ASSERT_EQ(window->QueryInterface(IDockableSite::iid, dock.put_void()), S_OK);
  HWND pane = CreateWindowExW(0, u"Edit", u"", WS_CHILD, 0, 0, 50, 20, window->docking_host()->get_hwnd(),
                              nullptr, nullptr, nullptr);
  dock->create_dockable_client(pane, u"pane", u"Pane", 1);
  pump();
  // Moves the focus away from the pane first, so that the focus on the main window has to be
  // passed on for the pane to have it.
  SetFocus(window->docking_host()->get_hwnd());
  SetFocus(window->hwnd());
  pump();
  EXPECT_EQ(GetFocus(), pane);
  auto* client = window->docking_host()->client_from_window(pane);
  ASSERT_NE(client, nullptr);
  // Fires the event of the tab's close button. The pane's window belongs to its creator, so the
  // close hides it and must not destroy it.
  window->docking_host()->close_clicked().fire(client);
  EXPECT_FALSE(dock->is_client_shown(pane));
  EXPECT_TRUE(IsWindow(pane));
}

}  // namespace
}  // namespace shell_test

namespace shell_test {
namespace {

TEST_F(MainWindowTest, AnOpenSettingsDialogVetoesAUserCloseButNotTheApplicationsOwn) {
  open();
  pump();
  // Answers the question whether a settings dialog is open with yes, without opening one.
  services.register_service(
      vintrop::shell::settings_dialog_open_query,
      [](void*, void* out) {
        *static_cast<bool*>(out) = true;
        return false;
      },
      false);
  SendMessageW(window->hwnd(), WM_CLOSE, 0, 0);
  ASSERT_NE(window->hwnd(), nullptr);
  EXPECT_EQ(window->state(), vintrop::shell::lifecycle::running);
  vorn::com::details::com_ptr<ISiteUI> site;
  ASSERT_EQ(window->QueryInterface(ISiteUI::iid, site.put_void()), S_OK);
  // The application's own close does not ask that question and happens later, so the window is
  // gone after the pump and not before.
  site->close_main_window(true);
  pump();
  EXPECT_EQ(window->hwnd(), nullptr);
}

TEST_F(MainWindowTest, BalloonsOfTheSiteAreToolkitBalloonWindows) {
  open();
  pump();
  void* out = nullptr;
  ASSERT_EQ(window->identity()->QueryInterface(ISiteUI::iid, &out), S_OK);
  auto site = vorn::com::details::com_ptr<ISiteUI>::adopt(static_cast<ISiteUI*>(out));
  // Searches again on each call, since the balloon's window comes and goes within the test.
  auto balloon = [] { return FindWindowExW(nullptr, nullptr, u"QVX.Tarvex.Balloon.1", nullptr); };

  vorn::ui::balloon_params hidden;
  hidden.text = u"Not shown";
  // The flag is already false when the balloon is requested, so the call reports that nothing was
  // shown.
  EXPECT_FALSE(site->show_balloon(std::make_shared<bool>(false), nullptr, std::move(hidden)));
  pump();
  EXPECT_EQ(balloon(), nullptr);

  vorn::ui::balloon_params params;
  params.title = u"Port available";
  params.text = u"COM3 is free again.";
  EXPECT_TRUE(site->show_balloon(std::make_shared<bool>(true), nullptr, std::move(params)));
  pump();
  ASSERT_NE(balloon(), nullptr);
  // An owned window stays above its owner and is hidden along with it when the owner is minimised.
  EXPECT_EQ(GetWindow(balloon(), GW_OWNER), window->hwnd());
  site->close_balloon();
  pump();
  EXPECT_EQ(balloon(), nullptr);
}

}  // namespace
}  // namespace shell_test

namespace shell_test {
namespace {

// Runs a call from inside the thread's message loop (a posted message to a message-only window).
class loop_call {
 public:
  explicit loop_call(std::function<void()> call) : call_(std::move(call)) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // A lambda without captures converts to a window procedure, so the function to call travels in
    // the message's parameter.
    wc.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
      if (msg != WM_APP) return DefWindowProcW(hwnd, msg, wp, lp);
      (*reinterpret_cast<std::function<void()>*>(lp))();
      return 0;
    };
    wc.lpszClassName = u"ShellTestLoopCall";
    RegisterClassExW(&wc);
    hwnd_ =
        CreateWindowExW(0, u"ShellTestLoopCall", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  }
  ~loop_call() { DestroyWindow(hwnd_); }
  // Posts the address of the member, so this object must live until the message has been handled.
  void post() { PostMessageW(hwnd_, WM_APP, 0, reinterpret_cast<LPARAM>(&call_)); }

 private:
  std::function<void()> call_;
  HWND hwnd_ = nullptr;
};

// Holds a coroutine until it is let go.
struct gate {
  // Empty until a coroutine has stopped here; resuming before that is not allowed. It holds a
  // single handle, so one gate serves one coroutine.
  std::coroutine_handle<> waiting;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) noexcept { waiting = h; }
  void await_resume() const noexcept {}
};

// The question is taken by value and lives in the coroutine's frame across the wait. The gate is a
// reference and must outlive the wait.
quarn::details::future<> ask_after(gate& g, std::function<void()> ask) {
  co_await g;
  ask();
}

// The session ends (SIGTERM) from another thread while a question waits in its modal loop: the
// question ends unanswered, and the window closes once it has, outside the question's loop.
struct session_end_case {
  const char* name;
  bool unsaved;  // the settings cannot be saved: the close asks whether to close anyway
  // What opens the question: 0 a close by the user, 1 the application's own close (File ▸
  // Exit), 2 a question of its own (an offered update), 3 that question asked by the window's
  // outstanding work (which the close waits for).
  int opened_by;
};

class SessionEndUnderAQuestion : public MainWindowTest,
                                 public ::testing::WithParamInterface<session_end_case> {};

TEST_P(SessionEndUnderAQuestion, EndsItUnansweredAndClosesTheWindowOutsideItsLoop) {
  const session_end_case& c = GetParam();
  open();
  pump();
  SetWindowPos(window->hwnd(), nullptr, 70, 80, 640, 400, SWP_NOZORDER);
  // The same obstacle as in the failed save test: with it the close cannot save and asks its
  // question.
  if (c.unsaved) std::filesystem::create_directories(folder / "portable.qvxset" / "in the way");
  std::thread ender;
  int asked = 0;
  auto ask = [&](const char16_t* text) {
    ++asked;
    // Started before the box opens, because the box blocks this thread until it is closed.
    ender = std::thread([] { tess::winsys::end_session(); });
    return MessageBoxW(window->hwnd(), text, nullptr, MB_YESNO | MB_ICONWARNING);
  };
  // Starts as yes, the answer that would close, so the check at the end shows that the question
  // ran and came back without a yes.
  int answer = IDYES;
  window->confirm_close_without_saving = [&](const std::u16string&) {
    return (answer = ask(u"Close without saving?")) == IDYES;
  };
  loop_call opening([&] {
    if (c.opened_by == 0) {
      SendMessageW(window->hwnd(), WM_CLOSE, 0, 0);
    } else if (c.opened_by == 1) {
      std::uint8_t forced = 0;
      services.query_service(vintrop::settings_files::close_main_window_service, &forced, nullptr);
    } else if (c.opened_by == 2) {
      answer = ask(u"A new version is available. Do you want to upgrade now?");
    } else {
      gate g;
      // Tracked work holds up the close until it finishes. The question is asked by that work, so
      // the close would wait forever if the session's end did not dismiss it.
      window->async_scope()->track(
          ask_after(g, [&] { answer = ask(u"A new version is available. Do you want to upgrade now?"); }));
      // Runs the question inside this call, so the gate, a local of this block, outlives the
      // coroutine's wait.
      g.waiting.resume();
    }
  });
  opening.post();
  // Returns when the window has closed and asked the loop to quit. The question was opened by a
  // posted call within this loop, so the close has to come after the inner loop has unwound.
  EXPECT_EQ(loop->run(), 0);
  // A thread object that is destroyed without being joined ends the program.
  ender.join();
  EXPECT_EQ(asked, 1);
  EXPECT_NE(answer, IDYES);
  EXPECT_EQ(window->hwnd(), nullptr) << "the window stayed";
  EXPECT_EQ(window->state(), vintrop::shell::lifecycle::destroyed);
  // In the unsaved cases a folder stands at the file's path, so there is no position to read.
  if (!c.unsaved) {
    EXPECT_EQ(saved_normal_position(), (RECT{70, 80, 710, 480})) << "not saved as at a logout";
  }
}

INSTANTIATE_TEST_SUITE_P(Questions, SessionEndUnderAQuestion,
                         ::testing::Values(session_end_case{"UnsavedCloseByTheUser", true, 0},
                                           session_end_case{"UnsavedCloseByTheApplication", true, 1},
                                           session_end_case{"OfferedUpdate", false, 2},
                                           session_end_case{"OfferedUpdateOfOutstandingWork", false, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// The session ends before the window exists, or once it exists but before it was shown: the loop
// closes it at once and the stored settings stay as they were (the user changed nothing).
class SessionEndDuringStartUp : public MainWindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SessionEndDuringStartUp, ClosesTheWindowAtOnceWithoutSaving) {
  const bool window_exists = GetParam();
  // Before open() the request has no window to go to and must be remembered until there is one; in
  // the other case the window exists but has not been pumped, so it is still hidden.
  if (!window_exists) tess::winsys::end_session();
  open();
  if (window_exists) tess::winsys::end_session();
  // Starts at a value the loop does not give here, so the 0 below must have been written by it.
  int exit_code = -1;
  EXPECT_TRUE(loop->pump(&exit_code)) << "the loop did not end";
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(window->hwnd(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(folder / "portable.qvxset")) << "settings were written";
}

INSTANTIATE_TEST_SUITE_P(Points, SessionEndDuringStartUp, ::testing::Values(false, true),
                         [](const auto& info) {
                           return info.param ? "WindowMadeNotShown" : "BeforeTheWindow";
                         });

}  // namespace
}  // namespace shell_test
