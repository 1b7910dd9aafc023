// zentrad on a virtual X server: it starts in a copy of its folder with a fresh portable settings
// file, shows its menu bar and toolbar, opens the File menu with Alt+F, closes it with Escape,
// closes itself with Alt+F4 and leaves its window placement and interface layout in the file.
// Started at 96 and at 144 DPI, its file dialog and message box show their face and texts, and
// SIGTERM closes it keeping its settings.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "x11_client.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zentrad_tests::screen_image;
using zentrad_tests::x11_client;
using zentrad_tests::x_window;

// X key codes of the virtual server's US keyboard.
constexpr std::uint8_t key_escape = 9, key_f = 41, key_alt = 64, key_f4 = 70, key_control = 37,
                       key_return = 36;
// "/proc/nope/x" on that keyboard.
constexpr std::uint8_t missing_path_keys[] = {61, 33, 27, 32, 54, 61, 57, 32, 33, 26, 61, 53};

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The program copied into a fresh folder, with a home of its own, started and ended.
class program_run {
 public:
  program_run() {
    folder_ = fs::temp_directory_path() / ("zentrad-e2e-" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "home");
    fs::copy_file(TESS_ZENTRAD, program());
    std::ofstream(settings_file()) << "{}";
  }
  ~program_run() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    fs::remove_all(folder_);
  }

  fs::path program() const { return folder_ / "zentrad"; }
  fs::path settings_file() const { return folder_ / "portable.qvxset"; }

  bool start() {
    std::map<std::string, std::string> variables;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      const auto eq = entry.find('=');
      if (eq != std::string::npos) variables[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    const std::string home = (folder_ / "home").string();
    variables["HOME"] = home;
    variables["XDG_CONFIG_HOME"] = home + "/config";
    variables["XDG_STATE_HOME"] = home + "/state";
    variables["XDG_CACHE_HOME"] = home + "/cache";
    variables["XDG_DATA_HOME"] = home + "/data";
    variables["TESS_DISPLAY"] = "x11";
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string path = program().string();
    char* argv[] = {path.data(), nullptr};
    return posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, envp.data()) == 0;
  }

  bool terminate() { return pid_ > 0 && kill(pid_, SIGTERM) == 0; }

  // The exit status once the program has ended within `limit`.
  std::optional<int> wait_exit(std::chrono::milliseconds limit) {
    int status = 0;
    if (!wait_until([&] { return exited_ || (exited_ = waitpid(pid_, &status, WNOHANG) == pid_); }, limit))
      return std::nullopt;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  fs::path folder_;
  pid_t pid_ = 0;
  bool exited_ = false;
};

// Windows of `now` that were not in `before`.
std::vector<x_window> new_windows(const std::vector<x_window>& before, const std::vector<x_window>& now) {
  std::vector<x_window> added;
  for (const auto& w : now)
    if (std::none_of(before.begin(), before.end(), [&](const x_window& b) { return b.id == w.id; }))
      added.push_back(w);
  return added;
}

// Pixels of the rows [top, bottom) that differ from the colour of the rows' first pixel.
int ink(const screen_image& image, int top, int bottom) {
  int count = 0;
  const std::uint32_t background = image.at(0, top);
  for (int y = top; y < bottom && y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) count += image.at(x, y) != background;
  return count;
}

std::string output_path(const std::string& name) { return std::string(TESS_TEST_OUTPUT_DIR) + "/" + name; }

// The first framed window of `now` that was not in `before`, once there is one.
std::optional<x_window> wait_new_framed(x11_client& x, const std::vector<x_window>& before,
                                        std::chrono::milliseconds limit) {
  std::optional<x_window> found;
  wait_until(
      [&] {
        for (const auto& w : new_windows(before, x.viewable_top_levels()))
          if (!w.override_redirect && w.width > 100 && w.height > 50) found = w;
        return found.has_value();
      },
      limit);
  return found;
}

