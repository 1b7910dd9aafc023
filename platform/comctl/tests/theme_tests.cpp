/*
 * Checks colours and sizes looked up by theme class, part and state, the theme name stored on a
 * window, the dark mode switches, and the messages that tell windows about a change. Tests set the
 * appearance, the application mode or the monitor, then read the effect through a theme handle or
 * count the messages a host window received. That state is shared by the process, and several
 * tests count on starting with a light system and the default application mode. The last two tests
 * cover a text colour forced per thread and frame attributes kept per window.
 */
#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "platform/comctl/tests/comctl_fixture.hpp"
#include "platform/gdi/forced_text_color.hpp"
#include "platform/window/frame_attributes.hpp"
#include "platform/window/monitors.hpp"

namespace {

using comctl_test::count_of;
using comctl_test::Fixture;

class Themes : public Fixture {};

// The theme is opened and closed for every lookup, so a change of appearance between two calls
// shows in the second. The result is empty both when no class in the list is known and when the
// property is not there for the part.
std::optional<COLORREF> color_of(HWND hwnd, const char16_t* cls, int part, int state, int property) {
  HTHEME theme = OpenThemeData(hwnd, cls);
  if (theme == nullptr) return std::nullopt;
  COLORREF c = 0;
  const HRESULT hr = GetThemeColor(theme, part, state, property, &c);
  CloseThemeData(theme);
  return SUCCEEDED(hr) ? std::optional<COLORREF>(c) : std::nullopt;
}

TEST_F(Themes, ColourTablesHoldLightAndDarkVariantsWithFallbacksAndTheAccent) {
  tess::set_system_appearance({false, false, RGB(0, 100, 200)});
  // The two windows differ only in the theme name set on one of them, while the system stays
  // light, so the dark column comes from that name.
  HWND light = host({0, 0, 10, 10});
  HWND dark = host({0, 0, 10, 10});
  ASSERT_EQ(SetWindowTheme(dark, u"DarkMode_Explorer", nullptr), S_OK);
  struct row {
    const char16_t* cls;
    int part, state, property;
    COLORREF light, dark;
  };
  // In the dark variant each channel of the accent moves two fifths of the way to 255: RGB(0, 100,
  // 200) becomes 0 + 102, 100 + 62 and 200 + 22, which is RGB(102, 162, 222). "Button" beside
  // "BUTTON" shows that case does not matter in class names, and "Unknown;ScrollBar" that a list
  // falls through to the first known class.
  const row rows[] = {
      {u"BUTTON", BP_PUSHBUTTON, PBS_NORMAL, TMT_FILLCOLOR, RGB(253, 253, 253), RGB(55, 55, 55)},
      {u"BUTTON", BP_PUSHBUTTON, PBS_DISABLED, TMT_TEXTCOLOR, RGB(160, 160, 160), RGB(120, 120, 120)},
      {u"BUTTON", BP_PUSHBUTTON, PBS_HOT, TMT_TEXTCOLOR, RGB(0, 0, 0), RGB(255, 255, 255)},  // class default
      {u"Button", BP_CHECKBOX, CBS_UNCHECKEDHOT, TMT_BORDERCOLOR, RGB(90, 90, 90),
       RGB(207, 207, 207)},  // part default
      {u"BUTTON", BP_CHECKBOX, CBS_CHECKEDNORMAL, TMT_FILLCOLOR, RGB(0, 100, 200),
       RGB(102, 162, 222)},  // accent
      {u"BUTTON", BP_RADIOBUTTON, RBS_CHECKEDDISABLED, TMT_FILLCOLOR, RGB(191, 191, 191), RGB(90, 90, 90)},
      {u"BUTTON", BP_CHECKBOX, CBS_MIXEDDISABLED, TMT_TEXTCOLOR, RGB(160, 160, 160), RGB(120, 120, 120)},
      {u"EDIT", EP_EDITTEXT, ETS_NORMAL, TMT_FILLCOLOR, RGB(255, 255, 255), RGB(25, 25, 25)},
      {u"EDIT", EP_EDITTEXT, ETS_FOCUSED, TMT_BORDERCOLOR, RGB(0, 100, 200), RGB(102, 162, 222)},
      {u"Header", HP_HEADERITEM, 0, TMT_TEXTCOLOR, RGB(0, 0, 0), RGB(255, 255, 255)},
      {u"ScrollBar", SBP_ARROWBTN, ABS_RIGHTPRESSED, TMT_GLYPHCOLOR, RGB(255, 255, 255), RGB(0, 0, 0)},
      {u"ScrollBar", SBP_THUMBBTNVERT, SCRBS_NORMAL, TMT_FILLCOLOR, RGB(205, 205, 205), RGB(77, 77, 77)},
      {u"Unknown;ScrollBar", SBP_LOWERTRACKVERT, 0, TMT_FILLCOLOR, RGB(240, 240, 240), RGB(23, 23, 23)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.cls, r.cls + std::char_traits<char16_t>::length(r.cls)) + " " +
                 std::to_string(r.part) + "/" + std::to_string(r.state));
    EXPECT_EQ(color_of(light, r.cls, r.part, r.state, r.property), r.light);
    EXPECT_EQ(color_of(dark, r.cls, r.part, r.state, r.property), r.dark);
  }
  // EDIT is a known class, so the empty result here means a missing property, whereas the next
  // line has no known class at all and gets no handle.
  EXPECT_EQ(color_of(light, u"EDIT", EP_EDITTEXT, 0, TMT_GLYPHCOLOR), std::nullopt);
  EXPECT_EQ(OpenThemeData(light, u"Nothing;Else"), nullptr);
}

