// Pictures of the Colors page in the Settings dialog, light and dark, at 100 % and 150 %, and of
// the editor with a half-transparent colour, written into the build tree to look at; probes pin
// the wheel (red straight up, cyan straight down, grey centre) and the checkerboard under a
// transparent preview.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/comctl/dark_mode.hpp"
#include "platform/window/appearance.hpp"
#include "vintrop/settings_ui/colors_page.hpp"
#include "vintrop/settings_ui/tests/settings_fixture.hpp"
#include "vorn/ui/theme/dark_mode.hpp"
#include "vorn/ui/theme/system_colors.hpp"

namespace {

using namespace settings_test;

// Four passes, light and dark at 96 and 144 dpi, each set up the headless monitor and system
// appearance, then build a theme site, a page and a modeless dialog from them. That order matters,
// because the site reads the appearance on refresh and the page takes its colours from the site.
// After the first picture the test types a colour into the page, saves a second one and reads
// pixels from a snapshot of the page alone. The appearance, app mode and dark-mode colours are
// shared by the process, so they are put back afterwards.
class shell_colors : public vorn::com::details::object<shell_colors, vorn::theme::theme_site_impl> {};

class ColorsSnapshot : public SettingsFixture {};

// Expects an image surface with four bytes per pixel and a point inside it, as nothing is
// bounds-checked. The flush makes cairo finish pending drawing before the memory is read, and the
// mask drops the top byte, which holds alpha or nothing.
std::uint32_t rgb_at(cairo_surface_t* s, int x, int y) {
  cairo_surface_flush(s);
  std::uint32_t v = 0;
  std::memcpy(&v, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, 4);
  return v & 0xFFFFFF;
}

// Shift 16 gives red, 8 green and 0 blue, so 0x3080C0 with shift 8 gives 0x80.
int channel(std::uint32_t rgb, int shift) { return int((rgb >> shift) & 0xFF); }

TEST_F(ColorsSnapshot, ColorsPageLightAndDarkAt100And150Percent) {
  vorn::theme::install_dark_mode_hook();
  SetPreferredAppMode(PreferredAppMode::AllowDark);
  for (const bool dark : {false, true}) {
    for (const UINT dpi : {96u, 144u}) {
      tess::headless::set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, dpi}});
      tess::set_system_appearance({dark, false, 0x00D77800});
      auto site = vorn::com::details::make_value<shell_colors>();
      site->set_theming_mode(vorn::theme::theme_mode_system);
      site->refresh();
      vorn::theme::set_dark_mode_colors(site->current_colors());
      auto* catalog = &environment().catalog();
      auto page = vorn::com::details::make_value<vorn::settings::color_page>(
          catalog, site.get(), site->enumerate_all_colors(catalog));
      vorn::settings::settings_dialog_context context;
      context.catalog = catalog;
      // No search index takes part: waiting returns at once and a search finds nothing.
      context.await_index = [] {};
      context.search = [](std::u16string_view) { return std::vector<std::u16string>{}; };
      // The callback hands out this same page, so the test can reach the shown page's window and
      // wheel through `page`.
      auto one = vorn::settings::page_ptr(page.get());
      context.pages = [one](const vorn::settings::page_callback& cb) { cb(one); };
      vorn::settings::settings_dlg dialog(u"Colors", false, std::move(context));
      dialog.create_modeless(nullptr);
      ShowWindow(dialog.hwnd, SW_SHOW);
      tess::headless::run_until_idle();
      // 144 * 100 / 96 is 150, so the dark pass at that dpi writes settings_colors_dark_150.png.
      const std::string suffix =
          std::string(dark ? "_dark_" : "_light_") + std::to_string(dpi * 100 / 96) + ".png";
      EXPECT_TRUE(tess::headless::save_png(dialog.hwnd,
                                           std::string(TESS_TEST_OUTPUT_DIR) + "/settings_colors" + suffix));

      // A half-transparent mid-lightness colour: the wheel at full strength, checkerboards.
      SetWindowTextW(GetDlgItem(page->hwnd, IDC_COLORS_HEX), u"3080c0");
      SetWindowTextW(GetDlgItem(page->hwnd, IDC_COLORS_LIGHTNESS), u"50");
      SetWindowTextW(GetDlgItem(page->hwnd, IDC_COLORS_ALPHA), u"40");
      tess::headless::run_until_idle();
      UpdateWindow(page->hwnd);
      tess::headless::run_until_idle();
      EXPECT_TRUE(tess::headless::save_png(
          dialog.hwnd, std::string(TESS_TEST_OUTPUT_DIR) + "/settings_colors_editor" + suffix));

      // The page is captured without its dialog, so pixel positions count from the page's own
      // corner. The surface belongs to the test until cairo_surface_destroy.
      cairo_surface_t* shot = tess::headless::snapshot(page->hwnd);
      ASSERT_NE(shot, nullptr);
      const auto& b = page->wheel_box();
      const float s = float(dpi) / 96;
      // The box is in 96-dpi units and is scaled to pixels here. Three units inward, 4.5 pixels at
      // 150 %, keep the probes off the rim.
      const int cx = int((b.left + b.right) / 2 * s), top = int((b.top + 3) * s),
                bottom = int((b.bottom - 3) * s);
      const std::uint32_t up = rgb_at(shot, cx, top), down = rgb_at(shot, cx, bottom);
      // This probe lies 8 units below the middle, 12 pixels at 150 %, so it leans slightly to
      // cyan; the red and blue comparison below therefore allows a difference of 60.
      const std::uint32_t centre = rgb_at(shot, cx, int((b.top + b.bottom) / 2 * s) + int(8 * s));
      EXPECT_GT(channel(up, 16), 200) << std::hex << up;  // red
      EXPECT_LT(channel(up, 8), 60) << std::hex << up;
      EXPECT_LT(channel(down, 16), 60) << std::hex << down;  // cyan
      EXPECT_GT(channel(down, 8), 200) << std::hex << down;
      EXPECT_GT(channel(down, 0), 200) << std::hex << down;
      EXPECT_NEAR(channel(centre, 16), channel(centre, 0), 60) << std::hex << centre;  // greyish
      // The "Selected" preview shows two shades of the checkerboard through the colour.
      RECT preview{};
      GetWindowRect(GetDlgItem(page->hwnd, IDC_COLORS_SELECTED_PREVIEW), &preview);
      // With a null source window the points are screen coordinates, and the count of 2 converts
      // both corners of the rectangle.
      MapWindowPoints(nullptr, page->hwnd, reinterpret_cast<POINT*>(&preview), 2);
      const std::uint32_t a = rgb_at(shot, preview.left + int(5 * s), preview.top + int(5 * s));
      // Ten units to the right in the same row, so an opaque preview would give the same colour
      // twice.
      const std::uint32_t c = rgb_at(shot, preview.left + int(15 * s), preview.top + int(5 * s));
      EXPECT_NE(a, c);
      cairo_surface_destroy(shot);
      DestroyWindow(dialog.hwnd);
      // Cleared while `site` still exists, since it is released at the end of this pass.
      vorn::theme::set_dark_mode_colors(nullptr);
    }
  }
  SetPreferredAppMode(PreferredAppMode::Default);
  tess::set_system_appearance({});
}

}  // namespace
