// The Language and settings storage pages of zentrad's Settings dialog on a virtual X server:
// searching "language" shows the Language page, reopening comes back to it, searching
// "registry" shows the storage page; opening the storage page leaves no file beside the program.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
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
constexpr std::uint8_t key_escape = 9, key_alt = 64, key_f4 = 70;
constexpr std::uint8_t language_keys[] = {46, 38, 57, 42, 30, 38, 42, 26};
// The search switches pages once the typed word matches; these words match only when whole.
constexpr std::uint8_t registry_keys[] = {27, 26, 42, 31, 39, 28, 27, 29};

std::string output_path(const std::string& name) { return std::string(TESS_TEST_OUTPUT_DIR) + "/" + name; }

template <std::size_t N>
void type(x11_client& x, const std::uint8_t (&keys)[N]) {
  for (const std::uint8_t key : keys) x.chord({key});
}

bool closed(x11_client& x, const x_window& w) {
  return wait_until(
      [&] {
        const auto now = x.viewable_top_levels();
        return std::none_of(now.begin(), now.end(), [&](const x_window& v) { return v.id == w.id; });
      },
      5s);
}

TEST(StoragePagesOnX11, SearchShowsTheLanguageAndStoragePagesAndNoMarkerIsLeftBesideTheProgram) {
  x11_client x;
  ASSERT_TRUE(x.connected()) << "no X display";
  const std::filesystem::path marker = std::filesystem::path(TESS_ZENTRAD).parent_path() / "portable.qvxset";
  ASSERT_FALSE(std::filesystem::exists(marker));
  x.move_pointer(1270, 1010);  // away from where the dialog will be
  program_run run(TESS_ZENTRAD, {});
  const auto before = x.viewable_top_levels();
  ASSERT_TRUE(run.start());
  const auto main = wait_new_framed(x, before, 20s);
  ASSERT_TRUE(main.has_value()) << "the main window was not shown";
  std::this_thread::sleep_for(500ms);
  const auto with_main = x.viewable_top_levels();

  const auto dialog = open_settings_dialog(x, with_main);
  ASSERT_TRUE(dialog.has_value()) << "Alt+T, S opened no Settings dialog";
  std::this_thread::sleep_for(300ms);
  type(x, language_keys);
  EXPECT_TRUE(wait_until([&] { return x.title(*dialog) == "Language: Settings"; }, 5s)) << x.title(*dialog);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(x11_client::write_png(x.capture(*dialog), output_path("settings_language_x11.png")));
  x.chord({key_escape});
  ASSERT_TRUE(closed(x, *dialog)) << "Escape left the Settings dialog open";

  const auto again = open_settings_dialog(x, with_main);
  ASSERT_TRUE(again.has_value()) << "the Settings dialog did not open a second time";
  EXPECT_TRUE(wait_until([&] { return x.title(*again) == "Language: Settings"; }, 5s)) << x.title(*again);
  type(x, registry_keys);
  EXPECT_TRUE(wait_until([&] { return x.title(*again) == "Settings: Settings"; }, 5s)) << x.title(*again);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(x11_client::write_png(x.capture(*again), output_path("settings_storage_x11.png")));
  // The run is portable (its settings file lies beside its copy of the program, with the language
  // packs' folder); opening the page and cancelling leaves no other file there.
  x.chord({key_escape});
  EXPECT_TRUE(closed(x, *again));
  EXPECT_FALSE(std::filesystem::exists(marker));
  for (const auto& entry : std::filesystem::directory_iterator(run.program().parent_path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == run.program().filename() || name == "portable.qvxset" ||
                name == "portable.qvxset.lock" || name == "home" || name == "Localization")
        << name;
  }
  EXPECT_TRUE(std::filesystem::exists(run.settings_file()));

  x.chord({key_alt, key_f4});
  const auto status = run.wait_exit(15s);
  ASSERT_TRUE(status.has_value()) << "Alt+F4 did not close the program";
  EXPECT_EQ(*status, 0);
}

}  // namespace
