// The product on a virtual X server: zentrad in a copy of its folder with valdrin.so, its signed
// package and the keys. The extension names the window "Tessaline", adds the Edit menu after
// File, and the program closes with Alt+F4, saving the extension's settings component and toolbar
// list.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/unique_fd.hpp"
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

// Starts the product with its help pages beside it and an "xdg-open" stand-in with `script` as
// its body first on its PATH (the build for the tests keeps its PATH also as root).
::testing::AssertionResult start_with_opener(x11_client& x, program_run& run, const std::string& script,
                                             x_window& main) {
  namespace fs = std::filesystem;
  fs::copy(fs::path(TESS_ZENTRAD).parent_path() / "help", run.program().parent_path() / "help",
           fs::copy_options::recursive);
  const fs::path bin = run.home() / "bin";
  fs::create_directories(bin);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\n" << script;
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string saved_path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);
  const auto before = x.viewable_top_levels();
  const bool started = run.start();
  setenv("PATH", saved_path.c_str(), 1);
  if (!started) return ::testing::AssertionFailure() << "the program did not start";
  return product_window_ready(x, before, main);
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

// The bars' context menu of the product lists the toolbars of the bar rows only: the main
// toolbar, and not the Devices pane's own toolbar, which is no band of the bars.
TEST(ValdrinOnX11, TheBarsMenuListsTheMainToolbarOnlyAndNotThePanesToolbar) {
  const auto client = connect_when_ready();
  x11_client& x = *client;
  ASSERT_TRUE(x.connected()) << "no X display";
  program_run run(TESS_ZENTRAD, {"valdrin.so", "valdrin.cdxv2", "verify.key", "decrypt.key"});
  const auto before = x.viewable_top_levels();
  ASSERT_TRUE(run.start());
  x_window main{};
  ASSERT_TRUE(product_window_ready(x, before, main));
  const auto with_main = x.viewable_top_levels();
  // Right of the menu bar's titles, on the bars; then the pointer leaves the menu.
  x.move_pointer(main.x + main.width - 40, main.y + 10);
  x.click(3);
  x_window menu{};
  ASSERT_TRUE(wait_until(
      [&] {
        for (const auto& w : new_windows(with_main, x.viewable_top_levels()))
          if (w.override_redirect && w.height > 10) menu = w;
        return menu.id != 0;
      },
      5s))
      << "a right click on the bars opened no menu";
  x.move_pointer(main.x + 20, main.y + main.height - 20);
  const screen_image picture = zentrad_tests::wait_settled(x, menu);
  EXPECT_TRUE(x11_client::write_png(picture, output_path("valdrin_bars_menu.png")));
  // Its items: the bands of rows with text right of the check column.
  int items = 0;
  bool in_item = false;
  const std::uint32_t face = picture.at(picture.width - 4, picture.height / 2);
  for (int y = 2; y < picture.height - 2; ++y) {
    bool text = false;
    for (int px = 28; px < picture.width - 4 && !text; ++px) text = picture.at(px, y) != face;
    items += text && !in_item;
    in_item = text;
  }
  EXPECT_EQ(items, 1) << "the bars' menu does not list the main toolbar alone";
  x.chord({key_escape});
  EXPECT_TRUE(zentrad_tests::wait_closed(x, menu)) << "Escape left the bars' menu open";

  x.chord({key_alt, key_f4});
  EXPECT_TRUE(run.wait_exit(20s).has_value()) << "Alt+F4 did not close the program";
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
  program_run run(TESS_ZENTRAD_TEST_BUILD, {"valdrin.so", "valdrin.cdxv2", "verify.key", "decrypt.key"});
  const fs::path folder = run.program().parent_path();
  const fs::path opened = run.home() / "opened", code = run.home() / "code";
  std::ofstream(code) << "0";
  x_window main{};
  // The code is read before the line is written: once the line is there, the code may change.
  ASSERT_TRUE(start_with_opener(
      x, run, "code=$(cat '" + code.string() + "')\necho \"$1\" >> '" + opened.string() + "'\nexit $code\n",
      main));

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
  // Keys go to the message once it has the focus (a window manager gives it a moment later), and
  // Alt+F4 to the main window once the message is gone.
  zentrad_tests::wait_focus(x, message);
  x.chord({key_return});
  zentrad_tests::wait_closed(x, message);
  zentrad_tests::wait_focus(x, main);
  x.chord({key_alt, key_f4});
  EXPECT_TRUE(run.wait_exit(20s).has_value()) << "Alt+F4 did not close the program";
}

