// Pictures of the Settings dialog on the General page and with a search narrowing the tree,
// light and dark, at 100 % and 150 %, written into the build tree to look at; probes pin that
// the dark dialog is dark and that every page area is filled by the page.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/comctl/dark_mode.hpp"
#include "platform/window/appearance.hpp"
#include "vintrop/settings_ui/tests/settings_fixture.hpp"
#include "vorn/ui/theme/dark_mode.hpp"
#include "vorn/ui/theme/system_colors.hpp"

namespace {

using namespace settings_test;

class SettingsSnapshot : public SettingsFixture {};

// Reads one pixel of a 32-bit image surface. The flush completes pending drawing before the memory
// is read; the row offset uses the stride, because rows may be padded. The mask drops the top byte
// and leaves 0xRRGGBB.
std::uint32_t rgb_at(cairo_surface_t* s, int x, int y) {
  cairo_surface_flush(s);
  std::uint32_t v = 0;
  std::memcpy(&v, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, 4);
  return v & 0xFFFFFF;
}

// The plain mean of the three channels, from 0 to 255: 0xF0F0F0 gives 240 and 0x202020 gives 32.
int luminance(std::uint32_t rgb) {
  return int(((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF)) / 3;
}

TEST_F(SettingsSnapshot, GeneralPageAndSearchLightAndDarkAt100And150Percent) {
  vorn::theme::install_dark_mode_hook();
  SetPreferredAppMode(PreferredAppMode::AllowDark);
  for (const bool dark : {false, true}) {
    for (const UINT dpi : {96u, 144u}) {
      tess::headless::set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, dpi}});
      tess::set_system_appearance({dark, false, 0x00D77800});
      // The table is filled after the appearance is set and before the dialog exists, so the
      // dialog is created with the colours of this round.
      vorn::theme::details::color_table table;
      vorn::theme::refresh_system_colors(&table, vorn::theme::theme_mode_system);
      vorn::theme::set_dark_mode_colors(&table);
      vorn::settings::settings_dialog_context context;
      context.catalog = &environment().catalog();
      context.await_index = [] {};
      context.search = [](std::u16string_view text) {
        return text.size() < 3 ? std::vector<std::u16string>{} : std::vector<std::u16string>{u"General"};
      };
      vorn::settings::settings_dlg dialog(u"General", false, std::move(context));
      dialog.create_modeless(nullptr);
      ShowWindow(dialog.hwnd, SW_SHOW);
      // Pending messages are handled first, so layout and painting are done when the picture is
      // taken.
      tess::headless::run_until_idle();
      const std::string suffix =
          std::string(dark ? "_dark_" : "_light_") + std::to_string(dpi * 100 / 96) + ".png";

      cairo_surface_t* shot = tess::headless::snapshot(dialog.hwnd);
      ASSERT_NE(shot, nullptr);
      RECT page{};
      GetWindowRect(dialog.current_page()->window, &page);
      // A RECT is passed as two points, which turns its screen coordinates into client coordinates
      // of the dialog.
      MapWindowPoints(nullptr, dialog.hwnd, reinterpret_cast<POINT*>(&page), 2);
      // The minimum width grows with the resolution: 300 pixels at 96 dpi, 450 at 144.
      EXPECT_GT(page.right - page.left, 300 * int(dpi) / 96);
      RECT frame{}, client{};
      GetWindowRect(dialog.hwnd, &frame);
      GetClientRect(dialog.hwnd, &client);
      // The probe lies four pixels in from the lower left corner of the client area. It goes
      // through screen coordinates and then has the window origin subtracted, because the picture
      // starts at the outer frame and not at the client area.
      POINT corner{4, client.bottom - 4};
      ClientToScreen(dialog.hwnd, &corner);
      const std::uint32_t face = rgb_at(shot, corner.x - frame.left, corner.y - frame.top);
      // One comparison serves both modes: below 100 must hold in the dark round and must fail in
      // the light one.
      EXPECT_EQ(luminance(face) < 100, dark) << std::hex << face;
      cairo_surface_destroy(shot);
      EXPECT_TRUE(tess::headless::save_png(dialog.hwnd,
                                           std::string(TESS_TEST_OUTPUT_DIR) + "/settings_general" + suffix));

      SetWindowTextW(GetDlgItem(dialog.hwnd, IDC_SETTINGS_SEARCH), u"theme");
      tess::headless::run_until_idle();
      // The outline keeps the group above the hit, so the found page is still shown in its place
      // in the tree.
      EXPECT_EQ(tree_outline(GetDlgItem(dialog.hwnd, IDC_SETTINGS_TREE)), "Other\n  General\n");
      EXPECT_TRUE(tess::headless::save_png(dialog.hwnd,
                                           std::string(TESS_TEST_OUTPUT_DIR) + "/settings_search" + suffix));
      DestroyWindow(dialog.hwnd);
      // The table is local to this round, so it is withdrawn before it goes out of scope, and
      // after the dialog that used it is destroyed.
      vorn::theme::set_dark_mode_colors(nullptr);
    }
  }
  // The app mode and the appearance outlast the dialog, so both go back to their defaults for
  // later tests.
  SetPreferredAppMode(PreferredAppMode::Default);
  tess::set_system_appearance({});
}

}  // namespace