TEST_F(Themes, HandlesAndArgumentsAreChecked) {
  HTHEME theme = OpenThemeData(nullptr, u"BUTTON");
  ASSERT_NE(theme, nullptr);
  COLORREF c;
  EXPECT_EQ(GetThemeColor(theme, BP_PUSHBUTTON, 0, TMT_FILLCOLOR, nullptr), E_POINTER);
  // The handle is valid here, so an unknown part and property give an error about the property and
  // not about the handle.
  EXPECT_EQ(GetThemeColor(theme, 99, 99, 12345, &c), E_PROP_ID_UNSUPPORTED);
  SIZE size;
  // A push button has no size of its own, unlike the check box and radio button measured in the
  // next test.
  EXPECT_EQ(GetThemePartSize(theme, nullptr, BP_PUSHBUTTON, 0, nullptr, TS_TRUE, &size),
            E_PROP_ID_UNSUPPORTED);
  EXPECT_EQ(DrawThemeBackground(theme, nullptr, BP_PUSHBUTTON, 0, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(CloseThemeData(theme), S_OK);
  // A handle that has been closed is recognised and answered with an error, both on a second close
  // and on a later lookup.
  EXPECT_EQ(CloseThemeData(theme), E_HANDLE);
  EXPECT_EQ(GetThemeColor(theme, BP_PUSHBUTTON, 0, TMT_FILLCOLOR, &c), E_HANDLE);
  // The value was not obtained from any window, so it must be refused as a handle.
  EXPECT_EQ(SetWindowTheme(reinterpret_cast<HWND>(0x4321), u"DarkMode_Explorer", nullptr), E_HANDLE);
}

TEST_F(Themes, PartSizesFollowTheDpi) {
  tess::headless::set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 144}});
  HWND w = host({10, 10, 100, 100});
  HTHEME theme = OpenThemeData(w, u"BUTTON");
  SIZE size{};
  EXPECT_EQ(GetThemePartSize(theme, nullptr, BP_CHECKBOX, CBS_UNCHECKEDNORMAL, nullptr, TS_TRUE, &size),
            S_OK);
  // At 144 dpi a 13 pixel box would measure 19.5 and a 17 pixel arrow button 25.5; the expected 20
  // and 26 are those values rounded up.
  EXPECT_EQ(size, (SIZE{20, 20}));
  HDC dc = GetDC(w);
  EXPECT_EQ(GetThemePartSize(theme, dc, BP_RADIOBUTTON, 0, nullptr, TS_DRAW, &size), S_OK);
  EXPECT_EQ(size, (SIZE{20, 20}));
  ReleaseDC(w, dc);
  CloseThemeData(theme);
  theme = OpenThemeData(nullptr, u"ScrollBar");  // no window: the system DPI
  EXPECT_EQ(GetThemePartSize(theme, nullptr, SBP_ARROWBTN, ABS_UPNORMAL, nullptr, TS_TRUE, &size), S_OK);
  EXPECT_EQ(size, (SIZE{26, 26}));
  CloseThemeData(theme);
}