// A message box that came up since `before`, once it shows its text; saved as `png`.
x_window wait_message_box(x11_client& x, const std::vector<x_window>& before, const char* png) {
  x_window message{};
  wait_until(
      [&] {
        for (const auto& w : new_windows(before, x.viewable_top_levels()))
          if (!w.override_redirect) message = w;
        return message.id != 0 && ink(x.capture(message), 0, message.height) > 200;
      },
      15s);
  if (message.id != 0) x11_client::write_png(zentrad_tests::wait_settled(x, message), output_path(png));
  // Keys typed next go to it once it has the focus (a window manager gives it a moment later).
  if (message.id != 0) zentrad_tests::wait_focus(x, message);
  return message;
}

// Ends an opener that waits on `fifo` with the code 3; false while none reads it.
bool release_opener(const std::filesystem::path& fifo) {
  const tess::unique_fd out(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  return out.get() >= 0 && ::write(out.get(), "3\n", 2) == 2;
}

// Nothing waits for xdg-open: a page whose opener fails at once (the Devices toolbar's Monitor
// with no monitoring tool) and one whose opener fails seconds later (F1's local help, then the
// online page) are each reported when the failure comes, and no opener is left defunct. The
// stand-in "xdg-open" reads the code in a file, then records its pid and target (so the test may
// change the file once the line is there), and exits with that code, or with the code written into
// a fifo when the file said "wait".
TEST(ValdrinOnX11, PagesWhoseOpenerFailsAtOnceOrLaterAreReportedAndEveryOpenerIsReaped) {
  namespace fs = std::filesystem;
  constexpr std::uint8_t key_f1 = 67, key_return = 36;
  constexpr int monitor_x = 110, monitor_y = 60;  // the Devices toolbar's Monitor at 100 %
  const auto client = connect_when_ready();
  x11_client& x = *client;
  ASSERT_TRUE(x.connected()) << "no X display";
  program_run run(TESS_ZENTRAD_TEST_BUILD, {"valdrin.so", "valdrin.cdxv2", "verify.key", "decrypt.key"});
  const fs::path folder = run.program().parent_path();
  const fs::path opened = run.home() / "opened", mode = run.home() / "mode", fifo = run.home() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  // An opener still waiting when the test ends must not outlive it.
  const std::shared_ptr<void> release_at_end(nullptr, [&](void*) { release_opener(fifo); });
  x_window main{};
  ASSERT_TRUE(start_with_opener(x, run,
                                "code=$(cat '" + mode.string() + "')\necho \"$$ $1\" >> '" + opened.string() +
                                    "'\n[ \"$code\" = wait ] && code=$(cat '" + fifo.string() +
                                    "')\nexit $code\n",
                                main));
  const auto with_main = x.viewable_top_levels();
  auto lines = [&] {
    std::vector<std::string> out;
    std::istringstream in(read_file(opened));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  };
  auto target = [](const std::string& line) { return line.substr(line.find(' ') + 1); };

  // F1: the local page's opener waits.
  std::ofstream(mode) << "wait";
  x.move_pointer(main.x + main.width / 2, main.y + main.height / 2);
  x.chord({key_f1});
  ASSERT_TRUE(wait_until([&] { return lines().size() == 1; }, 10s)) << read_file(opened);
  const std::string index = "file://" + fs::canonical(folder).string() + "/help/vuvurizo/index.html";
  EXPECT_EQ(target(lines()[0]), index);

  // Meanwhile Monitor: its page's opener fails at once, and says so.
  std::ofstream(mode) << "3";
  x.move_pointer(main.x + monitor_x, main.y + monitor_y);
  x.click(1);
  const x_window tool_message = wait_message_box(x, with_main, "valdrin_page_not_opened.png");
  ASSERT_NE(tool_message.id, 0u) << "no message when no program opened the monitoring page";
  ASSERT_EQ(lines().size(), 2u) << read_file(opened);
  EXPECT_TRUE(target(lines()[1]).ends_with("dispatch/tavrenk3/monitor-port")) << lines()[1];
  x.chord({key_return});
  ASSERT_TRUE(wait_until(
      [&] {
        const auto now = x.viewable_top_levels();
        return std::none_of(now.begin(), now.end(),
                            [&](const x_window& w) { return w.id == tool_message.id; });
      },
      10s));

  // The help opener fails now, seconds after F1: the online page fails too, and a message names
  // the local page.
  ASSERT_TRUE(wait_until([&] { return release_opener(fifo); }, 10s));
  const x_window help_message = wait_message_box(x, with_main, "valdrin_help_failed_later.png");
  EXPECT_NE(help_message.id, 0u) << "no message when the help's opener failed later";
  ASSERT_EQ(lines().size(), 3u) << read_file(opened);
  EXPECT_TRUE(target(lines()[2]).ends_with("dispatch/tavrenk3/online-doc")) << lines()[2];
  x.chord({key_return});
  zentrad_tests::wait_closed(x, help_message);
  zentrad_tests::wait_focus(x, main);

  // Every opener was reaped: none is left as a defunct child of the program.
  auto defunct = [&] {
    int count = 0;
    for (const auto& line : lines()) {
      std::ifstream stat("/proc/" + line.substr(0, line.find(' ')) + "/stat");
      std::string pid, name, state;
      if (stat >> pid >> name >> state && state == "Z") ++count;
    }
    return count;
  };
  EXPECT_TRUE(wait_until([&] { return defunct() == 0; }, 10s)) << defunct() << " defunct openers";
  x.chord({key_alt, key_f4});
  EXPECT_TRUE(run.wait_exit(20s).has_value()) << "Alt+F4 did not close the program";
}

// Root's shipped zentrad obeys no test switch and runs no program of its caller's PATH; its build
// for the tests obeys both. Each is given a folder for the shared lock files, which the
// extension's running mutex would take, and a stand-in "xdg-open" first on PATH, which F1's help
// would run.
TEST(ValdrinOnX11, AsRootTheShippedProgramTakesNoTestSwitchOrStandInAndItsBuildForTheTestsDoes) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  namespace fs = std::filesystem;
  constexpr std::uint8_t key_f1 = 67;
  const auto client = connect_when_ready();
  x11_client& x = *client;
  ASSERT_TRUE(x.connected()) << "no X display";
  for (const bool shipped : {true, false}) {
    SCOPED_TRACE(shipped ? "shipped" : "build for the tests");
    program_run run(shipped ? TESS_ZENTRAD : TESS_ZENTRAD_TEST_BUILD,
                    {"valdrin.so", "valdrin.cdxv2", "verify.key", "decrypt.key"});
    const fs::path opened = run.home() / "opened", shared = run.home() / "shared";
    x_window main{};
    ::setenv("TESS_GLOBAL_MUTEX_FOLDER", shared.c_str(), 1);
    const auto started = start_with_opener(x, run, "echo \"$1\" >> '" + opened.string() + "'\n", main);
    ::unsetenv("TESS_GLOBAL_MUTEX_FOLDER");
    ASSERT_TRUE(started);
    const auto with_main = x.viewable_top_levels();
    x.move_pointer(main.x + main.width / 2, main.y + main.height / 2);
    x.chord({key_f1});
    const fs::path lock = shared / "tessaline-mutex.QVXSoftware_VUVURIZO_Running_Mutex";
    if (shipped) {
      // The system's opener, which finds no browser on a test machine: a message says so.
      wait_message_box(x, with_main, "valdrin_help_as_root.png");
      EXPECT_EQ(read_file(opened), "");
      EXPECT_FALSE(fs::exists(shared));
    } else {
      EXPECT_TRUE(wait_until([&] { return !read_file(opened).empty(); }, 10s));
      EXPECT_TRUE(fs::exists(lock));
    }
  }
}

}  // namespace
