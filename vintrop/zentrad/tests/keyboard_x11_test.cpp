// The Keyboard and Commands pages of zentrad's Settings dialog on a virtual X server: a shortcut
// typed into the hot-key field and assigned to "Settings" opens the Settings dialog at once, and
// again after the program was started anew; Escape in the field is such a shortcut too; a new
// toolbar made on the Commands page with a command on it is stored and kept over a restart.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "zentrad_x11_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using zentrad_tests::output_path;
using zentrad_tests::wait_changed;
using zentrad_tests::wait_closed;
using zentrad_tests::wait_focus;
using zentrad_tests::wait_new_framed;
using zentrad_tests::wait_settled;
using zentrad_tests::wait_until;
using zentrad_tests::x11_client;
using zentrad_tests::x_window;
using KeyboardPageOnX11 = zentrad_tests::started_zentrad;
using CommandsPageOnX11 = zentrad_tests::started_zentrad;

// X key codes of the virtual server's US keyboard.
constexpr std::uint8_t key_escape = 9, key_ctrl = 37, key_shift = 50, key_k = 45, key_return = 36;
// "mine" on that keyboard.
constexpr std::uint8_t mine_keys[] = {58, 31, 57, 26};

// The pointer's events reach the program in their order, so a click needs no wait before it.
void click_at(x11_client& x, const x_window& w, int left, int top) {
  x.move_pointer(w.x + left, w.y + top);
  x.click(1);
}

// A click on a control that keeps its distance from the dialog's right and bottom edges, given
// where it is at the dialog's own size of 689 x 444 (a window manager's frame, thinner than the
// dialog's own, leaves it a larger client area).
void click_from_corner(x11_client& x, const x_window& w, int left, int top) {
  click_at(x, w, w.width - (689 - left), w.height - (444 - top));
}

// Ctrl+Shift+K, then Escape in the dialog it opens: whether the shortcut opened a dialog.
bool shortcut_opens_a_dialog(x11_client& x, const std::vector<x_window>& with_main) {
  x.chord({key_ctrl, key_shift, key_k});
  const auto opened = wait_new_framed(x, with_main, 10s);
  if (!opened || !wait_focus(x, *opened)) return false;
  x.chord({key_escape});
  return wait_closed(x, *opened);
}