TEST_F(Themes, WindowThemeNameIsStoredForPaintersAndAnnounced) {
  HWND w = host({0, 0, 10, 10});
  EXPECT_EQ(tess::window_theme_name(w), u"");
  EXPECT_FALSE(tess::window_theme_is_dark(w));
  ASSERT_EQ(SetWindowTheme(w, u"DarkMode_Explorer", nullptr), S_OK);
  EXPECT_EQ(tess::window_theme_name(w), u"DarkMode_Explorer");
  EXPECT_TRUE(tess::window_theme_is_dark(w));
  // The counts add up over the window's life: one message for setting the name and, further down,
  // a second for taking it away.
  EXPECT_EQ(count_of(w, WM_THEMECHANGED), 1u);
  // A null name removes the stored one, and the window is light again.
  ASSERT_EQ(SetWindowTheme(w, nullptr, nullptr), S_OK);
  EXPECT_EQ(tess::window_theme_name(w), u"");
  EXPECT_FALSE(tess::window_theme_is_dark(w));
  EXPECT_EQ(count_of(w, WM_THEMECHANGED), 2u);
}

TEST_F(Themes, ItemsViewFollowsTheApplicationDarkModeButNotUnderHighContrast) {
  HWND header = host({0, 0, 10, 10});
  SetWindowTheme(header, u"ItemsView", nullptr);
  // No window is given, so the colour can follow only the system appearance and the application
  // mode.
  const auto items_fill = [] { return color_of(nullptr, u"ItemsView", 0, 0, TMT_FILLCOLOR); };
  const auto header_text = [&] { return color_of(header, u"Header", HP_HEADERITEM, 0, TMT_TEXTCOLOR); };
  EXPECT_EQ(items_fill(), RGB(255, 255, 255));
  tess::set_system_appearance({true, false, RGB(0, 120, 215)});
  EXPECT_EQ(items_fill(), RGB(255, 255, 255));  // the application has not allowed dark mode
  // AllowDark follows the system, which has been dark since the step before, so the colours turn
  // at once.
  SetPreferredAppMode(PreferredAppMode::AllowDark);
  EXPECT_EQ(items_fill(), RGB(25, 25, 25));
  EXPECT_EQ(header_text(), RGB(255, 255, 255));
  // High contrast wins over both the dark system and the application's permission, for the items
  // as well as the header.
  tess::set_system_appearance({true, true, RGB(0, 120, 215)});
  EXPECT_EQ(items_fill(), RGB(255, 255, 255));
  EXPECT_EQ(header_text(), RGB(0, 0, 0));
  tess::set_system_appearance({false, false, RGB(0, 120, 215)});
  // The call answers the mode it replaces. ForceDark gives dark colours even though the system has
  // just been set to light.
  EXPECT_EQ(SetPreferredAppMode(PreferredAppMode::ForceDark), PreferredAppMode::AllowDark);
  EXPECT_EQ(items_fill(), RGB(25, 25, 25));
}

