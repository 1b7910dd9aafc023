// zentrad at the desktop's DPI: started at 96, 120 and 144 DPI its main window and its Settings
// dialog take the room their content needs at that scale; a DPI change while it runs lays the
// Settings dialog out again and leaves nothing of the old layout on the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "program_run.hpp"
#include "zentrad_x11_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using zentrad_tests::ink;
using zentrad_tests::open_settings_dialog;
using zentrad_tests::read_file;
using zentrad_tests::screen_image;
using zentrad_tests::wait_until;
using zentrad_tests::x11_client;
using zentrad_tests::x_window;

constexpr std::uint8_t key_escape = 9;

std::string output_path(const std::string& name) { return std::string(TESS_TEST_OUTPUT_DIR) + "/" + name; }

std::string resources_for(int dpi) {
  return dpi == 96 ? std::string() : "Xft.dpi:\t" + std::to_string(dpi) + "\n";
}

// A number of the stored placement's rectangle (0 when the field is left out, as zeros are).
int placement_field(const std::string& settings, const std::string& name) {
  const auto rect = settings.find("\"rcNormalPosition\":{");
  if (rect == std::string::npos) return -1;
  const auto end = settings.find('}', rect);
  const auto at = settings.find("\"" + name + "\":", rect);
  if (at == std::string::npos || at > end) return 0;
  return std::stoi(settings.substr(at + name.size() + 3));
}

class DpiOnX11 : public zentrad_tests::started_zentrad {};

// Whether the picture holds a black rectangle of at least width x height pixels (a control's
// area shown before anything painted it).
bool has_black_box(const screen_image& image, int width, int height) {
  std::vector<int> rows(static_cast<std::size_t>(image.width), 0);  // black pixels ending here, per column
  for (int y = 0; y < image.height; ++y) {
    int run = 0;
    for (int x = 0; x < image.width; ++x) {
      auto& column = rows[static_cast<std::size_t>(x)];
      column = (image.at(x, y) & 0xFFFFFF) == 0 ? column + 1 : 0;
      run = column >= height ? run + 1 : 0;
      if (run >= width) return true;
    }
  }
  return false;
}

// The size of the desktop's work area (_NET_WORKAREA when set, else the 1280x1024 screen).
std::pair<int, int> work_area_size(x11_client& x) {
  const std::string area = x.property(x.root(), "_NET_WORKAREA");
  if (area.size() < 16) return {1280, 1024};
  std::uint32_t values[4];
  std::memcpy(values, area.data(), sizeof values);
  return {static_cast<int>(values[2]), static_cast<int>(values[3])};
}

TEST_F(DpiOnX11, TheMainWindowAndTheSettingsDialogAreSizedForTheDpiAtStart) {
  std::map<int, int> dialog_width;
  for (const int dpi : {96, 120, 144}) {
    SCOPED_TRACE(dpi);
    x.set_resources(resources_for(dpi));
    auto& run = fresh_run();
    ASSERT_TRUE(start()) << failure;
    const auto dialog = open_settings_dialog(x, with_main);
    ASSERT_TRUE(dialog.has_value()) << "Alt+T, S opened no Settings dialog";
    // As soon as it has the focus: no control's area is black while it waits for its paint.
    const screen_image first = x.capture(*dialog);
    if (has_black_box(first, 12, 8)) {
      EXPECT_TRUE(
          x11_client::write_png(first, output_path("dpi_settings_first_" + std::to_string(dpi) + ".png")));
      ADD_FAILURE() << "a black box in the dialog's first picture";
    }
    dialog_width[dpi] = dialog->width;
    EXPECT_TRUE(x11_client::write_png(x.capture(*dialog),
                                      output_path("dpi_settings_" + std::to_string(dpi) + ".png")));
    x.chord({key_escape});
    ASSERT_TRUE(wait_until(
        [&] {
          const auto now = x.viewable_top_levels();
          return std::none_of(now.begin(), now.end(), [&](const x_window& w) { return w.id == dialog->id; });
        },
        5s));

    // The default size is three quarters of the work area at 96 DPI, grown with the DPI up to
    // the whole work area.
    ASSERT_TRUE(run.terminate());
    ASSERT_TRUE(run.wait_exit(15s).has_value());
    const std::string settings = read_file(run.settings_file());
    const auto [work_width, work_height] = work_area_size(x);
    EXPECT_EQ(placement_field(settings, "right") - placement_field(settings, "left"),
              std::min(work_width, (work_width * 3 / 4 * dpi + 48) / 96))
        << settings.substr(0, 300);
    EXPECT_EQ(placement_field(settings, "bottom") - placement_field(settings, "top"),
              std::min(work_height, (work_height * 3 / 4 * dpi + 48) / 96))
        << settings.substr(0, 300);
  }
  x.set_resources({});
  // The dialog grows with its content (its dialog units are whole pixels, which may round up).
  for (const int dpi : {120, 144}) {
    EXPECT_GE(dialog_width[dpi] * 96, dialog_width[96] * (dpi - 2)) << dpi;
    EXPECT_LE(dialog_width[dpi] * 96, dialog_width[96] * dpi * 11 / 10) << dpi;
  }
}