TEST_F(KeyboardPageOnX11, AnAssignedShortcutWorksAtOnceAndAfterARestart) {
  ASSERT_TRUE(start()) << failure;

  // Alt+T, S: the Settings dialog; then the Keyboard page from the page tree.
  const auto dialog = open_settings_dialog(x, with_main);
  ASSERT_TRUE(dialog.has_value()) << "Alt+T, S opened no Settings dialog";
  click_at(x, *dialog, 72, 116);  // "Keyboard" in the page tree
  ASSERT_TRUE(wait_until([&] { return x.title(*dialog) == "Keyboard: Settings"; }, 5s)) << x.title(*dialog);
  // "Tools » Settings…" in the command list, then the hot-key field (points at 100 %).
  const auto page = wait_settled(x, *dialog);
  click_at(x, *dialog, 300, 191);
  click_from_corner(x, *dialog, 492, 324);
  // Typed once the field shows the focus: a window manager may still hold the keyboard while it
  // handles the click.
  const auto in_field = wait_changed(x, *dialog, page);
  x.chord({key_ctrl, key_shift, key_k});
  const auto pending = wait_changed(x, *dialog, in_field);
  EXPECT_TRUE(x11_client::write_png(pending, output_path("keyboard_page_pending_x11.png")));
  click_at(x, *dialog, dialog->width - 63, 40);  // Assign
  EXPECT_TRUE(x11_client::write_png(wait_changed(x, *dialog, pending),
                                    output_path("keyboard_page_assigned_x11.png")));
  click_from_corner(x, *dialog, 468, 421);  // OK
  ASSERT_TRUE(wait_closed(x, *dialog)) << "OK left the Settings dialog open";

  // The new shortcut opens the Settings dialog.
  ASSERT_TRUE(wait_focus(x, main));
  EXPECT_TRUE(shortcut_opens_a_dialog(x, with_main)) << "Ctrl+Shift+K opened nothing";
  ASSERT_TRUE(close()) << "Alt+F4 did not close the program with status 0";

  // Started anew, the program keeps the shortcut.
  ASSERT_TRUE(start()) << "again: " << failure;
  EXPECT_TRUE(shortcut_opens_a_dialog(x, with_main)) << "Ctrl+Shift+K opened nothing after a restart";
  ASSERT_TRUE(close()) << "Alt+F4 did not close the restarted program with status 0";
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Escape typed into the hot-key field is the new shortcut: the Settings dialog stays open with
// Assign offered, and once assigned Escape opens the Settings dialog from the main window.
TEST_F(KeyboardPageOnX11, EscapeInTheFieldIsTheShortcutAndKeepsTheDialogOpen) {
  ASSERT_TRUE(start()) << failure;
  const auto dialog = open_settings_dialog(x, with_main);
  ASSERT_TRUE(dialog.has_value()) << "Alt+T, S opened no Settings dialog";
  click_at(x, *dialog, 72, 116);  // "Keyboard" in the page tree
  ASSERT_TRUE(wait_until([&] { return x.title(*dialog) == "Keyboard: Settings"; }, 5s)) << x.title(*dialog);
  click_at(x, *dialog, 300, 191);           // "Tools » Settings…"
  click_from_corner(x, *dialog, 492, 324);  // the hot-key field
  const auto page = wait_settled(x, *dialog);
  x.chord({key_escape});
  const auto pending = wait_changed(x, *dialog, page);
  EXPECT_TRUE(x11_client::write_png(pending, output_path("keyboard_page_escape_x11.png")));
  ASSERT_TRUE(x.find_titled("Keyboard: Settings").has_value()) << "Escape closed the Settings dialog";
  click_at(x, *dialog, dialog->width - 63, 40);  // Assign
  wait_changed(x, *dialog, pending);
  click_from_corner(x, *dialog, 468, 421);  // OK
  ASSERT_TRUE(wait_closed(x, *dialog)) << "OK left the Settings dialog open";

  ASSERT_TRUE(wait_focus(x, main));
  x.chord({key_escape});
  const auto opened = wait_new_framed(x, with_main, 10s);
  ASSERT_TRUE(opened.has_value()) << "Escape opened nothing";
  EXPECT_NE(x.title(*opened).find(": Settings"), std::string::npos) << x.title(*opened);
  click_from_corner(x, *opened, 548, 421);  // Cancel
  ASSERT_TRUE(wait_closed(x, *opened));
  ASSERT_TRUE(close()) << "Alt+F4 did not close the program with status 0";
}

// Alt+T, S, then the Commands page; the dialog.
std::optional<x_window> open_commands_page(x11_client& x, const std::vector<x_window>& with_main) {
  const auto dialog = open_settings_dialog(x, with_main);
  if (!dialog) return std::nullopt;
  click_at(x, *dialog, 72, 133);  // "Commands" in the page tree
  if (!wait_until([&] { return x.title(*dialog) == "Commands: Settings"; }, 5s)) return std::nullopt;
  return dialog;
}

TEST_F(CommandsPageOnX11, ANewToolbarWithACommandIsStoredAndKeptOverARestart) {
  ASSERT_TRUE(start()) << failure;
  const auto dialog = open_commands_page(x, with_main);
  ASSERT_TRUE(dialog.has_value()) << "no Commands page";

  const auto with_dialog = x.viewable_top_levels();
  click_at(x, *dialog, 445, 40);  // New…
  const auto ask = wait_new_framed(x, with_dialog, 10s, 100, 50);
  ASSERT_TRUE(ask.has_value()) << "New… asked for no name";
  ASSERT_TRUE(wait_focus(x, *ask));
  for (const std::uint8_t key : mine_keys) x.chord({key});
  x.chord({key_return});
  ASSERT_TRUE(wait_closed(x, *ask)) << "Enter left the name's dialog open";
  ASSERT_TRUE(wait_focus(x, *dialog));
  const auto named = wait_settled(x, *dialog);
  click_at(x, *dialog, 582, 100);  // "File » Exit" among all commands
  click_at(x, *dialog, 445, 130);  // < Add
  EXPECT_TRUE(x11_client::write_png(wait_changed(x, *dialog, named),
                                    output_path("commands_page_new_toolbar_x11.png")));
  click_from_corner(x, *dialog, 468, 421);  // OK
  ASSERT_TRUE(wait_closed(x, *dialog)) << "OK left the Settings dialog open";
  ASSERT_TRUE(wait_focus(x, main));
  EXPECT_TRUE(x11_client::write_png(wait_settled(x, main), output_path("main_window_new_toolbar_x11.png")));

  ASSERT_TRUE(close()) << "Alt+F4 did not close the program with status 0";
  EXPECT_NE(file_text(run().settings_file()).find("cmdlist-mine"), std::string::npos)
      << "the new toolbar was not stored";

  ASSERT_TRUE(start()) << "again: " << failure;
  const auto again = open_commands_page(x, with_main);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(
      x11_client::write_png(wait_settled(x, *again), output_path("commands_page_after_restart_x11.png")));
  x.chord({key_escape});
  EXPECT_TRUE(wait_closed(x, *again));
  ASSERT_TRUE(close()) << "Alt+F4 did not close the restarted program with status 0";
  EXPECT_NE(file_text(run().settings_file()).find("cmdlist-mine"), std::string::npos)
      << "the toolbar was lost over a restart";
}

}  // namespace
