// zentrad ended by SIGTERM (a logout, a service stop) while the question whether to close without
// saving the settings is open: the question ends unanswered and the program ends cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "own_display.hpp"
#include "program_run.hpp"

namespace {

using namespace std::chrono_literals;

TEST(SessionEndOnX11, ASigtermWhileTheUnsavedSettingsQuestionIsOpenEndsTheProgramWithExitCodeZero) {
  zentrad_tests::own_display display(false);
  ASSERT_TRUE(display.ready()) << "no X server of its own";
  zentrad_tests::x11_client x;
  ASSERT_TRUE(x.connected());
  zentrad_tests::program_run run(TESS_ZENTRAD, {});
  ASSERT_TRUE(run.start());
  std::optional<zentrad_tests::x_window> main;
  ASSERT_TRUE(zentrad_tests::wait_until([&] { return (main = x.find_titled("Tessaline")).has_value(); }, 20s))
      << "the main window was not shown";
  zentrad_tests::screen_image shot;
  ASSERT_TRUE(zentrad_tests::wait_for_menu_bar(x, *main, shot)) << "no menu bar was painted";
  // The settings file cannot be replaced: the close's save fails and asks.
  std::filesystem::remove(run.settings_file());
  std::filesystem::create_directories(run.settings_file() / "in the way");
  const auto before = x.viewable_top_levels();
  x.request_close(main->id);
  const auto question = zentrad_tests::wait_new_framed(x, before, 10s);
  ASSERT_TRUE(question.has_value()) << "no question about the unsaved settings";
  ASSERT_TRUE(run.terminate());
  const auto status = run.wait_exit(15s);
  ASSERT_TRUE(status.has_value()) << "SIGTERM did not end the program";
  EXPECT_EQ(*status, 0);
}

}  // namespace
