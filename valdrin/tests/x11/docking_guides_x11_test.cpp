// The docking guides and the drop preview of the product on an X server of the test's own that
// offers a 32-bit visual, without a window manager, with and without a compositing manager: the
// screen shows what is behind the guide's cut corners, and the preview leaves the guide under the
// pointer visible (without a compositing manager it is an outline with the layout showing inside).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "valdrin/tests/x11/server_facts.hpp"
#include "vintrop/zentrad/tests/own_display.hpp"
#include "vintrop/zentrad/tests/program_run.hpp"

namespace {

using namespace std::chrono_literals;
using zentrad_tests::new_windows;
using zentrad_tests::screen_image;
using zentrad_tests::wait_until;
using zentrad_tests::x11_client;
using zentrad_tests::x_window;

constexpr std::uint8_t key_alt = 64, key_f4 = 70;

bool inside(const x_window& w, int x, int y) {
  return x >= w.x && x < w.x + w.width && y >= w.y && y < w.y + w.height;
}

// The screen's pixel at (x, y) of a capture of `area`.
std::uint32_t pixel(const screen_image& image, const x_window& area, int x, int y) {
  return image.at(x - area.x, y - area.y);
}

// The product on a server of its own without a window manager (param: with a compositing
// manager).
class DockingGuidesOnX11 : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display.ready()) << "no X server of its own";
    ASSERT_TRUE(x.connected());
    ASSERT_TRUE(server.offers_32_bit_visual()) << "the server offers no 32-bit visual";
    if (GetParam()) {
      if (std::system("command -v xcompmgr >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xcompmgr";
      manager = zentrad_tests::detail::spawn({"xcompmgr"});
      ASSERT_TRUE(wait_until([&] { return server.compositing_manager(); }, 10s))
          << "the compositing manager did not start";
    }
    ASSERT_TRUE(run.start());
    const auto shown = zentrad_tests::wait_focused_main_window(x);
    ASSERT_TRUE(shown.has_value()) << "the main window was not shown with the focus";
    main = *shown;
  }
  void TearDown() override { zentrad_tests::detail::end(manager); }
  std::string png(const char* name) const {
    return zentrad_tests::output_path(std::string(name) + (GetParam() ? "_compositor" : "") + "_x11.png");
  }

  zentrad_tests::own_display display{false};
  x11_client x;  // on that display
  valdrin_tests::server_facts server;
  pid_t manager = 0;
  zentrad_tests::program_run run{TESS_ZENTRAD, {"valdrin.so", "valdrin.cdxv2", "verify.key", "decrypt.key"}};
  x_window main{};
};

TEST_P(DockingGuidesOnX11, TheGuidesCutCornersShowWhatIsBehindAndTheDropPreviewLeavesTheGuideInSight) {
  const bool blended = GetParam();
  // Layered windows get the 32-bit visual only while a compositing manager blends them.
  const int layered_depth = blended ? 32 : 24;
  const auto before_drag = x.viewable_top_levels();
  // The Devices pane's header dragged towards the middle of the document area: the guides show.
  const int from_x = main.x + 100, from_y = main.y + 35;
  x.move_pointer(from_x, from_y);
  x.press(1);
  x_window left_guide{}, centre_guide{};
  int step = 0;
  const bool guides = wait_until(
      [&] {
        step = std::min(step + 1, 40);
        x.move_pointer(from_x + 12 * step, from_y + 6 * step);
        for (const auto& w : new_windows(before_drag, x.viewable_top_levels())) {
          if (!w.override_redirect) continue;
          if (w.width == 34 && w.height == 34 && (left_guide.id == 0 || w.x < left_guide.x)) left_guide = w;
          if (w.width == 102 && w.height == 102) centre_guide = w;
        }
        return left_guide.id != 0 && centre_guide.id != 0;
      },
      10s);
  if (!guides) x.release(1);
  ASSERT_TRUE(guides) << "dragging the pane's header showed no docking guides";
  const auto with_guides = x.viewable_top_levels();
  const screen_image guide = zentrad_tests::wait_settled(x, left_guide);
  const screen_image before = zentrad_tests::wait_settled(x, main);
  const std::optional<x_window> pane_before = x.find_titled("Devices");
  EXPECT_TRUE(x11_client::write_png(before, png("docking_guides")));

  // The centre guide is cut to its cross: its corners show what is behind, never black.
  EXPECT_EQ(server.depth(centre_guide.id), layered_depth);
  const screen_image cross = x.capture(centre_guide);
  int black = 0;
  for (const int cy : {2, cross.height - 12})
    for (const int cx : {2, cross.width - 12})
      for (int y = cy; y < cy + 10; ++y)
        for (int px = cx; px < cx + 10; ++px) black += cross.at(px, y) == 0;
  EXPECT_EQ(black, 0) << "black pixels in the centre guide's corners";

  // Over the left guide: the preview of the left edge, over the guide's place.
  x.move_pointer(left_guide.x + 17, left_guide.y + 17);
  x_window preview{};
  const bool previewed = wait_until(
      [&] {
        for (const auto& w : new_windows(with_guides, x.viewable_top_levels()))
          if (w.override_redirect && inside(w, left_guide.x, left_guide.y) && w.height > 100) preview = w;
        return preview.id != 0;
      },
      10s);
  const screen_image shown = zentrad_tests::wait_settled(x, main);
  const screen_image guide_over_preview = x.capture(left_guide);
  const std::optional<x_window> pane = x.find_titled("Devices");
  EXPECT_TRUE(x11_client::write_png(shown, png("docking_drop_preview")));
  x.release(1);
  ASSERT_TRUE(previewed) << "no drop preview over the left guide";
  EXPECT_EQ(server.depth(preview.id), layered_depth);
  // Inside the preview, away from its edges, the guide and the pane: a tint of the layout with a
  // compositing manager, the layout as it was without one (an outline). The guide stays over it.
  int same = 0, tinted = 0;
  for (int y = preview.y + 8; y < preview.y + preview.height - 8; y += 4)
    for (int px = preview.x + 8; px < preview.x + preview.width - 8; px += 4) {
      if (!inside(main, px, y) || inside(left_guide, px, y) || (pane_before && inside(*pane_before, px, y)) ||
          (pane && inside(*pane, px, y)))
        continue;
      (pixel(shown, main, px, y) == pixel(before, main, px, y) ? same : tinted) += 1;
    }
  EXPECT_GT(same + tinted, 100);
  EXPECT_EQ(guide_over_preview.pixels, guide.pixels) << "the preview covers the guide";
  if (blended) {
    EXPECT_EQ(same, 0) << "the preview does not tint the layout";
  } else {
    EXPECT_EQ(tinted, 0) << "the preview covers the layout";
    const int edge_y = preview.y + preview.height / 2;
    EXPECT_NE(pixel(shown, main, preview.x + 1, edge_y), pixel(before, main, preview.x + 1, edge_y))
        << "no outline at the preview's edge";
  }

  x.chord({key_alt, key_f4});
  const auto status = run.wait_exit(20s);
  ASSERT_TRUE(status.has_value()) << "Alt+F4 did not close the program";
}

INSTANTIATE_TEST_SUITE_P(CompositingManager, DockingGuidesOnX11, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Running" : "None"; });

}  // namespace
