// The Language and settings storage pages of zentrad's Settings dialog on a virtual X server:
// searching "language" shows the Language page, reopening comes back to it, searching
// "registry" shows the storage page; opening the storage page leaves no file beside the program.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "zentrad_x11_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using zentrad_tests::output_path;
using zentrad_tests::wait_closed;
using zentrad_tests::wait_settled;
using zentrad_tests::wait_until;
using zentrad_tests::x11_client;
// The build for the tests: as root it keeps the stand-in "xdg-open" that the test puts on its PATH.
class StoragePagesOnX11 : public zentrad_tests::started_zentrad {
 protected:
  StoragePagesOnX11() : started_zentrad(TESS_ZENTRAD_TEST_BUILD) {}
};

// X key codes of the virtual server's US keyboard.
constexpr std::uint8_t key_escape = 9;
constexpr std::uint8_t language_keys[] = {46, 38, 57, 42, 30, 38, 42, 26};
// The search switches pages once the typed word matches; these words match only when whole.
constexpr std::uint8_t registry_keys[] = {27, 26, 42, 31, 39, 28, 27, 29};

template <std::size_t N>
void type(x11_client& x, const std::uint8_t (&keys)[N]) {
  for (const std::uint8_t key : keys) x.chord({key});
}

TEST_F(StoragePagesOnX11, SearchShowsTheLanguageAndStoragePagesAndNoMarkerIsLeftBesideTheProgram) {
  const std::filesystem::path marker = std::filesystem::path(TESS_ZENTRAD).parent_path() / "portable.qvxset";
  ASSERT_FALSE(std::filesystem::exists(marker));
  x.move_pointer(1270, 1010);  // away from where the dialog will be
  ASSERT_TRUE(start()) << failure;

  const auto dialog = open_settings_dialog(x, with_main);
  ASSERT_TRUE(dialog.has_value()) << "Alt+T, S opened no Settings dialog";
  type(x, language_keys);
  EXPECT_TRUE(wait_until([&] { return x.title(*dialog) == "Language: Settings"; }, 5s)) << x.title(*dialog);
  EXPECT_TRUE(x11_client::write_png(wait_settled(x, *dialog), output_path("settings_language_x11.png")));
  x.chord({key_escape});
  ASSERT_TRUE(wait_closed(x, *dialog)) << "Escape left the Settings dialog open";
  ASSERT_TRUE(zentrad_tests::wait_focus(x, main));

  const auto again = open_settings_dialog(x, with_main);
  ASSERT_TRUE(again.has_value()) << "the Settings dialog did not open a second time";
  EXPECT_TRUE(wait_until([&] { return x.title(*again) == "Language: Settings"; }, 5s)) << x.title(*again);
  type(x, registry_keys);
  EXPECT_TRUE(wait_until([&] { return x.title(*again) == "Settings: Settings"; }, 5s)) << x.title(*again);
  EXPECT_TRUE(x11_client::write_png(wait_settled(x, *again), output_path("settings_storage_x11.png")));
  // The run is portable (its settings file lies beside its copy of the program, with the language
  // packs' folder); opening the page and cancelling leaves no other file there.
  x.chord({key_escape});
  EXPECT_TRUE(wait_closed(x, *again));
  EXPECT_FALSE(std::filesystem::exists(marker));
  for (const auto& entry : std::filesystem::directory_iterator(run().program().parent_path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == run().program().filename() || name == "portable.qvxset" ||
                name == "portable.qvxset.lock" || name == "home" || name == "Localization")
        << name;
  }
  EXPECT_TRUE(std::filesystem::exists(run().settings_file()));
  ASSERT_TRUE(close()) << "Alt+F4 did not close the program with status 0";
}

// Help on the Language and storage pages opens their topics in the help pages beside the
// program, through the "xdg-open" first on the program's PATH (a stand-in that records them).
TEST_F(StoragePagesOnX11, HelpOnTheLanguageAndStoragePagesOpensTheirTopics) {
  namespace fs = std::filesystem;
  const fs::path folder = run().program().parent_path(), bin = run().home() / "bin",
                 opened = run().home() / "opened";
  fs::copy(fs::path(TESS_ZENTRAD).parent_path() / "help", folder / "help", fs::copy_options::recursive);
  fs::create_directories(bin);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$1\" >> '" << opened.string() << "'\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);
  x.move_pointer(1270, 1010);
  const bool started = start();
  setenv("PATH", saved_path.c_str(), 1);
  ASSERT_TRUE(started) << failure;
  const std::string redirect = "file://" + fs::canonical(folder).string() + "/help/zentrad/redirect.html#";
  // The Help button sits in the dialog's bottom right corner.
  auto press_help = [&](const zentrad_tests::x_window& dialog) {
    x.move_pointer(dialog.x + dialog.width - 49, dialog.y + dialog.height - 23);
    x.click(1);
  };

  const auto dialog = open_settings_dialog(x, with_main);
  ASSERT_TRUE(dialog.has_value()) << "Alt+T, S opened no Settings dialog";
  type(x, language_keys);
  ASSERT_TRUE(wait_until([&] { return x.title(*dialog) == "Language: Settings"; }, 5s)) << x.title(*dialog);
  press_help(*dialog);
  EXPECT_TRUE(wait_until([&] { return zentrad_tests::read_file(opened) == redirect + "Languages\n"; }, 10s))
      << zentrad_tests::read_file(opened);
  x.chord({key_escape});
  ASSERT_TRUE(wait_closed(x, *dialog)) << "Escape left the Settings dialog open";
  ASSERT_TRUE(zentrad_tests::wait_focus(x, main));

  const auto again = open_settings_dialog(x, with_main);
  ASSERT_TRUE(again.has_value()) << "the Settings dialog did not open a second time";
  type(x, registry_keys);
  ASSERT_TRUE(wait_until([&] { return x.title(*again) == "Settings: Settings"; }, 5s)) << x.title(*again);
  press_help(*again);
  EXPECT_TRUE(wait_until(
      [&] {
        return zentrad_tests::read_file(opened) ==
               redirect + "Languages\n" + redirect + "Settings%20Storage\n";
      },
      10s))
      << zentrad_tests::read_file(opened);
  x.chord({key_escape});
  EXPECT_TRUE(wait_closed(x, *again));
  ASSERT_TRUE(close()) << "Alt+F4 did not close the program with status 0";
}

}  // namespace