TEST_F(Themes, DarkModeEntryPointsFollowThePreferenceAndThePerWindowFlag) {
  HWND w = host({0, 0, 10, 10});
  EXPECT_FALSE(ShouldAppsUseDarkMode());
  tess::set_system_appearance({true, false, RGB(0, 120, 215)});
  EXPECT_TRUE(ShouldAppsUseDarkMode());
  RefreshImmersiveColorPolicyState();
  // The return value says that the flag was stored for a real window. Whether dark mode is allowed
  // also depends on the application mode, so the query below still says no.
  EXPECT_TRUE(AllowDarkModeForWindow(w, true));
  EXPECT_FALSE(IsDarkModeAllowedForWindow(w));  // the application mode is still Default
  EXPECT_EQ(SetPreferredAppMode(PreferredAppMode::AllowDark), PreferredAppMode::Default);
  EXPECT_TRUE(IsDarkModeAllowedForWindow(w));
  EXPECT_TRUE(tess::app_uses_dark_mode());
  EXPECT_TRUE(AllowDarkModeForWindow(w, false));
  EXPECT_FALSE(IsDarkModeAllowedForWindow(w));
  EXPECT_FALSE(AllowDarkModeForWindow(reinterpret_cast<HWND>(0x4321), true));
  // A value outside the enumeration answers the current mode and changes nothing: the next call
  // still finds AllowDark as the mode it replaces.
  EXPECT_EQ(SetPreferredAppMode(static_cast<PreferredAppMode>(17)), PreferredAppMode::AllowDark);
  EXPECT_EQ(SetPreferredAppMode(PreferredAppMode::ForceLight), PreferredAppMode::AllowDark);
  EXPECT_FALSE(tess::app_uses_dark_mode());
}

TEST_F(Themes, AppearanceChangesReachEveryWindowOnce) {
  HWND top = host({0, 0, 100, 100});
  HWND child = host({0, 0, 10, 10}, WS_CHILD | WS_VISIBLE, top);
  // An empty appearance equals the one the test starts with, so the call reports no change.
  EXPECT_FALSE(tess::set_system_appearance({}));  // nothing changed, nothing sent
  EXPECT_EQ(count_of(top, WM_THEMECHANGED), 0u);
  EXPECT_TRUE(tess::set_system_appearance({true, false, RGB(0, 120, 215)}));
  EXPECT_EQ(count_of(top, WM_THEMECHANGED), 1u);
  EXPECT_EQ(count_of(child, WM_THEMECHANGED), 1u);
  EXPECT_EQ(count_of(top, WM_SETTINGCHANGE), 1u);
  // High contrast is the system parameter itself.
  EXPECT_TRUE(tess::set_system_appearance({true, true, RGB(0, 120, 215)}));
  HIGHCONTRASTW hc;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof hc, &hc, 0));
  EXPECT_TRUE(hc.dwFlags & HCF_HIGHCONTRASTON);
  tess::headless::set_high_contrast(false);
  EXPECT_FALSE(tess::current_system_appearance().high_contrast);
  // The child was told once about the dark system and once about high contrast. At this point
  // switching high contrast off has not added a third message.
  EXPECT_EQ(count_of(child, WM_THEMECHANGED), 2u);
}

TEST_F(Themes, WindowsOfOtherThreadsGetTheAnnouncementPosted) {
  // Hands the steps over between the threads: 1 means the other thread's window exists, 2 means
  // the appearance has been changed.
  std::atomic<int> stage{0};
  std::size_t theme_changes = 0;
  std::thread other([&] {
    HWND w = host({0, 0, 10, 10});
    stage = 1;
    stage.notify_one();
    while (stage != 2) {  // takes the broadcast WM_SETTINGCHANGE that is sent meanwhile
      // The thread has to keep handling messages here, because a message sent to its window makes
      // the sender wait until this thread takes it.
      tess::headless::run_until_idle();
      std::this_thread::yield();
    }
    // The theme message is posted, so it may still be queued when stage turns 2; this last run
    // takes it before the count.
    tess::headless::run_until_idle();
    theme_changes = count_of(w, WM_THEMECHANGED);
    DestroyWindow(w);
  });
  stage.wait(0);
  EXPECT_TRUE(tess::set_system_appearance({true, false, RGB(0, 120, 215)}));
  // No notify is needed, since the other thread polls the value in its loop.
  stage = 2;
  other.join();
  // The plain counter is read after join, which makes the other thread's write visible here.
  EXPECT_EQ(theme_changes, 1u);
}

