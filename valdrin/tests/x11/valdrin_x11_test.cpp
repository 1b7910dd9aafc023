// The product on a virtual X server: zentrad in a copy of its folder with valdrin.so, its signed
// package and the keys. The extension names the window "Tessaline", adds the Edit menu after
// File, and the program closes with Alt+F4, saving the extension's settings component and toolbar
// list.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vintrop/zentrad/tests/program_run.hpp"

namespace {

using namespace std::chrono_literals;
using zentrad_tests::ink;
using zentrad_tests::new_windows;
using zentrad_tests::program_run;
using zentrad_tests::read_file;
using zentrad_tests::screen_image;
using zentrad_tests::wait_until;
using zentrad_tests::x11_client;
using zentrad_tests::x_window;

// X key codes of the virtual server's US keyboard.
constexpr std::uint8_t key_escape = 9, key_e = 26, key_alt = 64, key_f4 = 70, key_h = 43, key_a = 38;

std::string output_path(const char* name) { return std::string(TESS_TEST_OUTPUT_DIR) + "/" + name; }

// The server may be resetting after the previous test's last client left: connects again until it
// answers (a probe that disconnected would start another reset).
std::unique_ptr<x11_client> connect_when_ready() {
  std::unique_ptr<x11_client> client;
  wait_until(
      [&] {
        client = std::make_unique<x11_client>();
        return client->connected();
      },
      5s);
  return client;
}

// Waits for the product's main window (new since `before`): shown, titled and with its menu bar.
::testing::AssertionResult product_window_ready(x11_client& x, const std::vector<x_window>& before,
                                                x_window& main) {
  const auto shown = wait_new_framed(x, before, 30s, 200, 200);
  if (!shown) return ::testing::AssertionFailure() << "the main window was not shown";
  main = *shown;
  if (!wait_until([&] { return x.title(main) == "Tessaline"; }, 10s))
    return ::testing::AssertionFailure() << "title " << x.title(main);
  screen_image painted;
  if (!wait_for_menu_bar(x, main, painted)) return ::testing::AssertionFailure() << "no menu bar";
  return ::testing::AssertionSuccess();
}

TEST(ValdrinOnX11, ProductStartsWithItsExtensionShowsTheEditMenuAndClosesSavingItsSettings) {
  x11_client x;
  ASSERT_TRUE(x.connected()) << "no X display";
  program_run run(TESS_ZENTRAD, {"valdrin.so", "valdrin.cdxv2", "verify.key", "decrypt.key"});
  // A client id in the extension's settings component: read at start, written back at the end.
  const std::string telemetry_key = "Telemetry:1@{DBF9B0D0-B346-491B-8CA4-182D3238946D}";
  const std::string client_id = "{0A1B2C3D-0000-4000-8000-00000000E2E0}";
  std::ofstream(run.settings_file()) << "{\"version\":1,\"items\":{\"" << telemetry_key
                                     << "\":{\"clientId\":\"" << client_id << "\"}}}";
  const auto before = x.viewable_top_levels();
  ASSERT_TRUE(run.start());

  const auto shown = wait_new_framed(x, before, 30s, 200, 200);
  ASSERT_TRUE(shown.has_value()) << "the main window was not shown";
  const x_window main = *shown;
  // The extension gives the product its name.
  EXPECT_TRUE(wait_until([&] { return x.title(main) == "Tessaline"; }, 10s)) << x.title(main);

  screen_image shot;
  const bool painted = wait_for_menu_bar(x, main, shot);
  EXPECT_TRUE(x11_client::write_png(shot, output_path("valdrin_main_window.png")));
  ASSERT_TRUE(painted) << "no menu bar was painted";

  // Alt+E opens the extension's Edit menu, under the menu bar right of File.
  const auto with_main = x.viewable_top_levels();
  x.move_pointer(main.x + main.width / 2, main.y + main.height / 2);
  x.chord({key_alt, key_e});
  x_window menu{};
  ASSERT_TRUE(wait_until(
      [&] {
        for (const auto& w : new_windows(with_main, x.viewable_top_levels()))
          if (w.override_redirect && w.height > 100) menu = w;
        return menu.id != 0;
      },
      5s))
      << "Alt+E opened no menu";
  EXPECT_GT(menu.x - main.x, 20);  // File comes first
  EXPECT_LT(menu.y - main.y, 80);
  std::this_thread::sleep_for(300ms);
  x_window with_menu = main;
  with_menu.width = std::max(main.width, menu.x - main.x + menu.width);
  with_menu.height = std::max(main.height, menu.y - main.y + menu.height);
  EXPECT_TRUE(x11_client::write_png(x.capture(with_menu), output_path("valdrin_edit_menu.png")));
  const screen_image menu_image = x.capture(menu);
  EXPECT_GT(ink(menu_image, 0, menu_image.height), 500) << "the menu shows no items";
  x.chord({key_escape});
  EXPECT_TRUE(wait_until(
      [&] {
        const auto now = x.viewable_top_levels();
        return std::none_of(now.begin(), now.end(), [&](const x_window& w) { return w.id == menu.id; });
      },
      5s));

  x.chord({key_alt, key_f4});
  const auto status = run.wait_exit(20s);
  ASSERT_TRUE(status.has_value()) << "Alt+F4 did not close the program";
  EXPECT_EQ(*status, 0);
  const std::string settings = read_file(run.settings_file());
  std::ofstream(output_path("valdrin_settings.json")) << settings;
  EXPECT_NE(settings.find("\"" + telemetry_key + "\":{\"clientId\":\"" + client_id + "\"}"),
            std::string::npos)
      << settings;
  // The extension's toolbar list is kept with the interface layout.
  EXPECT_NE(settings.find("{\"id\":\"DevicesToolbar\",\"commands\":[{\"id\":\"SessionStart\"}"),
            std::string::npos)
      << settings;
}

// Alt+H, A opens the About dialog over the main window; Escape closes it again.
TEST(ValdrinOnX11, AltHThenAOpensTheAboutDialog) {
  const auto client = connect_when_ready();
  x11_client& x = *client;
  ASSERT_TRUE(x.connected()) << "no X display";
  program_run run(TESS_ZENTRAD, {"valdrin.so", "valdrin.cdxv2", "verify.key", "decrypt.key"});
  const auto before = x.viewable_top_levels();
  ASSERT_TRUE(run.start());
  x_window main{};
  ASSERT_TRUE(product_window_ready(x, before, main));

  const auto with_main = x.viewable_top_levels();
  x.move_pointer(main.x + main.width / 2, main.y + main.height / 2);
  x.chord({key_alt, key_h});
  ASSERT_TRUE(wait_until(
      [&] {
        const auto now = new_windows(with_main, x.viewable_top_levels());
        return std::any_of(now.begin(), now.end(), [](const x_window& w) { return w.override_redirect; });
      },
      5s))
      << "Alt+H opened no menu";
  std::this_thread::sleep_for(200ms);
  x.chord({key_a});
  x_window about{};
  ASSERT_TRUE(wait_until(
      [&] {
        for (const auto& w : new_windows(with_main, x.viewable_top_levels()))
          if (!w.override_redirect && x.title(w) == "About Tessaline") about = w;
        return about.id != 0;
      },
      10s))
      << "no window titled \"About Tessaline\"";
  screen_image shot;
  EXPECT_TRUE(wait_until(
      [&] {
        shot = x.capture(about);
        return shot.width > 0 && ink(shot, 0, shot.height) > 200;
      },
      10s))
      << "the About dialog shows nothing";
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(x11_client::write_png(x.capture(about), output_path("valdrin_about_dialog.png")));
  x.chord({key_escape});
  EXPECT_TRUE(wait_until(
      [&] {
        const auto now = x.viewable_top_levels();
        return std::none_of(now.begin(), now.end(), [&](const x_window& w) { return w.id == about.id; });
      },
      5s))
      << "Escape left the About dialog open";

  x.chord({key_alt, key_f4});
  const auto status = run.wait_exit(20s);
  ASSERT_TRUE(status.has_value()) << "Alt+F4 did not close the program";
  EXPECT_EQ(*status, 0);
}

// F1 opens the help pages beside the program with xdg-open; an xdg-open that fails leaves a
// message naming the page. The stand-in "xdg-open" first on PATH records its argument and exits
// with the code in a file.
TEST(ValdrinOnX11, F1OpensTheLocalHelpAndAnOpenerThatFailsIsReported) {
  namespace fs = std::filesystem;
  constexpr std::uint8_t key_f1 = 67, key_return = 36;
  const auto client = connect_when_ready();
  x11_client& x = *client;
  ASSERT_TRUE(x.connected()) << "no X display";
  program_run run(TESS_ZENTRAD, {"valdrin.so", "valdrin.cdxv2", "verify.key", "decrypt.key"});
  const fs::path folder = run.program().parent_path();
  fs::copy(fs::path(TESS_ZENTRAD).parent_path() / "help", folder / "help", fs::copy_options::recursive);
  const fs::path bin = run.home() / "bin", opened = run.home() / "opened", code = run.home() / "code";
  fs::create_directories(bin);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$1\" >> '" << opened.string() << "'\nexit $(cat '"
                                  << code.string() << "')\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  std::ofstream(code) << "0";
  const std::string saved_path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);
  const auto before = x.viewable_top_levels();
  const bool started = run.start();
  setenv("PATH", saved_path.c_str(), 1);
  ASSERT_TRUE(started);
  x_window main{};
  ASSERT_TRUE(product_window_ready(x, before, main));