// The window as shown once its face has the light dialog colour at (3, 3).
screen_image wait_for_face(x11_client& x, const x_window& w) {
  screen_image shot;
  wait_until(
      [&] {
        shot = x.capture(w);
        return shot.width > 3 && shot.at(3, 3) == 0xF0F0F0u;
      },
      5s);
  std::this_thread::sleep_for(200ms);
  return x.capture(w);
}

// Height of the first run of rows with ink in columns [left, right) (the menu bar's first title,
// right of the bar's grip).
int first_text_height(const screen_image& image, int left, int right) {
  const std::uint32_t background = image.at(right, 1);
  int top = -1;
  for (int y = 0; y < image.height; ++y) {
    bool inked = false;
    for (int x = left; x < right && x < image.width; ++x) inked |= image.at(x, y) != background;
    if (inked && top < 0) top = y;
    if (!inked && top >= 0) return y - top;
  }
  return 0;
}

TEST(ZentradOnX11, StartsShowsItsBarsOpensTheFileMenuAndClosesSavingItsSettings) {
  x11_client x;
  ASSERT_TRUE(x.connected()) << "no X display";
  program_run run;
  const auto before = x.viewable_top_levels();
  ASSERT_TRUE(run.start());

  // The main window: the one framed (not override-redirect) window the program maps.
  x_window main{};
  ASSERT_TRUE(wait_until(
      [&] {
        for (const auto& w : new_windows(before, x.viewable_top_levels()))
          if (!w.override_redirect && w.width > 200 && w.height > 200) main = w;
        return main.id != 0;
      },
      20s))
      << "the main window was not shown";
  // Painted: the menu bar row and the toolbar row below it carry text and icons.
  screen_image shot{};
  const bool painted = wait_until(
      [&] {
        shot = x.capture(main);
        return shot.width > 0 && ink(shot, 0, 30) > 100 && ink(shot, 30, 70) > 100;
      },
      10s);
  if (painted) {
    std::this_thread::sleep_for(300ms);
    shot = x.capture(main);
  }
  EXPECT_TRUE(x11_client::write_png(shot, output_path("zentrad_main_window.png")));
  ASSERT_TRUE(painted) << "no menu bar and toolbar were painted";

  // Alt+F opens the File menu: a popup under the menu bar's left end.
  const auto with_main = x.viewable_top_levels();
  x.move_pointer(main.x + main.width / 2, main.y + main.height / 2);
  x.chord({key_alt, key_f});
  x_window menu{};
  ASSERT_TRUE(wait_until(
      [&] {
        for (const auto& w : new_windows(with_main, x.viewable_top_levels()))
          if (w.override_redirect && w.height > 40) menu = w;
        return menu.id != 0;
      },
      5s))
      << "Alt+F opened no menu";
  EXPECT_LT(menu.x - main.x, 60);
  EXPECT_LT(menu.y - main.y, 80);
  std::this_thread::sleep_for(300ms);
  x_window with_menu = main;
  with_menu.width = std::max(main.width, menu.x - main.x + menu.width);
  with_menu.height = std::max(main.height, menu.y - main.y + menu.height);
  EXPECT_TRUE(x11_client::write_png(x.capture(with_menu), output_path("zentrad_file_menu.png")));
  const screen_image menu_image = x.capture(menu);
  EXPECT_GT(ink(menu_image, 0, menu_image.height), 200) << "the menu shows no items";

  // Escape closes it.
  x.chord({key_escape});
  EXPECT_TRUE(wait_until(
      [&] {
        const auto now = x.viewable_top_levels();
        return std::none_of(now.begin(), now.end(), [&](const x_window& w) { return w.id == menu.id; });
      },
      5s))
      << "Escape left the menu open";

  // Alt+F4 closes the program, which writes its settings.
  x.chord({key_alt, key_f4});
  const auto status = run.wait_exit(15s);
  ASSERT_TRUE(status.has_value()) << "Alt+F4 did not close the program";
  EXPECT_EQ(*status, 0);
  const std::string settings = read_file(run.settings_file());
  std::ofstream(output_path("zentrad_settings.json")) << settings;
  EXPECT_NE(settings.find("\"main_window\":{\"position\""), std::string::npos) << settings.substr(0, 400);
  EXPECT_NE(settings.find("rcNormalPosition"), std::string::npos) << settings.substr(0, 400);
  EXPECT_NE(settings.find("uiConfig"), std::string::npos) << settings.substr(0, 400);
}

