// zentrad's stored settings under damage on a virtual X server, with its settings in the
// registry: a byte of the hive flipped in its header, at its start, middle or end is shown at the
// next start, the records after it still read (the Uninstall entry written before the settings
// among them), the file kept aside and nothing of it cut; settings another program keeps locked
// are shown at once and never saved over; on a full disk or in a read-only folder every close that
// cannot save asks, and "No" keeps the window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "own_display.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/registry/registry.hpp"
#include "started_program.hpp"
#include "zentrad_x11_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zentrad_tests::output_path;
using zentrad_tests::read_file;
using zentrad_tests::wait_until;
using zentrad_tests::x11_client;
using zentrad_tests::x_window;

constexpr std::uint8_t key_return = 36;
const char16_t* const uninstall_key = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tessaline";
const char16_t* const settings_key = u"Software\\QVX Software\\Tessaline\\0";

class SettingsDamageOnX11 : public zentrad_tests::started_zentrad {
 protected:
  // The run keeps its settings in the registry of its home.
  void SetUp() override {
    started_zentrad::SetUp();
    fs::remove(run().settings_file());
  }
  fs::path config() { return run().home() / "config"; }
  fs::path hive() { return config() / "tessaline" / "registry" / "user.hive"; }

  // Runs `fn` with this process's registry calls on the run's home.
  template <class Fn>
  auto in_run_registry(Fn&& fn) {
    const char* previous = ::getenv("XDG_CONFIG_HOME");
    const std::string kept = previous ? previous : "";
    ::setenv("XDG_CONFIG_HOME", config().c_str(), 1);
    auto result = fn();
    if (previous)
      ::setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
    return result;
  }
  DWORD stored_value(const char16_t* key, const char16_t* name) {
    return in_run_registry([&] {
      HKEY k = nullptr;
      DWORD v = 0, size = sizeof v, type = 0;
      if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return DWORD(0);
      const LSTATUS e = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
      RegCloseKey(k);
      return e == ERROR_SUCCESS ? v : DWORD(0);
    });
  }
  DWORD uninstall_value() { return stored_value(uninstall_key, u"Installed"); }

  // Starts the program and waits for its main window, then for the box it shows over it, whose
  // picture is saved under `picture` before Return answers it; false when either did not come.
  bool start_and_answer_box(const std::string& picture) {
    const auto before = x.viewable_top_levels();
    if (!run().start()) return false;
    const auto shown = zentrad_tests::wait_new_framed(x, before, 20s, 200, 200);
    if (!shown) return false;
    main = *shown;
    std::optional<x_window> box;
    wait_until(
        [&] {
          for (const auto& w : zentrad_tests::new_windows(before, x.viewable_top_levels()))
            if (!w.override_redirect && w.id != main.id && w.width > 100) box = w;
          return box.has_value();
        },
        20s);
    if (!box || !zentrad_tests::wait_focus(x, *box)) return false;
    x11_client::write_png(zentrad_tests::wait_settled(x, *box), output_path(picture));
    x.chord({key_return});
    return zentrad_tests::wait_closed(x, *box);
  }
};

TEST_F(SettingsDamageOnX11, AFlippedByteOfTheHiveIsShownAndEveryRecordAfterItStillReads) {
  const DWORD installed = 7;
  ASSERT_EQ(in_run_registry([&] {
              return RegSetKeyValueW(HKEY_CURRENT_USER, uninstall_key, u"Installed", REG_DWORD, &installed,
                                     4);
            }),
            ERROR_SUCCESS);
  ASSERT_TRUE(start()) << failure;
  ASSERT_TRUE(close()) << "Alt+F4 did not close the program with status 0";
  const std::string written = read_file(hive());
  ASSERT_GT(written.size(), 1000u);
  struct flip {
    const char* where;
    std::size_t byte;
  };
  // The header's magic and version too: the records after them still read.
  for (const flip f : {flip{"start", 30}, flip{"middle", written.size() / 2}, flip{"end", written.size() - 2},
                       flip{"magic", 3}, flip{"version", 8}}) {
    SCOPED_TRACE(f.where);
    for (const auto& entry : fs::directory_iterator(hive().parent_path()))
      if (entry.path().filename().string().starts_with("user.hive.damaged")) fs::remove(entry.path());
    std::string damaged = written;
    damaged[f.byte] ^= 0x04;
    std::ofstream(hive(), std::ios::binary | std::ios::trunc) << damaged;
    ASSERT_TRUE(start_and_answer_box(std::string("settings_damaged_hive_") + f.where + "_x11.png"));
    EXPECT_EQ(uninstall_value(), installed);
    std::optional<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(hive().parent_path()))
      if (entry.path().filename().string().starts_with("user.hive.damaged")) kept = entry.path();
    ASSERT_TRUE(kept) << "the damaged hive was not kept aside";
    EXPECT_TRUE(read_file(*kept).substr(0, damaged.size()) == damaged) << "the kept file differs";
    ASSERT_TRUE(close()) << "Alt+F4 did not close the program with status 0";
    EXPECT_EQ(uninstall_value(), installed);
  }
}

