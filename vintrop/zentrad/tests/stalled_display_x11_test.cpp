// zentrad whose X server stops answering (a remote display whose network stalls) still ends when
// SIGTERM asks it to, with exit code 0: with its window up, with a dialog open, and owning text on
// the clipboard, which it would hand to a clipboard manager as it ends.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "own_display.hpp"
#include "program_run.hpp"

namespace {

using namespace std::chrono_literals;
using zentrad_tests::wait_until;

// X key codes of the virtual server's US keyboard.
constexpr std::uint8_t key_escape = 9, key_shift = 50, key_control = 37, key_home = 110, key_c = 54;
constexpr std::uint8_t word_keys[] = {27, 26, 39, 28, 32, 27, 26};  // "restore"

struct stall_case {
  const char* name;
  bool dialog_open;  // the Settings dialog stays open
  bool copied;       // text of the dialog's search box copied to the clipboard
};

class StalledDisplayOnX11 : public ::testing::TestWithParam<stall_case> {};

TEST_P(StalledDisplayOnX11, SigtermEndsTheProgramWithExitCodeZero) {
  const stall_case& c = GetParam();
  zentrad_tests::own_display display(false);
  ASSERT_TRUE(display.ready()) << "no X server of its own";
  zentrad_tests::x11_client x;
  ASSERT_TRUE(x.connected());
  zentrad_tests::program_run run(TESS_ZENTRAD, {});
  ASSERT_TRUE(run.start());
  const auto main = zentrad_tests::wait_focused_main_window(x);
  ASSERT_TRUE(main.has_value()) << "the main window was not shown with the focus";
  if (c.dialog_open || c.copied) {
    const auto dialog = zentrad_tests::open_settings_dialog(x, x.viewable_top_levels());
    ASSERT_TRUE(dialog.has_value()) << "Alt+T, S opened no Settings dialog";
    if (c.copied) {
      for (const std::uint8_t key : word_keys) x.chord({key});
      x.chord({key_shift, key_home});
      x.chord({key_control, key_c});
      ASSERT_TRUE(wait_until([&] { return x.selection_owner("CLIPBOARD") != 0; }, 10s))
          << "the search box's text did not go to the clipboard";
    }
    if (!c.dialog_open) {
      x.chord({key_escape});
      ASSERT_TRUE(zentrad_tests::wait_closed(x, *dialog)) << "Escape left the Settings dialog open";
    }
  }
  display.pause_server();
  ASSERT_TRUE(run.terminate());
  const auto status = run.wait_exit(30s);
  display.resume_server();
  ASSERT_TRUE(status.has_value()) << "SIGTERM did not end the program while its display stood still";
  EXPECT_EQ(*status, 0);
}

INSTANTIATE_TEST_SUITE_P(Moments, StalledDisplayOnX11,
                         ::testing::Values(stall_case{"WindowUp", false, false},
                                           stall_case{"SettingsDialogOpen", true, false},
                                           stall_case{"OwningClipboardText", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
