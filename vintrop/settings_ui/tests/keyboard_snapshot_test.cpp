// Pictures of the Keyboard and Commands pages in the Settings dialog, the Keyboard Map and the New
// Toolbar dialog, light and dark, at 100 % and 150 %, written into the build tree to look at;
// probes pin that the pages fill their area, that no push button overlaps another control and
// that the dark pictures are dark. After a DPI change the dialog shows what a full repaint shows.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/comctl/dark_mode.hpp"
#include "platform/window/appearance.hpp"
#include "platform/window/headless.hpp"
#include "vintrop/settings_ui/commands_page.hpp"
#include "vintrop/settings_ui/keyboard_map.hpp"
#include "vintrop/settings_ui/new_toolbar_dialog.hpp"
#include "vintrop/settings_ui/tests/command_pages_fixture.hpp"
#include "vorn/ui/theme/dark_mode.hpp"
#include "vorn/ui/theme/system_colors.hpp"

namespace {

using namespace settings_test;

// The Settings dialog's context with the Keyboard and Commands pages over the fixture's site.
class SettingsDialogFixture : public CommandPagesFixture {
 protected:
  // The context borrows the fixture's catalog and site, and the pages lambda captures this, so no
  // dialog may outlive the fixture. Index waiting does nothing and search finds nothing, which
  // keeps these tests to the pages themselves.
  vorn::settings::settings_dialog_context keyboard_and_commands() {
    vorn::settings::settings_dialog_context context;
    context.catalog = &environment().catalog();
    context.await_index = [] {};
    context.search = [](std::u16string_view) { return std::vector<std::u16string>{}; };
    context.pages = [this](const vorn::settings::page_callback& callback) {
      auto* catalog = &environment().catalog();
      callback(vorn::settings::page_ptr(
          vorn::com::details::make_value<vorn::settings::keyboard_page>(site.get(), catalog).get()));
      callback(vorn::settings::page_ptr(
          vorn::com::details::make_value<vorn::settings::commands_page>(site.get(), catalog).get()));
    };
    return context;
  }
};

class KeyboardSnapshot : public SettingsDialogFixture {};

// Averages the three colour bytes of one pixel without weighting, so 0x202020 gives 32 and white
// gives 255. The coordinates count from the top left of the whole window picture, frame included,
// not from the client area. Without a picture the result is -1.
int luminance_at(HWND window, int x, int y) {
  cairo_surface_t* shot = tess::headless::snapshot(window);
  if (shot == nullptr) return -1;
  // Cairo may still hold pending drawing; it must be flushed before the image bytes are read
  // directly.
  cairo_surface_flush(shot);
  std::uint32_t v = 0;
  // Rows are stepped by the stride, which may exceed width times 4. Copying into a 32-bit word
  // lets the shifts below pick out the colours whatever the machine's byte order.
  std::memcpy(&v, cairo_image_surface_get_data(shot) + y * cairo_image_surface_get_stride(shot) + x * 4, 4);
  cairo_surface_destroy(shot);
  return int(((v >> 16) & 0xFF) + ((v >> 8) & 0xFF) + (v & 0xFF)) / 3;
}

TEST_F(KeyboardSnapshot, PagesAndDialogsLightAndDarkAt100And150Percent) {
  vorn::theme::install_dark_mode_hook();
  SetPreferredAppMode(PreferredAppMode::AllowDark);
  // Each command goes in at the current entry count, that is at the end, so the list keeps the
  // order of the names.
  auto list = site->GetCommandList(vorn::commands::make_command_id(u"cmdlist-Main"), true, 0x3);
  list->set_name(u"Main", 0);
  for (const auto name : {u"FileOpen", u"FileExit", u"ToolsSettings"})
    list->insert_command_at(vorn::commands::make_command_id(name), list->entry_count());
  // Two themes at two scales make four passes. Each pass writes four pictures, two pages and two
  // dialogs, so a complete run leaves 16 files.
  for (const bool dark : {false, true}) {
    for (const UINT dpi : {96u, 144u}) {
      tess::headless::set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, dpi}});
      // The appearance is set before the colour table is filled, so that the table is built under
      // this pass's theme.
      tess::set_system_appearance({dark, false, 0x00D77800});
      vorn::theme::details::color_table table;
      vorn::theme::refresh_system_colors(&table, vorn::theme::theme_mode_system);
      vorn::theme::set_dark_mode_colors(&table);
      // The scale is worked out in whole numbers: 144 * 100 / 96 is 150, which gives
      // "_dark_150.png" or "_light_150.png".
      const std::string suffix =
          std::string(dark ? "_dark_" : "_light_") + std::to_string(dpi * 100 / 96) + ".png";
      for (const std::u16string_view id : {u"Keyboard", u"Commands"}) {
        vorn::settings::settings_dlg dialog(id, false, keyboard_and_commands());
        dialog.create_modeless(main);
        ShowWindow(dialog.hwnd, SW_SHOW);
        tess::headless::run_until_idle();
        ASSERT_NE(dialog.current_page(), nullptr);
        HWND page = dialog.current_page()->window;
        RECT area{};
        GetWindowRect(page, &area);
        // The least width grows with the DPI: 300 pixels at 96, 450 at 144.
        EXPECT_GT(area.right - area.left, 300 * int(dpi) / 96);
        // Every control lies inside the page, and no shown push button overlaps another control.
        auto push_button = [](HWND w) {
          // A longer class name is cut to 15 characters, which cannot turn it into "Button".
          char16_t name[16] = {};
          GetClassNameW(w, name, 16);
          // The low four bits of a button's style hold its kind, and 0 and 1 are the plain and the
          // default push button. Check boxes, radio buttons and group boxes have higher values and
          // do not count here; a group box overlaps its contents by design.
          return std::u16string_view(name) == u"Button" && (GetWindowLongPtrW(w, GWL_STYLE) & 0xF) <= 1;
        };
        // Holds the visible children met so far. Each new one is compared with those before it, so
        // every pair is looked at once.
        std::vector<std::pair<HWND, RECT>> shown;
        for (HWND child = GetWindow(page, GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT)) {
          RECT r{};
          GetWindowRect(child, &r);
          // The bounds allow one pixel of rounding and also apply to hidden children, because the
          // visibility test comes later. Top edges are not compared.
          EXPECT_GE(r.left, area.left - 1) << GetDlgCtrlID(child);
          EXPECT_LE(r.right, area.right + 1) << GetDlgCtrlID(child);
          EXPECT_LE(r.bottom, area.bottom + 1) << GetDlgCtrlID(child);
          if (!IsWindowVisible(child)) continue;
          for (const auto& [other, other_rect] : shown) {
            RECT common{};
            // Two controls of which neither is a push button may overlap, such as a label inside a
            // group box.
            if (push_button(child) || push_button(other)) {
              EXPECT_FALSE(IntersectRect(&common, &r, &other_rect))
                  << GetDlgCtrlID(child) << " overlaps " << GetDlgCtrlID(other);
            }
          }
          shown.emplace_back(child, r);
        }
        RECT frame{}, client{};
        GetWindowRect(dialog.hwnd, &frame);
        GetClientRect(dialog.hwnd, &client);
        // The probe lies four pixels in from the left and bottom client edges. It goes to screen
        // coordinates and then has the frame's origin subtracted, because the picture starts at
        // the frame: with the frame at 100 and the client area at 108, x becomes 112 and then 12.
        POINT corner{4, client.bottom - 4};
        ClientToScreen(dialog.hwnd, &corner);
        // Comparing with the flag checks both themes: a dark picture must be below 100, a light
        // one at 100 or above.
        EXPECT_EQ(luminance_at(dialog.hwnd, corner.x - frame.left, corner.y - frame.top) < 100, dark);
        EXPECT_TRUE(tess::headless::save_png(dialog.hwnd, std::string(TESS_TEST_OUTPUT_DIR) + "/settings_" +
                                                              (id == u"Keyboard" ? "keyboard" : "commands") +
                                                              suffix));
        DestroyWindow(dialog.hwnd);
      }
      {
        vorn::settings::keyboard_map_dlg map(site.get(), &environment().catalog());
        map.create_modeless(main);
        ShowWindow(map.hwnd, SW_SHOW);
        tess::headless::run_until_idle();
        EXPECT_TRUE(
            tess::headless::save_png(map.hwnd, std::string(TESS_TEST_OUTPUT_DIR) + "/keyboard_map" + suffix));
        DestroyWindow(map.hwnd);
      }
      {
        vorn::settings::new_toolbar_dlg ask(&environment().catalog());
        ask.create_modeless(main);
        ShowWindow(ask.hwnd, SW_SHOW);
        tess::headless::run_until_idle();
        EXPECT_TRUE(
            tess::headless::save_png(ask.hwnd, std::string(TESS_TEST_OUTPUT_DIR) + "/new_toolbar" + suffix));
        DestroyWindow(ask.hwnd);
      }
      // The table is a local of this pass and was handed over by address, so it is withdrawn
      // before it goes out of scope. The dialogs' windows are destroyed by then.
      vorn::theme::set_dark_mode_colors(nullptr);
    }
  }
  // The app mode and the appearance outlast the fixture, so both are put back for the tests that
  // follow.
  SetPreferredAppMode(PreferredAppMode::Default);
  tess::set_system_appearance({});
}