TEST_F(DpiOnX11, ADpiChangeAndBackLeavesTheMainWindowAtItsFirstSizeAndPlace) {
  x.set_resources({});
  ASSERT_TRUE(start()) << failure;
  const auto first = x.find_titled("Tessaline");
  ASSERT_TRUE(first.has_value());
  std::optional<x_window> now;
  const auto wait_for = [&](auto done) {
    return wait_until([&] { return (now = x.find_titled("Tessaline")) && done(*now); }, 10s);
  };
  x.set_resources(resources_for(144));
  ASSERT_TRUE(wait_for([&](const x_window& w) { return w.width > first->width; }))
      << "the main window did not grow with the DPI";
  x.set_resources({});
  const bool back = wait_for([&](const x_window& w) {
    return w.x == first->x && w.y == first->y && w.width == first->width && w.height == first->height;
  });
  EXPECT_TRUE(back) << "at " << now->x << "," << now->y << " size " << now->width << "x" << now->height
                    << ", first at " << first->x << "," << first->y << " size " << first->width << "x"
                    << first->height;
  ASSERT_TRUE(run().terminate());
  EXPECT_TRUE(run().wait_exit(15s).has_value());
}

TEST_F(DpiOnX11, ADpiChangeLaysTheSettingsDialogOutAgainAndRepaintsItAll) {
  x.set_resources({});
  ASSERT_TRUE(start()) << failure;
  const auto dialog = open_settings_dialog(x, with_main);
  ASSERT_TRUE(dialog.has_value()) << "Alt+T, S opened no Settings dialog";
  // At 96 DPI the search field's frame runs along row 11; at 144 DPI it starts lower, and the
  // rows above it are the dialog's face.
  constexpr int top_rows = 14;
  screen_image at_96{};
  ASSERT_TRUE(wait_until(
      [&] {
        at_96 = x.capture(*dialog);
        return ink(at_96, 0, top_rows) > 0;
      },
      10s))
      << "nothing drawn in the top rows at 96 DPI";
  EXPECT_TRUE(x11_client::write_png(at_96, output_path("dpi_change_before.png")));

  x.set_resources(resources_for(144));
  std::optional<x_window> grown;
  ASSERT_TRUE(wait_until(
      [&] {
        for (const auto& w : x.viewable_top_levels())
          if (w.id == dialog->id && w.width * 4 >= dialog->width * 6 - 8) grown = w;
        return grown.has_value();
      },
      10s))
      << "the dialog did not grow with the DPI";
  // Settled: the same picture for half a second.
  screen_image at_144 = x.capture(*grown);
  auto same_since = std::chrono::steady_clock::now();
  wait_until(
      [&] {
        const screen_image now = x.capture(*grown);
        if (now.pixels != at_144.pixels) {
          at_144 = now;
          same_since = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - same_since > 500ms;
      },
      10s);
  EXPECT_TRUE(x11_client::write_png(at_144, output_path("dpi_change_after.png")));
  EXPECT_EQ(ink(at_144, 0, top_rows), 0) << "pieces of the old layout stay in the top rows";
  // The content is there at the new scale: the search field and the page tree have ink.
  EXPECT_GT(ink(at_144, top_rows, at_144.height / 2), 500);

  x.chord({key_escape});
  x.set_resources({});
  ASSERT_TRUE(run().terminate());
  EXPECT_TRUE(run().wait_exit(15s).has_value());
}

}  // namespace
