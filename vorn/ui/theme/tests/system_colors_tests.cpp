/*
 * Checks how refresh_system_colors turns a small set of system colours into the full theme table,
 * using inputs simple enough to work out by hand. A fixed_source stands in for the desktop,
 * refreshed() runs the derivation for a mode, and check() compares effective colours with rows of
 * expected ones. The scenarios vary light and dark mode, high contrast, the Windows 11 look,
 * custom colours and a source that throws; the last two tests use the desktop's own source. Source
 * and look are process-wide settings, so TearDown puts them back.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/window/appearance.hpp"
#include "platform/window/headless.hpp"
#include "vorn/ui/theme/color_math.hpp"
#include "vorn/ui/theme/system_colors.hpp"

namespace vorn::theme {
namespace {
using details::color_table;

// Leaves room for float error and for expected values rounded to four decimals, yet stays far
// below one 8-bit step of 1/255, about 0.0039.
constexpr float tolerance = 2e-4f;

D2D1_COLOR_F grey(float v, float a = 1) { return {v, v, v, a}; }
constexpr D2D1_COLOR_F blue{0, 0, 1, 1};
constexpr D2D1_COLOR_F black{0, 0, 0, 1};
constexpr D2D1_COLOR_F white{1, 1, 1, 1};
// About 0.941 per channel. It is the expected control background in light mode and in both
// high-contrast cases.
const D2D1_COLOR_F btnface = grey(240.0f / 255);

// UI-settings colours that are easy to follow by hand: light or dark base colours, grey shades
// around a pure blue accent, mid-grey text.
class fixed_source final : public ui_settings_source {
 public:
  // Exchanges the two base colours only; the accent shades and the grey text stay the same, so
  // differences in derived shades come from the rules under test.
  bool dark = false;
  bool fail = false;
  int reads = 0;
  system_color_set read() override {
    // Counted before the throw, so a failing read shows up in the count as well.
    ++reads;
    if (fail) throw std::runtime_error("no UI settings");
    system_color_set set;
    set.colors[details::sys_background] = dark ? black : white;
    set.colors[details::sys_foreground] = dark ? white : black;
    const D2D1_COLOR_F shades[7] = {grey(0.1f), grey(0.2f), grey(0.3f), blue,
                                    grey(0.7f), grey(0.8f), grey(0.9f)};
    // The seven shades are consecutive entries: 0 to 2 are the dark ones, 3 is the accent itself
    // and 4 to 6 are the light ones. An expected grey of 0.8 therefore means AccentLight2, and 0.3
    // means AccentDark1.
    for (int i = 0; i < 7; ++i) set.colors[details::sys_accent_dark3 + i] = shades[i];
    set.gray_text = grey(0.5f);
    return set;
  }
};

class SystemColors : public ::testing::Test {
 protected:
  void SetUp() override {
    tess::headless::reset();
    set_ui_settings_source(&source);
  }
  // source is a member of the fixture, so the process-wide pointer must go back to the desktop
  // source before the fixture is destroyed. The look is restored for the tests that rely on the
  // Windows 11 shades.
  void TearDown() override {
    set_ui_settings_source(&desktop_ui_settings());
    set_windows11_look(true);
    tess::set_system_appearance({});
    tess::headless::reset();
  }
  // Takes the table by value: custom entries go in with the argument and the refreshed copy comes
  // out, so the caller's table stays as it was.
  color_table refreshed(int mode, color_table table) {
    refresh_system_colors(&table, mode);
    return table;
  }
  color_table refreshed(int mode) { return refreshed(mode, color_table()); }
  fixed_source source;
};

// EXPECT instead of ASSERT lets the remaining channels and rows run after a mismatch, so one
// failure shows the whole pattern of wrong colours.
void expect_color(D2D1_COLOR_F actual, D2D1_COLOR_F expected, const std::string& what) {
  EXPECT_NEAR(actual.r, expected.r, tolerance) << what;
  EXPECT_NEAR(actual.g, expected.g, tolerance) << what;
  EXPECT_NEAR(actual.b, expected.b, tolerance) << what;
  EXPECT_NEAR(actual.a, expected.a, tolerance) << what;
}

using pick = const details::color_entry& (*)(const color_table&);
// The entry is chosen by a function pointer and not by a reference, so a row can be written before
// it is known which table check() will read.
struct row {
  const char* name;
  pick entry;
  D2D1_COLOR_F expected;
};

// Expands to the first two initialisers of a row: the path as text for the failure message, and a
// lambda without captures, which converts to pick.
#define ENTRY(path) #path, [](const color_table& t) -> const details::color_entry& { return t.path; }

void check(const color_table& t, std::initializer_list<row> rows, const char* scenario) {
  for (const row& r : rows)
    expect_color(r.entry(t).effective, r.expected, std::string(scenario) + ": " + r.name);
}

TEST_F(SystemColors, LightSystemWithWindows11LookDerivesEveryGroup) {
  const color_table t = refreshed(theme_mode_system);
  EXPECT_FALSE(t.dark);
  EXPECT_FALSE(t.high_contrast);
  expect_color(t.system_colors[details::sys_accent], blue, "accent");
  // Greys within a group differ by fixed steps: menu.background 0.95 less 0.03 gives the disabled
  // hover fill 0.92, less 0.10 the separator 0.85, and less 0.20 the shade 0.75. Hover pairs
  // AccentLight2 with an AccentLight1 stroke, and selection pairs AccentLight1 with the accent
  // itself.
  check(t,
        {
            {ENTRY(defaults.background), white},
            {ENTRY(defaults.text), black},
            {ENTRY(defaults.hyperlink), grey(0.3f)},
            {ENTRY(defaults.background_shade), grey(0.96f)},
            {ENTRY(defaults.control_background), btnface},
            {ENTRY(defaults.disabled), grey(0.5f)},
            {ENTRY(defaults.hover.fill), grey(0.8f, 0.85f)},
            {ENTRY(defaults.hover.stroke), grey(0.7f)},
            {ENTRY(defaults.hover.text), black},
            {ENTRY(defaults.selected.fill), grey(0.7f, 0.8f)},
            {ENTRY(defaults.selected.stroke), blue},
            {ENTRY(defaults.selected.text), black},
            {ENTRY(menu.disabled_text), grey(0.5f)},
            {ENTRY(menu.text), black},
            {ENTRY(menu.disabled_hover.text), grey(0.5f)},
            {ENTRY(menu.background), grey(0.95f)},
            {ENTRY(menu.disabled_hover.fill), grey(0.92f)},
            {ENTRY(menu.disabled_hover.stroke), grey(0.82f)},
            {ENTRY(menu.separator), grey(0.85f)},
            {ENTRY(menu.background_shade), grey(0.75f)},
            {ENTRY(menu.checked), grey(0.7f, 0.8f)},
            {ENTRY(menu.checked_disabled), grey(0.5f)},
            {ENTRY(menu.hover.fill), grey(0.8f, 0.85f)},
            {ENTRY(menu.hover.stroke), grey(0.7f)},
            {ENTRY(rebar.background), grey(0.96f)},
            {ENTRY(rebar.chevron.fill), grey(0.81f)},
            {ENTRY(rebar.chevron.stroke), grey(0.66f)},
            {ENTRY(toolbar.background), grey(0.96f)},
            {ENTRY(toolbar.text), black},
            {ENTRY(toolbar.disabled), grey(0.5f)},
            {ENTRY(toolbar.separator), grey(0.81f)},
            {ENTRY(toolbar.pressed.fill), grey(0.7f, 0.8f)},
            {ENTRY(toolbar.pressed.stroke), blue},
            {ENTRY(toolbar.hover.text), black},
            {ENTRY(toolbar.disabled_pressed.fill), grey(0.93f)},
            {ENTRY(toolbar.disabled_pressed.stroke), grey(0.83f)},
            {ENTRY(frame.frame.background), grey(0.96f)},
            {ENTRY(frame.frame.client_background), white},
            {ENTRY(frame.frame.document_frame_background), grey(0.76f)},
            {ENTRY(frame.frame.border), grey(0.76f)},
            {ENTRY(frame.nav.background), white},
            {ENTRY(frame.nav.shadow), grey(0.8f, 0.6f)},
            {ENTRY(frame.nav.header), {0, 0, 1, 0.6f}},
            {ENTRY(frame.nav.frame), grey(0.3f, 0.6f)},
            {ENTRY(frame.nav.highlight), grey(0.7f, 0.6f)},
            {ENTRY(frame.header.active.fill), blue},
            {ENTRY(frame.header.inactive.fill), {0.8416f, 0.8416f, 0.8944f, 1}},
            {ENTRY(frame.header.inactive.stroke), black},
            {ENTRY(frame.header.active.stroke), black},
            {ENTRY(frame.hover.fill), grey(0.8f, 0.85f)},
            {ENTRY(frame.title_text), black},
            {ENTRY(listview.normal.fill), white},
            {ENTRY(listview.normal.stroke), black},
            {ENTRY(listview.header.fill), btnface},
            {ENTRY(listview.header.stroke), black},
            {ENTRY(listview.selected.active.fill), grey(0.7f, 0.8f)},
            {ENTRY(listview.selected.active.stroke), blue},
            {ENTRY(listview.selected.active.text), black},
            {ENTRY(listview.selected.inactive.fill), {0.8416f, 0.8416f, 0.8944f, 0.8f}},
            {ENTRY(listview.selected.inactive.text), black},
            {ENTRY(listview.selected.inactive.stroke), grey(0.5f)},
            {ENTRY(listview.hover.fill), grey(0.8f, 0.85f)},
            {ENTRY(listview.hover.stroke), black},
            {ENTRY(listview.grid), grey(0.85f)},
            {ENTRY(listview.hyperlink), grey(0.3f)},
            {ENTRY(listview.alternate_background), grey(0.976f)},
            {ENTRY(balloon.balloon.fill), grey(0.95f, 0.96f)},
            {ENTRY(balloon.balloon.stroke), grey(0.7f)},
            {ENTRY(balloon.balloon.text), black},
            {ENTRY(balloon.dontDisplay), grey(0.3f)},
        },
        "light");
}

TEST_F(SystemColors, WithoutTheWindows11LookShadesMoveOneStepFurtherFromTheAccent) {
  // In light mode hover.fill goes from 0.8 to 0.9 and selected.stroke from the accent to 0.7, one
  // place along the list of shades. Dark mode moves towards AccentDark3 instead, so hover.fill
  // goes from 0.2 to 0.1.
  set_windows11_look(false);
  check(refreshed(theme_mode_system),
        {
            {ENTRY(defaults.hover.fill), grey(0.9f, 0.85f)},
            {ENTRY(defaults.hover.stroke), grey(0.8f)},
            {ENTRY(defaults.selected.fill), grey(0.8f, 0.8f)},
            {ENTRY(defaults.selected.stroke), grey(0.7f)},
        },
        "light, older look");
  check(refreshed(theme_mode_dark),
        {
            {ENTRY(defaults.hover.fill), grey(0.1f, 0.85f)},
            {ENTRY(defaults.hover.stroke), grey(0.2f)},
            {ENTRY(defaults.selected.fill), grey(0.2f, 0.8f)},
            {ENTRY(defaults.selected.stroke), grey(0.3f)},
        },
        "dark, older look");
}

TEST_F(SystemColors, DarkModeOnALightSystemExchangesBaseColoursAndLightensEveryShade) {
  const color_table t = refreshed(theme_mode_dark);
  EXPECT_TRUE(t.dark);
  // The steps keep their size but are added: the separator is 0.05 + 0.10 = 0.15, where light mode
  // has 0.95 - 0.10 = 0.85. Accent shades are mirrored as well, with AccentDark2 replacing
  // AccentLight2 for hover. control_background breaks the pattern: it is a flat 0.1, not the
  // mirror of btnface, which would be about 0.06.
  check(t,
        {
            {ENTRY(defaults.background), black},
            {ENTRY(defaults.text), white},
            {ENTRY(defaults.background_shade), grey(0.04f)},
            {ENTRY(defaults.control_background), grey(0.1f)},
            {ENTRY(defaults.hover.fill), grey(0.2f, 0.85f)},
            {ENTRY(defaults.hover.stroke), grey(0.3f)},
            {ENTRY(defaults.hover.text), white},
            {ENTRY(defaults.selected.fill), grey(0.3f, 0.8f)},
            {ENTRY(defaults.selected.stroke), blue},
            {ENTRY(defaults.selected.text), white},
            {ENTRY(menu.background), grey(0.05f)},
            {ENTRY(menu.disabled_hover.fill), grey(0.08f)},
            {ENTRY(menu.disabled_hover.stroke), grey(0.18f)},
            {ENTRY(menu.separator), grey(0.15f)},
            {ENTRY(menu.background_shade), grey(0.25f)},
            {ENTRY(rebar.chevron.fill), grey(0.19f)},
            {ENTRY(rebar.chevron.stroke), grey(0.34f)},
            {ENTRY(toolbar.separator), grey(0.19f)},
            {ENTRY(toolbar.disabled_pressed.fill), grey(0.07f)},
            {ENTRY(toolbar.disabled_pressed.stroke), grey(0.17f)},
            {ENTRY(frame.frame.document_frame_background), grey(0.24f)},
            {ENTRY(frame.nav.shadow), grey(0.2f, 0.6f)},
            {ENTRY(frame.nav.frame), grey(0.7f, 0.6f)},
            {ENTRY(frame.nav.highlight), grey(0.3f, 0.6f)},
            {ENTRY(frame.header.inactive.fill), {0.1056f, 0.1056f, 0.1584f, 1}},
            {ENTRY(frame.header.inactive.stroke), white},
            {ENTRY(frame.title_text), white},
            {ENTRY(listview.alternate_background), grey(0.024f)},
            {ENTRY(balloon.balloon.fill), grey(0.05f, 0.96f)},
        },
        "dark");
  // A dark system in "follow" mode gives the same colours without any exchange.
  source.dark = true;
  // The base colours already arrive dark here, so exchanging them would give a white background.
  // Light mode on the same system, checked below, does need the exchange.
  const color_table system_dark = refreshed(theme_mode_system);
  EXPECT_TRUE(system_dark.dark);
  check(system_dark, {{ENTRY(defaults.background), black}, {ENTRY(menu.separator), grey(0.15f)}},
        "dark system");
  check(refreshed(theme_mode_light), {{ENTRY(defaults.background), white}, {ENTRY(defaults.text), black}},
        "light mode on a dark system");
}

TEST_F(SystemColors, HighContrastUsesThePlainBaseColours) {
  tess::headless::set_high_contrast(true);
  color_table t = refreshed(theme_mode_system);
  EXPECT_TRUE(t.high_contrast);
  // The lightness steps are dropped: shades equal the background itself, white instead of 0.96,
  // and separators take the full text colour, black instead of 0.85.
  check(t,
        {
            {ENTRY(defaults.background_shade), white},
            {ENTRY(defaults.control_background), btnface},
            {ENTRY(menu.background), white},
            {ENTRY(menu.disabled_hover.fill), white},
            {ENTRY(menu.disabled_hover.stroke), grey(0.5f)},
            {ENTRY(menu.separator), black},
            {ENTRY(menu.background_shade), black},
            {ENTRY(toolbar.disabled_pressed.fill), white},
            {ENTRY(toolbar.disabled_pressed.stroke), black},
            {ENTRY(rebar.background), white},
        },
        "high contrast");
  // Base colours still change places under high contrast, but control_background stays at btnface
  // instead of the 0.1 of ordinary dark mode.
  t = refreshed(theme_mode_dark);
  check(t, {{ENTRY(defaults.background_shade), black}, {ENTRY(defaults.control_background), btnface}},
        "high contrast, dark");
}

TEST_F(SystemColors, CustomColoursWinAndFeedTheLaterRules) {
  color_table custom;
  // An entry is written as the custom colour, the has_custom flag and the effective colour; the
  // last is left empty for the refresh to fill.
  custom.defaults.background = {{1, 0.9f, 0.8f, 1}, true, {}};
  custom.defaults.hover.fill = {{1, 1, 0, 1}, true, {}};
  custom.defaults.hyperlink = {blue, true, {}};
  custom.menu.background = {{1, 0, 0, 1}, true, {}};
  const color_table t = refreshed(theme_mode_system, custom);
  // On coloured input the steps act on HSL lightness. (1, 0.9, 0.8) has lightness (1 + 0.8) / 2 =
  // 0.9; less 0.04 that is 0.86, which with hue and saturation kept gives (1, 0.86, 0.72). Pure
  // red goes from 0.5 to 0.47, giving (0.94, 0, 0). The custom hover and link colours reach the
  // toolbar and list view unchanged.
  check(t,
        {
            {ENTRY(defaults.background), {1, 0.9f, 0.8f, 1}},
            {ENTRY(defaults.background_shade), {1, 0.86f, 0.72f, 1}},
            {ENTRY(defaults.hover.fill), {1, 1, 0, 1}},
            {ENTRY(defaults.hover.text), black},
            {ENTRY(menu.background), {1, 0, 0, 1}},
            {ENTRY(menu.disabled_hover.fill), {0.94f, 0, 0, 1}},
            {ENTRY(menu.separator), {0.8f, 0, 0, 1}},
            {ENTRY(toolbar.hover.fill), {1, 1, 0, 1}},
            {ENTRY(listview.hyperlink), blue},
            {ENTRY(balloon.balloon.fill), {0.3175f, 0.9825f, 0.9692f, 0.96f}},
            // The desaturated link (0.4, 0.4, 0.6), darkened until it reads on the cyan fill.
            {ENTRY(balloon.dontDisplay), {0.368f, 0.368f, 0.552f, 1}},
        },
        "custom");
  // The tint can also be asked for directly and must agree with the balloon fill stored in the
  // table.
  expect_color(balloon_tint(t), {0.3175f, 0.9825f, 0.9692f, 0.96f}, "balloon_tint");
}

TEST_F(SystemColors, ExchangedModeShowsTheCustomBackgroundAsTextButNeverMovesIt) {
  color_table t;
  const D2D1_COLOR_F warm{1, 0.9f, 0.8f, 1};
  t.defaults.background = {warm, true, {}};
  // Even rounds use dark mode and the last one, 999, follows the system. If a refresh wrote
  // exchanged colours back into the custom fields, the many repeats would expose the drift.
  for (int i = 0; i < 1000; ++i) refresh_system_colors(&t, i % 2 == 0 ? theme_mode_dark : theme_mode_system);
  // The last refresh followed the (light) system; one more in dark mode shows the exchange.
  refresh_system_colors(&t, theme_mode_dark);
  expect_color(t.defaults.text.effective, warm, "custom background shown as text");
  expect_color(t.defaults.background.effective, black, "system text colour shown as background");
  // The exchange may change effective colours only. The background keeps its custom colour and
  // flag even while the text displays it, and the text gains neither.
  EXPECT_TRUE(t.defaults.background.has_custom);
  EXPECT_EQ(t.defaults.background.custom, warm);
  EXPECT_FALSE(t.defaults.text.has_custom);
  EXPECT_EQ(t.defaults.text.custom, D2D1_COLOR_F{});
  refresh_system_colors(&t, theme_mode_system);
  expect_color(t.defaults.background.effective, warm, "back in light mode");
}

TEST_F(SystemColors, AFailingSourceFallsBackToThePlainSystemColoursWithoutAHalfTable) {
  source.fail = true;
  // With dark set as well, a table that had taken over this source's base colours would differ
  // from the plain one compared below.
  source.dark = true;
  color_table failing;
  refresh_system_colors(&failing, theme_mode_system);
  // One read shows that the source was tried, and that it was not asked again after throwing.
  EXPECT_EQ(source.reads, 1);
  // Without a source the refresh goes straight to the plain system colours, which gives the
  // reference table that the failing run has to match.
  set_ui_settings_source(nullptr);
  color_table plain;
  refresh_system_colors(&plain, theme_mode_system);
  EXPECT_EQ(failing.dark, plain.dark);
  for (int i = 0; i < details::system_color_count; ++i)
    EXPECT_EQ(failing.system_colors[i], plain.system_colors[i]);
  // Each lambda has a type of its own, and a braced list in a range-for needs a single one, hence
  // the explicit conversion to pick. The samples are a base colour, an accent shade, a frame
  // colour and the balloon tint.
  for (pick p :
       {pick([](const color_table& t) -> const details::color_entry& { return t.defaults.background; }),
        pick([](const color_table& t) -> const details::color_entry& { return t.defaults.selected.fill; }),
        pick([](const color_table& t) -> const details::color_entry& { return t.frame.nav.frame; }),
        pick([](const color_table& t) -> const details::color_entry& { return t.balloon.balloon.fill; })})
    EXPECT_EQ(p(failing).effective, p(plain).effective);
  EXPECT_FALSE(plain.dark);  // without UI settings the system counts as light
  expect_color(plain.system_colors[details::sys_accent], {0, 120.0f / 255, 215.0f / 255, 1},
               "highlight as accent");
  expect_color(plain.defaults.disabled.effective, grey(109.0f / 255), "grey text");
}

TEST_F(SystemColors, TheDesktopSourceFollowsTheAppearanceAndDerivesTheAccentShades) {
  set_ui_settings_source(&desktop_ui_settings());
  tess::set_system_appearance({true, false, 0x00FF0000});  // dark, pure blue accent
  const color_table t = refreshed(theme_mode_system);
  EXPECT_TRUE(t.dark);
  expect_color(t.system_colors[details::sys_background], black, "background");
  expect_color(t.system_colors[details::sys_accent], blue, "accent");
  // The numbers fit a fixed share of the way to black or white: 54 percent towards black leaves
  // 0.46 of the blue, and the same share towards white lifts red and green to 0.54. AccentLight1
  // goes 14 percent of the way.
  expect_color(t.system_colors[details::sys_accent_dark3], {0, 0, 0.46f, 1}, "AccentDark3");
  expect_color(t.system_colors[details::sys_accent_light3], {0.54f, 0.54f, 1, 1}, "AccentLight3");
  expect_color(t.system_colors[details::sys_accent + 1], {0.14f, 0.14f, 1, 1}, "AccentLight1");
}

// The balloon's small grey note and its links stay readable on its tinted fill, light and dark,
// over the desktop's default accent.
TEST_F(SystemColors, BalloonNotesAndLinksReadOnTheBalloonFill) {
  set_ui_settings_source(&desktop_ui_settings());
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    tess::set_system_appearance({dark, false, 0x00D77800});
    const color_table t = refreshed(theme_mode_system);
    const D2D1_COLOR_F fill = t.balloon.balloon.fill.effective;
    // 4.5 is the WCAG minimum contrast for normal-sized text. The note's colour is read from the
    // table as it stands, while the general hyperlink colour is passed through readable_on for
    // this fill first.
    EXPECT_GE(contrast_ratio(t.balloon.dontDisplay.effective, fill), 4.5f);
    EXPECT_GE(contrast_ratio(readable_on(t.defaults.hyperlink.effective, fill), fill), 4.5f);
  }
}

}  // namespace
}  // namespace vorn::theme