TEST_F(Themes, ForcedTextColourReplacesTheColourSetOnThisThreadOnly) {
  HDC dc = GetDC(nullptr);
  SetTextColor(dc, RGB(1, 2, 3));
  tess::set_thread_forced_text_color(RGB(200, 200, 200));
  // The call still answers the colour that was in the DC. Forcing a colour does not touch the DC
  // by itself; it replaces the colour passed to the next SetTextColor.
  EXPECT_EQ(SetTextColor(dc, RGB(10, 20, 30)), RGB(1, 2, 3));
  EXPECT_EQ(dc->text_color, RGB(200, 200, 200));
  // This thread has forced nothing, so its own DC takes the colour it is given. It is joined at
  // once, while the force on the first thread is still in place.
  std::thread([&] {
    HDC other = GetDC(nullptr);
    SetTextColor(other, RGB(10, 20, 30));
    EXPECT_EQ(other->text_color, RGB(10, 20, 30));
    ReleaseDC(nullptr, other);
  }).join();
  // The force lasts until it is taken back, so it has to be cleared or later tests on this thread
  // would draw with it.
  tess::set_thread_forced_text_color(std::nullopt);
  SetTextColor(dc, RGB(10, 20, 30));
  EXPECT_EQ(dc->text_color, RGB(10, 20, 30));
  ReleaseDC(nullptr, dc);
}

TEST_F(Themes, FrameAttributesAreRecordedPerWindow) {
  HWND w = host({0, 0, 10, 10});
  HWND other = host({0, 0, 10, 10});
  BOOL dark = TRUE;
  // The struct holds the address of dark and not its value, so the second call below sends FALSE
  // through the same struct.
  WINDOWCOMPOSITIONATTRIBDATA data{WCA_USEDARKMODECOLORS, &dark, sizeof dark};
  EXPECT_TRUE(SetWindowCompositionAttribute(w, &data));
  EXPECT_TRUE(tess::window_uses_dark_frame(w));
  EXPECT_FALSE(tess::window_uses_dark_frame(other));
  dark = FALSE;
  EXPECT_TRUE(SetWindowCompositionAttribute(w, &data));
  EXPECT_FALSE(tess::window_uses_dark_frame(w));
  // A size that does not fit a BOOL is refused.
  WINDOWCOMPOSITIONATTRIBDATA wrong{WCA_USEDARKMODECOLORS, &dark, 1};
  EXPECT_FALSE(SetWindowCompositionAttribute(w, &wrong));

  const int corner = DWMWCP_ROUNDSMALL;
  EXPECT_EQ(DwmSetWindowAttribute(w, DWMWA_WINDOW_CORNER_PREFERENCE, &corner, sizeof corner), S_OK);
  EXPECT_EQ(tess::window_corner_preference(w), DWMWCP_ROUNDSMALL);
  // The second window was never given a preference and must still report the default.
  EXPECT_EQ(tess::window_corner_preference(other), DWMWCP_DEFAULT);
  int read = -1;
  EXPECT_EQ(DwmGetWindowAttribute(w, DWMWA_WINDOW_CORNER_PREFERENCE, &read, sizeof read), S_OK);
  EXPECT_EQ(read, DWMWCP_ROUNDSMALL);
  // A value outside the corner preferences is refused, and so is an attribute number that is not
  // supported.
  const int bad = 9;
  EXPECT_EQ(DwmSetWindowAttribute(w, DWMWA_WINDOW_CORNER_PREFERENCE, &bad, sizeof bad), E_INVALIDARG);
  EXPECT_EQ(DwmSetWindowAttribute(w, 2, &corner, sizeof corner), E_INVALIDARG);  // not kept
  // The DWM dark-frame attribute and the composition attribute set the same frame.
  dark = TRUE;
  // The frame was last seen light, so the dark frame read next can come only from this call.
  EXPECT_EQ(DwmSetWindowAttribute(w, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof dark), S_OK);
  EXPECT_TRUE(tess::window_uses_dark_frame(w));
  EXPECT_EQ(DwmSetWindowAttribute(reinterpret_cast<HWND>(0x4321), DWMWA_WINDOW_CORNER_PREFERENCE, &corner,
                                  sizeof corner),
            E_HANDLE);
}

}  // namespace