// The clock moves only when the test moves it: a focused edit's caret keeps its blink phase
// between the two pictures, however long a busy machine takes between them.
class DpiChangeSnapshot : public SettingsDialogFixture {
 protected:
  // As a member it is in place before the test body creates a dialog, and it stays until both
  // pictures are taken.
  tess::headless::driven_clock clock;
};

// Copies the picture row by row into a vector without stride padding, so that a comparison sees
// pixels and never the unused bytes at the end of a row. Pixel (x, y) is at y * w + x.
std::vector<std::uint32_t> pixels_of(HWND window) {
  cairo_surface_t* shot = tess::headless::snapshot(window);
  cairo_surface_flush(shot);
  const int w = cairo_image_surface_get_width(shot), h = cairo_image_surface_get_height(shot);
  const int stride = cairo_image_surface_get_stride(shot);
  std::vector<std::uint32_t> out(static_cast<std::size_t>(w * h));
  for (int y = 0; y < h; ++y)
    std::memcpy(&out[static_cast<std::size_t>(y * w)], cairo_image_surface_get_data(shot) + y * stride,
                static_cast<std::size_t>(w) * 4);
  cairo_surface_destroy(shot);
  return out;
}

TEST_F(DpiChangeSnapshot, AfterADpiChangeTheDialogShowsWhatAFullRepaintShows) {
  for (const std::u16string_view id : {u"Keyboard", u"Commands"}) {
    SCOPED_TRACE(tess::utf16_to_utf8(id));
    // The pass before this one left the monitor at 144, so each page has to start again from 96
    // for the change below to be a change.
    tess::headless::set_monitor_dpi(0, 96);
    vorn::settings::settings_dlg dialog(id, false, keyboard_and_commands());
    dialog.create_modeless(main);
    ShowWindow(dialog.hwnd, SW_SHOW);
    tess::headless::run_until_idle();
    tess::headless::set_monitor_dpi(0, 144);
    tess::headless::run_until_idle();
    // Taken after the DPI messages have run but before any forced repaint, so areas the dialog
    // failed to invalidate would still show here.
    const auto shown = pixels_of(dialog.hwnd);
    EXPECT_TRUE(tess::headless::save_png(
        dialog.hwnd, std::string(TESS_TEST_OUTPUT_DIR) + "/dpi_change_" + tess::utf16_to_utf8(id) + ".png"));
    // Invalidates the frame, the background and all children. No flag asks for painting at once,
    // so the drawing happens while the queue is drained on the next line.
    RedrawWindow(dialog.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    tess::headless::run_until_idle();
    const auto repainted = pixels_of(dialog.hwnd);
    EXPECT_TRUE(tess::headless::save_png(dialog.hwnd, std::string(TESS_TEST_OUTPUT_DIR) + "/dpi_change_" +
                                                          tess::utf16_to_utf8(id) + "_repainted.png"));
    // The loop below indexes both pictures by the size of the first, so a difference in size has
    // to end the test here.
    ASSERT_EQ(shown.size(), repainted.size());
    // Counting instead of stopping at the first mismatch lets a failure tell how much of the
    // dialog was stale.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) differing += shown[i] != repainted[i];
    EXPECT_EQ(differing, 0u);
    DestroyWindow(dialog.hwnd);
  }
}

}  // namespace