TEST_F(SettingsDamageOnX11, SettingsLockedByAnotherCopyAreShownAtOnceAndNeverSavedOver) {
  ASSERT_TRUE(start()) << failure;
  ASSERT_TRUE(close()) << "Alt+F4 did not close the program with status 0";
  // A stored value that differs from its default: a save of the defaults would change it.
  const DWORD dark = 2;
  ASSERT_EQ(in_run_registry([&] {
              return RegSetKeyValueW(HKEY_CURRENT_USER, settings_key, u"themingMode", REG_DWORD, &dark, 4);
            }),
            ERROR_SUCCESS);
  const tess::unique_fd held(
      ::open((hive().parent_path() / "settings-save.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(start_and_answer_box("settings_locked_x11.png"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  ASSERT_TRUE(close()) << "Alt+F4 did not close the program with status 0";
  EXPECT_EQ(stored_value(settings_key, u"themingMode"), dark);
}

// zentrad in a mount namespace of its own, its configuration folder a full tmpfs (holding a
// copy of its settings) or mounted read-only: each Alt+F4 asks, "No" keeps the window, "Yes"
// ends the program.
TEST(SettingsOnAFullOrReadOnlyDiskOnX11, EveryCloseThatCannotSaveAsksAndNoKeepsTheWindow) {
  x11_client x;
  ASSERT_TRUE(x.connected()) << "no X display";
  zentrad_tests::scratch_home home;
  const fs::path config = home.config(), saved = home.root() / "saved-config";
  {
    // A first run stores its settings.
    zentrad_tests::started_program first(TESS_ZENTRAD, {}, home.environment(true),
                                         home.root() / "errors.txt");
    const auto main = zentrad_tests::wait_focused_main_window(x);
    ASSERT_TRUE(main) << "the main window was not shown";
    x.chord({64, 70});
    ASSERT_EQ(first.wait_exit(15s), 0);
  }
  // The dark theme stored, as a run that chose it leaves it: a run that reads the settings is dark.
  const char* previous = ::getenv("XDG_CONFIG_HOME");
  const std::string kept = previous ? previous : "";
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const DWORD dark = 2;
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, settings_key, u"themingMode", REG_DWORD, &dark, 4),
            ERROR_SUCCESS);
  if (previous)
    ::setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
  fs::copy(config, saved, fs::copy_options::recursive);
  struct disk_case {
    const char* picture;
    std::string mounts;  // run by sh with $1 the configuration folder, $2 the saved copy
  };
  const disk_case cases[] = {
      {"settings_save_disk_full_x11.png",
       "mount -t tmpfs -o size=256k full \"$1\" && cp -a \"$2\"/. \"$1\"/ && "
       "{ head -c 64M /dev/zero > \"$1\"/filler; true; }"},
      {"settings_save_read_only_x11.png", "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    zentrad_tests::started_program zentrad(
        "/usr/bin/unshare",
        {"-m", "--propagation", "private", "/bin/sh", "-c", c.mounts + " && shift 2 && exec \"$@\"", "sh",
         config.string(), saved.string(), TESS_ZENTRAD},
        home.environment(true), home.root() / "errors.txt");
    const auto main = zentrad_tests::wait_focused_main_window(x);
    ASSERT_TRUE(main) << "the main window was not shown\n" << zentrad.errors();
    const auto menu_bar = zentrad_tests::wait_settled(x, *main);
    int dark_pixels = 0;
    for (int col = 0; col < menu_bar.width; ++col)
      dark_pixels += int((menu_bar.at(col, 10) >> 16 & 0xFF) + (menu_bar.at(col, 10) >> 8 & 0xFF) +
                         (menu_bar.at(col, 10) & 0xFF)) /
                         3 <
                     80;
    EXPECT_GT(dark_pixels, menu_bar.width / 2) << "the stored settings were not read";
    for (int close = 1; close <= 4; ++close) {
      SCOPED_TRACE(close);
      x.chord({64, 70});
      const auto box = zentrad_tests::wait_focused_other(x, main->id);
      ASSERT_TRUE(box) << "the close asked nothing";
      const auto shot = zentrad_tests::wait_settled(x, *box);
      if (close == 1) x11_client::write_png(shot, output_path(c.picture));
      if (close < 4) {
        // "No", the right button of the box's bottom row.
        x.move_pointer(box->x + box->width - 60, box->y + box->height - 22);
        x.click(1);
        ASSERT_TRUE(zentrad_tests::wait_closed(x, *box));
        ASSERT_TRUE(zentrad_tests::wait_focus(x, *main));
        EXPECT_FALSE(zentrad.wait_exit(0ms).has_value());
      } else {
        x.chord({key_return});
      }
    }
    EXPECT_EQ(zentrad.wait_exit(15s), 0);
  }
}

}  // namespace
