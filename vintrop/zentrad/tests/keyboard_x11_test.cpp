// The Keyboard and Commands pages of zentrad's Settings dialog on a virtual X server: a shortcut
// typed into the hot-key field and assigned to "Settings" opens the Settings dialog at once, and
// again after the program was started anew; a new toolbar made on the Commands page with a
// command on it is stored and kept over a restart.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "program_run.hpp"

namespace {

using namespace std::chrono_literals;
using zentrad_tests::program_run;
using zentrad_tests::wait_new_framed;
using zentrad_tests::wait_until;
using zentrad_tests::x11_client;
using zentrad_tests::x_window;

// X key codes of the virtual server's US keyboard.
constexpr std::uint8_t key_escape = 9, key_ctrl = 37, key_shift = 50, key_alt = 64, key_k = 45, key_f4 = 70,
                       key_return = 36;
// "mine" on that keyboard.
constexpr std::uint8_t mine_keys[] = {58, 31, 57, 26};

std::string output_path(const std::string& name) { return std::string(TESS_TEST_OUTPUT_DIR) + "/" + name; }

bool closed(x11_client& x, const x_window& w) {
  return wait_until(
      [&] {
        const auto now = x.viewable_top_levels();
        return std::none_of(now.begin(), now.end(), [&](const x_window& v) { return v.id == w.id; });
      },
      5s);
}

void pause() { std::this_thread::sleep_for(250ms); }

void click_at(x11_client& x, const x_window& w, int left, int top) {
  x.move_pointer(w.x + left, w.y + top);
  pause();
  x.click(1);
  pause();
}

// Starts the program and waits for its main window; the top-level windows with it.
std::optional<std::vector<x_window>> start(x11_client& x, program_run& run) {
  const auto before = x.viewable_top_levels();
  if (!run.start()) return std::nullopt;
  if (!wait_new_framed(x, before, 20s)) return std::nullopt;
  std::this_thread::sleep_for(500ms);
  return x.viewable_top_levels();
}

TEST(KeyboardPageOnX11, AnAssignedShortcutWorksAtOnceAndAfterARestart) {
  x11_client x;
  ASSERT_TRUE(x.connected()) << "no X display";
  program_run run(TESS_ZENTRAD, {});
  auto with_main = start(x, run);
  ASSERT_TRUE(with_main.has_value()) << "the main window was not shown";

  // Alt+T, S: the Settings dialog; then the Keyboard page from the page tree.
  const auto dialog = open_settings_dialog(x, *with_main);
  ASSERT_TRUE(dialog.has_value()) << "Alt+T, S opened no Settings dialog";
  pause();
  click_at(x, *dialog, 72, 116);  // "Keyboard" in the page tree
  ASSERT_TRUE(wait_until([&] { return x.title(*dialog) == "Keyboard: Settings"; }, 5s)) << x.title(*dialog);
  pause();
  // "Tools » Settings…" in the command list, then the hot-key field (points at 100 %).
  click_at(x, *dialog, 300, 191);
  click_at(x, *dialog, 492, 324);
  x.chord({key_ctrl, key_shift, key_k});
  pause();
  EXPECT_TRUE(x11_client::write_png(x.capture(*dialog), output_path("keyboard_page_pending_x11.png")));
  click_at(x, *dialog, dialog->width - 63, 40);  // Assign

  EXPECT_TRUE(x11_client::write_png(x.capture(*dialog), output_path("keyboard_page_assigned_x11.png")));
  click_at(x, *dialog, 468, 421);  // OK
  ASSERT_TRUE(closed(x, *dialog)) << "OK left the Settings dialog open";

  // The new shortcut opens the Settings dialog.
  x.chord({key_ctrl, key_shift, key_k});
  const auto opened = wait_new_framed(x, *with_main, 10s);
  ASSERT_TRUE(opened.has_value()) << "Ctrl+Shift+K opened nothing";
  x.chord({key_escape});
  ASSERT_TRUE(closed(x, *opened));

  x.chord({key_alt, key_f4});
  const auto status = run.wait_exit(15s);
  ASSERT_TRUE(status.has_value()) << "Alt+F4 did not close the program";
  EXPECT_EQ(*status, 0);

  // Started anew, the program keeps the shortcut.
  with_main = start(x, run);
  ASSERT_TRUE(with_main.has_value()) << "the main window was not shown again";
  x.chord({key_ctrl, key_shift, key_k});
  const auto after_restart = wait_new_framed(x, *with_main, 10s);
  ASSERT_TRUE(after_restart.has_value()) << "Ctrl+Shift+K opened nothing after a restart";
  x.chord({key_escape});
  EXPECT_TRUE(closed(x, *after_restart));
  x.chord({key_alt, key_f4});
  const auto second = run.wait_exit(15s);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, 0);
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Alt+T, S, then the Commands page; the dialog.
std::optional<x_window> open_commands_page(x11_client& x, const std::vector<x_window>& with_main) {
  const auto dialog = open_settings_dialog(x, with_main);
  if (!dialog) return std::nullopt;
  pause();
  click_at(x, *dialog, 72, 133);  // "Commands" in the page tree
  if (!wait_until([&] { return x.title(*dialog) == "Commands: Settings"; }, 5s)) return std::nullopt;
  return dialog;
}

TEST(CommandsPageOnX11, ANewToolbarWithACommandIsStoredAndKeptOverARestart) {
  x11_client x;
  ASSERT_TRUE(x.connected()) << "no X display";
  program_run run(TESS_ZENTRAD, {});
  auto with_main = start(x, run);
  ASSERT_TRUE(with_main.has_value()) << "the main window was not shown";
  const auto dialog = open_commands_page(x, *with_main);
  ASSERT_TRUE(dialog.has_value()) << "no Commands page";

  const auto with_dialog = x.viewable_top_levels();
  click_at(x, *dialog, 445, 40);  // New…
  const auto ask = wait_new_framed(x, with_dialog, 10s, 100, 50);
  ASSERT_TRUE(ask.has_value()) << "New… asked for no name";
  std::this_thread::sleep_for(300ms);
  for (const std::uint8_t key : mine_keys) x.chord({key});
  pause();
  x.chord({key_return});
  pause();
  click_at(x, *dialog, 582, 100);  // "File » Exit" among all commands
  click_at(x, *dialog, 445, 130);  // < Add
  EXPECT_TRUE(x11_client::write_png(x.capture(*dialog), output_path("commands_page_new_toolbar_x11.png")));
  click_at(x, *dialog, 468, 421);  // OK
  ASSERT_TRUE(closed(x, *dialog)) << "OK left the Settings dialog open";
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(
      x11_client::write_png(x.capture(with_main->back()), output_path("main_window_new_toolbar_x11.png")));

  x.chord({key_alt, key_f4});
  ASSERT_TRUE(run.wait_exit(15s).has_value());
  EXPECT_NE(file_text(run.settings_file()).find("cmdlist-mine"), std::string::npos)
      << "the new toolbar was not stored";

  with_main = start(x, run);
  ASSERT_TRUE(with_main.has_value()) << "the main window was not shown again";
  const auto again = open_commands_page(x, *with_main);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(x11_client::write_png(x.capture(*again), output_path("commands_page_after_restart_x11.png")));
  x.chord({key_escape});
  EXPECT_TRUE(closed(x, *again));
  x.chord({key_alt, key_f4});
  ASSERT_TRUE(run.wait_exit(15s).has_value());
  EXPECT_NE(file_text(run.settings_file()).find("cmdlist-mine"), std::string::npos)
      << "the toolbar was lost over a restart";
}

}  // namespace
