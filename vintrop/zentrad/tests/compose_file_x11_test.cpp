// zentrad whose user's compose file never ends (a FIFO nobody writes, a stalled network home)
// still takes the keyboard: the compose sequences are read aside from the display's events.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "own_display.hpp"
#include "program_run.hpp"

namespace {

TEST(ComposeFileOnX11, AComposeFileThatNeverEndsHoldsNeitherTheWindowNorItsKeys) {
  constexpr std::uint8_t key_alt = 64, key_t = 28, key_escape = 9;
  zentrad_tests::own_display display(false);
  ASSERT_TRUE(display.ready()) << "no X server of its own";
  zentrad_tests::x11_client x;
  ASSERT_TRUE(x.connected());
  zentrad_tests::program_run run(TESS_ZENTRAD, {});
  ASSERT_EQ(::mkfifo((run.home() / ".XCompose").c_str(), 0600), 0);
  ASSERT_TRUE(run.start());
  const auto main = zentrad_tests::wait_focused_main_window(x);
  ASSERT_TRUE(main.has_value()) << "the main window was not shown with the focus";
  // Alt+T opens the Tools menu.
  const auto menu = zentrad_tests::popup_opened_by(x, {key_alt, key_t}, x.viewable_top_levels(), 10);
  EXPECT_NE(menu.id, 0u) << "Alt+T opened no menu";
  x.chord({key_escape});
  ASSERT_TRUE(run.terminate());
  EXPECT_EQ(run.wait_exit(std::chrono::seconds(30)), 0);
}

}  // namespace