TEST(ZentradOnX11, StartsAtTheDesktopDpiShowsItsDialogsAndKeepsItsSettingsOnSigterm) {
  x11_client x;
  ASSERT_TRUE(x.connected()) << "no X display";
  std::map<int, int> title_height;
  for (const int dpi : {96, 144}) {
    const std::string suffix = "_" + std::to_string(dpi) + ".png";
    // Set before the program starts, as a desktop does.
    x.set_resources(dpi == 96 ? std::string() : "Xft.dpi:\t" + std::to_string(dpi) + "\n");
    program_run run;
    const auto before = x.viewable_top_levels();
    ASSERT_TRUE(run.start());
    const auto main = wait_new_framed(x, before, 20s);
    ASSERT_TRUE(main.has_value()) << "the main window was not shown at " << dpi;
    screen_image shot{};
    ASSERT_TRUE(wait_until(
        [&] {
          shot = x.capture(*main);
          return shot.width > 0 && ink(shot, 0, 30) > 100;
        },
        10s));
    std::this_thread::sleep_for(300ms);
    shot = x.capture(*main);
    EXPECT_TRUE(x11_client::write_png(shot, output_path("zentrad_main_window" + suffix)));
    EXPECT_LE(main->x + main->width, 1280) << "the window leaves the screen at " << dpi;
    title_height[dpi] = first_text_height(shot, 14, 90);

    // Ctrl+O: the file dialog, with its face and its labels.
    const auto with_main = x.viewable_top_levels();
    x.move_pointer(main->x + main->width / 2, main->y + main->height / 2);
    x.chord({key_control, 32 /* o */});
    const auto dialog = wait_new_framed(x, with_main, 10s);
    ASSERT_TRUE(dialog.has_value()) << "Ctrl+O opened no dialog at " << dpi;
    const screen_image dialog_shot = wait_for_face(x, *dialog);
    EXPECT_TRUE(x11_client::write_png(dialog_shot, output_path("zentrad_file_dialog" + suffix)));
    EXPECT_EQ(dialog_shot.at(3, 3), 0xF0F0F0u) << "the file dialog's face at " << dpi;
    EXPECT_GT(ink(dialog_shot, 0, std::min(dialog_shot.height, 40)), 100) << "no folder text at " << dpi;

    // A file that is not there: a message box says so.
    const auto with_dialog = x.viewable_top_levels();
    for (std::uint8_t key : missing_path_keys) x.chord({key});
    x.chord({key_return});
    const auto box = wait_new_framed(x, with_dialog, 10s);
    ASSERT_TRUE(box.has_value()) << "no message box at " << dpi;
    const screen_image box_shot = wait_for_face(x, *box);
    EXPECT_TRUE(x11_client::write_png(box_shot, output_path("zentrad_message_box" + suffix)));
    EXPECT_EQ(box_shot.at(3, 3), 0xF0F0F0u) << "the message box's face at " << dpi;
    EXPECT_GT(ink(box_shot, 0, box_shot.height / 2), 150) << "the message box shows no text at " << dpi;
    x.chord({key_return});
    std::this_thread::sleep_for(300ms);
    x.chord({key_escape});
    std::this_thread::sleep_for(300ms);

    // SIGTERM closes the program as a logout does: its settings are written.
    ASSERT_TRUE(run.terminate());
    const auto status = run.wait_exit(15s);
    ASSERT_TRUE(status.has_value()) << "SIGTERM did not end the program";
    EXPECT_EQ(*status, 0);
    const std::string settings = read_file(run.settings_file());
    EXPECT_NE(settings.find("rcNormalPosition"), std::string::npos) << settings.substr(0, 400);
  }
  x.set_resources({});
  EXPECT_GE(title_height[144] * 10, title_height[96] * 13)
      << "menu title " << title_height[96] << " px at 96 DPI, " << title_height[144] << " px at 144 DPI";
}

}  // namespace