  const std::string index = "file://" + fs::canonical(folder).string() + "/help/vuvurizo/index.html";
  x.move_pointer(main.x + main.width / 2, main.y + main.height / 2);
  x.chord({key_f1});
  EXPECT_TRUE(wait_until([&] { return read_file(opened) == index + "\n"; }, 10s)) << read_file(opened);

  // No program opens pages: the local page and then the online one fail, and a message says so.
  std::ofstream(code) << "3";
  const auto with_main = x.viewable_top_levels();
  x.chord({key_f1});
  x_window message{};
  EXPECT_TRUE(wait_until(
      [&] {
        for (const auto& w : new_windows(with_main, x.viewable_top_levels()))
          if (!w.override_redirect) message = w;
        return message.id != 0 && ink(x.capture(message), 0, message.height) > 200;
      },
      15s))
      << "no message when no program opened the help";
  std::this_thread::sleep_for(300ms);
  if (message.id != 0) {
    EXPECT_TRUE(x11_client::write_png(x.capture(message), output_path("valdrin_help_not_opened.png")));
  }
  const std::string lines = read_file(opened);
  EXPECT_EQ(lines.substr(0, 2 * (index.size() + 1)), index + "\n" + index + "\n") << lines;
  x.chord({key_return});
  x.chord({key_alt, key_f4});
  EXPECT_TRUE(run.wait_exit(20s).has_value()) << "Alt+F4 did not close the program";
}

}  // namespace
