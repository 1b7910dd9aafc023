// The Devices pane of the product on a virtual X server, over a umockdev testbed with two USB
// serial adapters: zentrad runs with valdrin and the terminal sessions module; the test and the
// program run with umockdev's preload so that both see the testbed's devices.
#include <gtest/gtest.h>
#include <poll.h>
#include <umockdev.h>
#include <unistd.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "valdrin/tests/x11/server_facts.hpp"
#include "vintrop/zentrad/tests/program_run.hpp"
#include "vintrop/zentrad/tests/wayland_session.hpp"

namespace {

using namespace std::chrono_literals;
using zentrad_tests::ink;
using zentrad_tests::new_windows;
using zentrad_tests::program_run;
using zentrad_tests::screen_image;
using zentrad_tests::wait_until;
using zentrad_tests::x11_client;
using zentrad_tests::x_window;

constexpr std::uint8_t key_alt = 64, key_f4 = 70;

std::string output_path(const char* name) { return std::string(TESS_TEST_OUTPUT_DIR) + "/" + name; }

// Dark (text) pixels in the band [top, bottom) left of `width`.
int text_pixels(const screen_image& image, int width, int top, int bottom) {
  int count = 0;
  for (int y = top; y < bottom && y < image.height; ++y)
    for (int x = 0; x < width && x < image.width; ++x) {
      const std::uint32_t p = image.at(x, y);
      if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 100) ++count;
    }
  return count;
}

// Runs each terminal request on the pseudo-terminal behind the emulated node, so that the port
// answers as a terminal device does (exclusive mode, line settings).
gboolean run_on_the_terminal(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer) {
  int error_number = 0;
  GError* error = nullptr;
  const int result = umockdev_ioctl_client_execute(client, &error_number, &error);
  if (error) g_error_free(error);
  umockdev_ioctl_client_complete(client, result, error_number);
  return TRUE;
}

// Pixels right of `left` that differ between two captures of the same window.
int changed_pixels(const screen_image& a, const screen_image& b, int left) {
  if (a.width != b.width || a.height != b.height) return a.width * a.height;
  int count = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = left; x < a.width; ++x) count += a.at(x, y) != b.at(x, y);
  return count;
}

// A testbed of its own (UMOCKDEV_DIR of this process, inherited by the program).
struct testbed {
  testbed() {
    bed = umockdev_testbed_new();
    GError* error = nullptr;
    loaded = umockdev_testbed_add_from_file(bed, TESS_TWO_ADAPTERS, &error);
    if (error) g_error_free(error);
    terminal_requests = umockdev_ioctl_base_new();
    g_signal_connect(terminal_requests, "handle-ioctl", G_CALLBACK(run_on_the_terminal), nullptr);
    for (const char* node : {"/dev/ttyUSB0", "/dev/ttyACM0"}) {
      error = nullptr;
      loaded = umockdev_testbed_attach_ioctl(bed, node, terminal_requests, &error) && loaded;
      if (error) g_error_free(error);
    }
    // The testbed answers the program's device requests (terminal ioctls) from its main loop.
    loop = g_main_loop_new(nullptr, FALSE);
    loop_thread = std::thread([this] { g_main_loop_run(loop); });
  }
  ~testbed() {
    g_main_loop_quit(loop);
    loop_thread.join();
    g_main_loop_unref(loop);
    g_object_unref(terminal_requests);
    g_object_unref(bed);
    unsetenv("UMOCKDEV_DIR");
  }
  // Sends `text` from the device behind the emulated node `node`; false when it could not.
  bool send_from_device(const char* node, std::string_view text) {
    const int fd = umockdev_testbed_get_dev_fd(bed, node);
    return fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
  }
  // Unplugs the adapter at `usb_device`: the tty's removal event, then its folders.
  void unplug(const char* tty, const char* usb_device) {
    umockdev_testbed_uevent(bed, tty, "remove");
    umockdev_testbed_remove_device(bed, usb_device);
  }
  UMockdevTestbed* bed;
  UMockdevIoctlBase* terminal_requests = nullptr;
  bool loaded = false;
  GMainLoop* loop = nullptr;
  std::thread loop_thread;
};

// Starts the product with umockdev's preload over the testbed and waits for its main window to
// show its rows; the window's capture goes to `shot`. False (with a failure) when it did not.
bool start_product(x11_client& x, program_run& run, x_window& main, screen_image& shot) {
  const char* asan = getenv("ASAN_OPTIONS");
  const auto before = x.viewable_top_levels();
  setenv("LD_PRELOAD", "libumockdev-preload.so.0", 1);
  // umockdev's preload comes before a sanitizer runtime in sanitizer builds.
  setenv("ASAN_OPTIONS",
         (std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0").c_str(),
         1);
  const bool started = run.start();
  unsetenv("LD_PRELOAD");
  EXPECT_TRUE(started);
  if (!started) return false;
  const bool shown = wait_until(
      [&] {
        for (const auto& w : new_windows(before, x.viewable_top_levels()))
          if (!w.override_redirect && w.width > 200 && w.height > 200) main = w;
        return main.id != 0;
      },
      30s);
  EXPECT_TRUE(shown) << "the main window was not shown";
  if (!shown) return false;
  const bool painted = wait_until(
      [&] {
        shot = x.capture(main);
        return shot.width > 0 && ink(shot, 30, shot.height) > 2000;
      },
      15s);
  EXPECT_TRUE(painted);
  if (!painted) return false;
  // Clicks go to it once it has the focus (a window manager gives it a moment after the map).
  EXPECT_TRUE(zentrad_tests::wait_focus(x, main)) << "the main window did not take the focus";
  std::this_thread::sleep_for(2s);
  shot = x.capture(main);
  return true;
}

// The product's files beside a copy of zentrad's build for the tests, which keeps umockdev's
// variables also as root.
program_run product_run() {
  return program_run(TESS_ZENTRAD_TEST_BUILD, {"valdrin.so", "valdrin.cdxv2", "vuvurizo.so", "vuvurizo.cdxv2",
                                               "verify.key", "decrypt.key"});
}

bool under_umockdev() {
  const char* preload = getenv("LD_PRELOAD");
  return preload && std::string(preload).find("umockdev-preload") != std::string::npos;
}

// The product over the testbed on the X display.
class DevicesPaneOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.connected()) << "no X display";
    // The testbed's uevents are made from the devices as this process sees them.
    ASSERT_TRUE(under_umockdev()) << "run under umockdev-wrapper";
    devices.emplace();
    ASSERT_TRUE(devices->loaded);
  }

  // Starts the product and opens a session on the first port with a double-click; false (with
  // a failure) when no terminal document showed.
  bool open_first_session() {
    if (!start_product(x, run, main, shot)) return false;
    const bool opened = double_click_opens_a_session(shot, 15s);
    EXPECT_TRUE(opened) << "no terminal document was opened";
    return opened;
  }

  // Double-clicks the first port; whether the document area then differs from `before` (a copy:
  // `shot` may be passed) within `limit`.
  bool double_click_opens_a_session(screen_image before, std::chrono::milliseconds limit) {
    const int header_bottom = 96, row_height = 16;
    x.move_pointer(main.x + 60, main.y + header_bottom + row_height / 2);
    x.click(1);
    x.click(1);
    return documents_changed_from(before, 2000, limit);
  }

  // Waits until more than `pixels` pixels right of the Devices pane differ from `before`; the
  // main window's last capture is in `shot`.
  bool documents_changed_from(const screen_image& before, int pixels,
                              std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    constexpr int pane_width = 440;
    return wait_until(
        [&] {
          shot = x.capture(main);
          return changed_pixels(before, shot, pane_width) > pixels;
        },
        limit);
  }

  x11_client x;
  std::optional<testbed> devices;
  program_run run = product_run();
  x_window main{};
  screen_image shot;
};

TEST_F(DevicesPaneOnX11, ListsBothAdaptersOpensASessionOnDoubleClickAndKeepsItsTabAndTextWhenUnplugged) {
  ASSERT_TRUE(start_product(x, run, main, shot));
  EXPECT_TRUE(x11_client::write_png(shot, output_path("devices_pane_x11.png")));
  // Two rows with their names: the band of the first two rows under the header has ink, the
  // band of a third row none.
  const int header_bottom = 96, row_height = 16, pane_width = 440;
  EXPECT_GT(text_pixels(shot, pane_width, header_bottom, header_bottom + row_height), 100);
  EXPECT_GT(text_pixels(shot, pane_width, header_bottom + row_height, header_bottom + 2 * row_height), 100);
  EXPECT_EQ(text_pixels(shot, pane_width, header_bottom + 2 * row_height, header_bottom + 3 * row_height), 0);

  // A double-click on the first port opens a terminal document on it: the document area changes
  // and no message box reports a port that could not be opened.
  const screen_image empty = shot;
  const auto row_centre = [&](int row) {
    return std::pair{main.x + 60, main.y + header_bottom + row * row_height + row_height / 2};
  };
  const auto double_click = [&](int row) {
    const auto [px, py] = row_centre(row);
    x.move_pointer(px, py);
    x.click(1);
    x.click(1);
  };
  const auto windows_before_session = x.viewable_top_levels();
  double_click(0);
  EXPECT_TRUE(wait_until(
      [&] {
        shot = x.capture(main);
        return changed_pixels(empty, shot, pane_width) > 2000;
      },
      15s))
      << "no terminal document was opened";
  std::this_thread::sleep_for(1s);
  shot = x.capture(main);
  EXPECT_TRUE(x11_client::write_png(shot, output_path("devices_pane_x11_session.png")));
  EXPECT_TRUE(new_windows(windows_before_session, x.viewable_top_levels()).empty()) << "a message box opened";
  // A second double-click brings that document forward; it opens no second one.
  double_click(0);
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(new_windows(windows_before_session, x.viewable_top_levels()).empty());
  const screen_image with_session = x.capture(main);
  EXPECT_TRUE(x11_client::write_png(with_session, output_path("devices_pane_x11_second_click.png")));

  // The device sends a line; the session's document shows it.
  ASSERT_TRUE(devices->send_from_device("/dev/ttyUSB0", "Tessaline unplug check 0123456789 ABCDEFGHIJ\r\n"));
  screen_image with_text;
  EXPECT_TRUE(wait_until(
      [&] {
        with_text = x.capture(main);
        return changed_pixels(with_session, with_text, pane_width) > 300;
      },
      15s))
      << "the device's text was not shown";
  std::this_thread::sleep_for(1s);
  with_text = x.capture(main);

  // Unplugging the first adapter removes its row (the second moves up).
  devices->unplug("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0",
                  "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1");
  EXPECT_TRUE(wait_until(
      [&] {
        shot = x.capture(main);
        return text_pixels(shot, pane_width, header_bottom + row_height, header_bottom + 2 * row_height) == 0;
      },
      15s))
      << "the unplugged adapter's row stayed";
  EXPECT_GT(text_pixels(shot, pane_width, header_bottom, header_bottom + row_height), 100);
  // The session's tab stays with the device's text, and a line below it says the device went.
  std::this_thread::sleep_for(1s);
  shot = x.capture(main);
  EXPECT_TRUE(x11_client::write_png(shot, output_path("devices_pane_x11_unplugged.png")));
  EXPECT_GT(changed_pixels(empty, shot, pane_width), 2000) << "the session's tab was closed";
  int text = 0, kept = 0;
  for (int y = 0; y < with_text.height && y < shot.height; ++y)
    for (int px = pane_width; px < with_text.width && px < shot.width; ++px)
      if (with_text.at(px, y) != with_session.at(px, y)) {
        ++text;
        kept += shot.at(px, y) == with_text.at(px, y);
      }
  EXPECT_GT(text, 300);
  EXPECT_GT(kept, text * 8 / 10) << "the device's text did not stay";
  EXPECT_GT(changed_pixels(with_text, shot, pane_width), 300) << "no line tells that the device was removed";

  x.chord({key_alt, key_f4});
  const auto status = run.wait_exit(20s);
  ASSERT_TRUE(status.has_value()) << "Alt+F4 did not close the program";
  EXPECT_EQ(*status, 0);
}

// The rows right of `left` that show at least `cells` of the terminal's light selection colour
// (the cursor of a view without the focus shows it in one cell), top to bottom.
std::vector<int> selected_rows(const screen_image& image, int left, int cells) {
  std::vector<int> rows;
  for (int y = 0; y < image.height; ++y) {
    int count = 0;
    for (int x = left; x < image.width; ++x) count += image.at(x, y) == 0xB3D7FF;
    if (count >= cells * 6) rows.push_back(y);
  }
  return rows;
}

TEST_F(DevicesPaneOnX11, InASessionCtrlFFindsAWordInTheScrollbackF3TheNextAndCtrlGGoesToALine) {
  constexpr std::uint8_t key_ctrl = 37, key_return = 36, key_f = 41, key_g = 42, key_f3 = 69, key_1 = 10,
                         key_9 = 18, key_backspace = 22;
  const std::uint8_t needle[] = {57, 26, 26, 40, 46, 26};  // n e e d l e
  ASSERT_TRUE(open_first_session());
  const int pane_width = 440;

  // The device writes 200 lines; "needle" is on lines 5 and 150, far in the scrollback.
  const int device = umockdev_testbed_get_dev_fd(devices->bed, "/dev/ttyUSB0");
  ASSERT_GE(device, 0);
  std::string lines;
  for (int i = 1; i <= 200; ++i)
    lines += "line " + std::to_string(i) + (i == 5 || i == 150 ? " needle" : "") + "\r\n";
  ASSERT_EQ(write(device, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  const screen_image before_text = x.capture(main);
  ASSERT_TRUE(documents_changed_from(before_text, 1000)) << "the device's lines were not shown";
  std::this_thread::sleep_for(1s);

  // Ctrl+F: the Find dialog; "needle" and Enter find the first one, selected in sight.
  const auto with_main = x.viewable_top_levels();
  x.chord({key_ctrl, key_f});
  const auto dialog = zentrad_tests::wait_new_framed(x, with_main, 10s);
  ASSERT_TRUE(dialog.has_value()) << "Ctrl+F opened no Find dialog";
  std::this_thread::sleep_for(500ms);
  for (std::uint8_t key : needle) x.chord({key});
  x.chord({key_return});
  std::vector<int> first;
  EXPECT_TRUE(wait_until(
      [&] {
        shot = x.capture(main);
        first = selected_rows(shot, pane_width, 5);
        return !first.empty() && new_windows(with_main, x.viewable_top_levels()).empty();
      },
      10s))
      << "nothing was selected";
  EXPECT_TRUE(x11_client::write_png(shot, output_path("session_find_x11.png")));
  ASSERT_FALSE(first.empty());
  const screen_image found_first = shot;

  // F3: the next one, further down, in sight too.
  x.chord({key_f3});
  std::vector<int> next;
  EXPECT_TRUE(wait_until(
      [&] {
        shot = x.capture(main);
        next = selected_rows(shot, pane_width, 5);
        return !next.empty() && next.front() != first.front();
      },
      10s))
      << "F3 found no other one";
  EXPECT_TRUE(x11_client::write_png(shot, output_path("session_find_next_x11.png")));

  // Ctrl+G, 1, Enter: the first line at the top again, as the Find showed it, with nothing
  // selected; F3 from there finds the first one.
  x.chord({key_ctrl, key_g});
  const auto go_to = zentrad_tests::wait_new_framed(x, with_main, 10s);
  ASSERT_TRUE(go_to.has_value()) << "Ctrl+G opened no Go to dialog";
  std::this_thread::sleep_for(500ms);
  // A line out of range: the balloon under the field, its stem showing the dialog beside it.
  const auto with_dialog = x.viewable_top_levels();
  for (int i = 0; i < 5; ++i) x.chord({key_9});
  x.chord({key_return});
  x_window balloon{};
  ASSERT_TRUE(wait_until(
      [&] {
        for (const auto& w : new_windows(with_dialog, x.viewable_top_levels())) balloon = w;
        return balloon.id != 0 && ink(x.capture(balloon), 0, balloon.height) > 200;
      },
      10s))
      << "no balloon for a line out of range";
  std::this_thread::sleep_for(300ms);
  x_window around = *go_to;
  around.height = balloon.y + balloon.height - go_to->y;
  EXPECT_TRUE(x11_client::write_png(x.capture(around), output_path("session_goto_balloon_x11.png")));
  const screen_image tip = x.capture(balloon);
  int black = 0;
  for (int y = 0; y < 8; ++y)
    for (int px = 0; px < tip.width; ++px) black += tip.at(px, y) == 0;
  EXPECT_EQ(black, 0) << "black pixels in the rows of the balloon's stem";
  // Cut to its shape on a window of the screen's depth, unless a compositing manager blends it.
  const valdrin_tests::server_facts server;
  EXPECT_EQ(server.depth(balloon.id), server.layered_depth());
  for (int i = 0; i < 5; ++i) x.chord({key_backspace});
  x.chord({key_1});
  x.chord({key_return});
  EXPECT_TRUE(wait_until(
      [&] {
        shot = x.capture(main);
        return selected_rows(shot, pane_width, 5).empty() &&
               changed_pixels(found_first, shot, pane_width) < 1500 &&
               new_windows(with_main, x.viewable_top_levels()).empty();
      },
      10s))
      << "Go to did not show the first line at the top";
  EXPECT_TRUE(x11_client::write_png(shot, output_path("session_goto_x11.png")));
  x.chord({key_f3});
  EXPECT_TRUE(wait_until(
      [&] {
        shot = x.capture(main);
        return selected_rows(shot, pane_width, 5) == first;
      },
      10s))
      << "F3 after Go to did not find the first one where it was";

  x.chord({key_alt, key_f4});
  EXPECT_TRUE(run.wait_exit(20s).has_value()) << "Alt+F4 did not close the program";
}

// Under a layout without Latin letters, Ctrl on the key where a US keyboard has F opens Find as on
// any desktop, and the word typed into its field in that layout is found in the session.
TEST_F(DevicesPaneOnX11, UnderARussianLayoutCtrlOnTheFKeyOpensFindAndACyrillicWordTypedThereIsFound) {
  constexpr std::uint8_t key_ctrl = 37, key_return = 36, key_f = 41;
  const std::uint8_t privet[] = {42, 43, 56, 40, 28, 57};  // п р и в е т under ru
  ASSERT_TRUE(open_first_session());
  const int pane_width = 440;
  const int device = umockdev_testbed_get_dev_fd(devices->bed, "/dev/ttyUSB0");
  ASSERT_GE(device, 0);
  std::string lines;
  for (int i = 1; i <= 60; ++i)
    lines += "line " + std::to_string(i) +
             (i == 10 ? " \xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82" : "") + "\r\n";
  const screen_image before_text = x.capture(main);
  ASSERT_EQ(write(device, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  ASSERT_TRUE(documents_changed_from(before_text, 1000)) << "the device's lines were not shown";
  zentrad_tests::wait_settled(x, main);

  ASSERT_EQ(std::system("setxkbmap ru"), 0);
  struct us_again {
    ~us_again() { [[maybe_unused]] const int done = std::system("setxkbmap us"); }
  } restore;
  const auto with_main = x.viewable_top_levels();
  x.chord({key_ctrl, key_f});
  const auto dialog = zentrad_tests::wait_new_framed(x, with_main, 10s);
  ASSERT_TRUE(dialog.has_value()) << "Ctrl on the F key opened no Find dialog under ru";
  ASSERT_TRUE(zentrad_tests::wait_focus(x, *dialog));
  for (std::uint8_t key : privet) x.chord({key});
  x.chord({key_return});
  EXPECT_TRUE(wait_until(
      [&] {
        shot = x.capture(main);
        return !selected_rows(shot, pane_width, 5).empty() &&
               new_windows(with_main, x.viewable_top_levels()).empty();
      },
      10s))
      << "the Cyrillic word was not found";
  EXPECT_TRUE(x11_client::write_png(shot, output_path("session_find_cyrillic_x11.png")));

  x.chord({key_alt, key_f4});
  EXPECT_TRUE(run.wait_exit(20s).has_value()) << "Alt+F4 did not close the program";
}

// What the device behind the emulated node received until `last` came; marked when it did not
// come within 10 s.
std::string device_bytes_until(int device, char last) {
  std::string got;
  pollfd wait{device, POLLIN, 0};
  while (got.empty() || got.back() != last) {
    if (poll(&wait, 1, 10000) != 1) return got + "<timed out>";
    char buffer[64];
    const ssize_t n = read(device, buffer, sizeof buffer);
    if (n <= 0) return got + "<closed>";
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// Alt with `mnemonic` opens a menu and the keys `typed` go to it (its capture goes to `png`);
// Escape closes it and a second one leaves the menu bar, so that a z then reaches `device`. Then
// Alt+F4 ends the program.
void menu_then_device_then_close(x11_client& x, program_run& run, int device, std::uint8_t mnemonic,
                                 std::initializer_list<std::uint8_t> typed, const char* png) {
  constexpr std::uint8_t key_escape = 9, key_z = 52;
  const auto with_main = x.viewable_top_levels();
  const x_window menu = zentrad_tests::popup_opened_by(x, {key_alt, mnemonic}, with_main);
  ASSERT_NE(menu.id, 0u) << "Alt and the mnemonic opened no menu";
  for (std::uint8_t key : typed) x.chord({key});
  EXPECT_TRUE(x11_client::write_png(x.capture(menu), output_path(png)));
  x.chord({key_escape});
  ASSERT_TRUE(zentrad_tests::wait_closed(x, menu)) << "Escape left the menu open";
  x.chord({key_escape});
  x.chord({key_z});
  EXPECT_EQ(device_bytes_until(device, 'z'), "z");

  x.chord({key_alt, key_f4});
  EXPECT_TRUE(run.wait_exit(20s).has_value()) << "Alt+F4 did not close the program";
}

TEST_F(DevicesPaneOnX11, InASessionCtrlCAndCtrlBracketReachTheDeviceAndLettersTypedInAMenuDoNot) {
  constexpr std::uint8_t key_ctrl = 37, key_c = 54, key_bracket = 34, key_e = 26, key_q = 24, key_7 = 16,
                         key_z = 52;
  ASSERT_TRUE(open_first_session());
  const int device = umockdev_testbed_get_dev_fd(devices->bed, "/dev/ttyUSB0");
  ASSERT_GE(device, 0);

  // Nothing is selected: Ctrl+C interrupts, Ctrl+[ is Escape.
  x.chord({key_ctrl, key_c});
  x.chord({key_ctrl, key_bracket});
  x.chord({key_z});
  EXPECT_EQ(device_bytes_until(device, 'z'), "\x03\x1Bz");

  // Alt+E opens the Edit menu; q and 7 are none of its access keys.
  menu_then_device_then_close(x, run, device, key_e, {key_q, key_7}, "session_menu_keys_x11.png");
}

TEST_F(DevicesPaneOnX11, InASessionF10AndAltF10ReachTheDeviceAndAltFStillOpensTheFileMenu) {
  constexpr std::uint8_t key_f10 = 76, key_x = 53, key_z = 52, key_f = 41;
  ASSERT_TRUE(open_first_session());
  const int device = umockdev_testbed_get_dev_fd(devices->bed, "/dev/ttyUSB0");
  ASSERT_GE(device, 0);

  // The x after F10 is the device's too: in the File menu it would end the program.
  x.chord({key_f10});
  x.chord({key_x});
  x.chord({key_alt, key_f10});
  x.chord({key_z});
  EXPECT_EQ(device_bytes_until(device, 'z'), "\x1B[21~x\x1B[21;3~z");

  // Alt and a mnemonic still open a menu.
  menu_then_device_then_close(x, run, device, key_f, {}, "session_file_menu_x11.png");
}

// Ctrl+F10 reaches the device as it is and Ctrl+Alt+F10 opens no menu: an x after them would end
// the program from the File menu, and the Escapes after a menu loop once brought an F10 that nobody
// typed. The X server keeps Ctrl+Alt+F10 (it switches virtual terminals): the program sees only
// Ctrl and Alt, which are no Alt tap.
TEST_F(DevicesPaneOnX11, InASessionCtrlF10AndCtrlAltF10ReachTheDeviceAndOpenNoMenu) {
  constexpr std::uint8_t key_ctrl = 37, key_f10 = 76, key_x = 53, key_escape = 9, key_z = 52;
  ASSERT_TRUE(open_first_session());
  const int device = umockdev_testbed_get_dev_fd(devices->bed, "/dev/ttyUSB0");
  ASSERT_GE(device, 0);
  const auto with_main = x.viewable_top_levels();
  x.chord({key_ctrl, key_f10});
  x.chord({key_x});
  x.chord({key_ctrl, key_alt, key_f10});
  x.chord({key_escape});
  x.chord({key_escape});
  x.chord({key_z});
  EXPECT_EQ(device_bytes_until(device, 'z'), "\x1B[21;5~x\x1B\x1Bz");
  EXPECT_TRUE(new_windows(with_main, x.viewable_top_levels()).empty()) << "a menu opened";

  x.chord({key_alt, key_f4});
  EXPECT_TRUE(run.wait_exit(20s).has_value()) << "Alt+F4 did not close the program";
}

// The rows right of `left` with at least `cells` of the terminal's light selection colour, and how
// many such pixels the first of them has.
std::pair<std::vector<int>, int> selection_of(const screen_image& image, int left, int cells) {
  const std::vector<int> rows = selected_rows(image, left, cells);
  int width = 0;
  if (!rows.empty())
    for (int x = left; x < image.width; ++x) width += image.at(x, rows.front()) == 0xB3D7FF;
  return {rows, width};
}

// Select All, Export and Clear by shortcuts the user gave them; a double click on a word. What is
// selected is copied by Ctrl+C, which then sends nothing to the device.
TEST_F(DevicesPaneOnX11, InASessionSelectAllAndADoubleClickSelectTextThatExportAndCtrlCTake) {
  constexpr std::uint8_t key_ctrl = 37, key_shift = 50, key_a = 38, key_c = 54, key_e = 26, key_l = 46,
                         key_z = 52, key_return = 36;
  // Ctrl+Shift+A Select All, Ctrl+Shift+E Export, Ctrl+Shift+L Clear, with Copy's and Exit's own.
  std::ofstream(run.settings_file()) << R"({"shortcuts@{2B6D386F-314E-49CB-BBF8-96D5405578DD}":{"accels":{)"
                                        R"("EditSelectAll":[{"fVirt":13,"key":65}],)"
                                        R"("EditExport":[{"fVirt":13,"key":69}],)"
                                        R"("EditClearView":[{"fVirt":13,"key":76}],)"
                                        R"("EditCopy":[{"fVirt":9,"key":67}],)"
                                        R"("FileExit":[{"fVirt":17,"key":115}]}}})";
  ASSERT_TRUE(open_first_session());
  const int pane_width = 440;
  const int device = umockdev_testbed_get_dev_fd(devices->bed, "/dev/ttyUSB0");
  ASSERT_GE(device, 0);
  const screen_image empty = zentrad_tests::wait_settled(x, main);
  ASSERT_TRUE(devices->send_from_device("/dev/ttyUSB0", "alpha beta gamma\r\nsecond line\r\n"));
  screen_image with_text;
  ASSERT_TRUE(wait_until(
      [&] {
        with_text = x.capture(main);
        return changed_pixels(empty, with_text, pane_width) > 300;
      },
      15s))
      << "the device's text was not shown";
  with_text = zentrad_tests::wait_settled(x, main);
  // Where the text is: the top left of what it changed.
  int text_left = with_text.width, text_top = with_text.height;
  for (int y = 0; y < with_text.height; ++y)
    for (int px = pane_width; px < with_text.width; ++px)
      if (with_text.at(px, y) != empty.at(px, y)) {
        text_left = std::min(text_left, px);
        text_top = std::min(text_top, y);
      }

  // Select All: every row shows the selection; Ctrl+C copies and the z after it is all the
  // device gets.
  x.chord({key_ctrl, key_shift, key_a});
  std::pair<std::vector<int>, int> selected;
  EXPECT_TRUE(wait_until(
      [&] {
        shot = x.capture(main);
        selected = selection_of(shot, pane_width, 40);
        return selected.first.size() > 100;
      },
      10s))
      << "Select All selected nothing";
  EXPECT_TRUE(x11_client::write_png(shot, output_path("session_select_all_x11.png")));
  x.chord({key_ctrl, key_c});
  x.chord({key_z});
  EXPECT_EQ(device_bytes_until(device, 'z'), "z");

  // Export with all selected: the save dialog, a name, Enter; the file holds the text.
  const auto with_main = x.viewable_top_levels();
  x.chord({key_ctrl, key_shift, key_e});
  const auto dialog = zentrad_tests::wait_new_framed(x, with_main, 10s);
  ASSERT_TRUE(dialog.has_value()) << "Export opened no save dialog";
  ASSERT_TRUE(zentrad_tests::wait_focus(x, *dialog));
  x.chord({key_e});
  x.chord({key_return});
  ASSERT_TRUE(zentrad_tests::wait_closed(x, *dialog)) << "the save dialog stayed open";
  const auto exported = run.home() / "e.txt";
  EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(exported); }, 10s)) << exported;
  EXPECT_EQ(zentrad_tests::read_file(exported), "alpha beta gamma\nsecond line\n");

  // A double click on "beta" selects it alone; Ctrl+C copies it.
  constexpr int cell_width = 8;
  x.move_pointer(main.x + text_left + 7 * cell_width, main.y + text_top + 4);
  x.click(1);
  x.click(1);
  EXPECT_TRUE(wait_until(
      [&] {
        shot = x.capture(main);
        selected = selection_of(shot, pane_width, 3);
        return selected.first.size() > 5 && selected.second < 10 * cell_width;
      },
      10s))
      << "the double click selected " << selected.second << " pixels wide";
  EXPECT_GE(selected.second, 4 * cell_width - 2);
  EXPECT_LE(selected.second, 4 * cell_width + 2);
  EXPECT_TRUE(x11_client::write_png(shot, output_path("session_double_click_x11.png")));
  x.chord({key_ctrl, key_c});
  x.chord({key_z});
  EXPECT_EQ(device_bytes_until(device, 'z'), "z");

  // Clear: where the text was (right of the cursor's first cell) the view is as it opened.
  const auto text_left_over = [&](const screen_image& now) {
    int count = 0;
    for (int y = text_top - 2; y < text_top + 30; ++y)
      for (int px = text_left + 2 * cell_width; px < now.width; ++px)
        count += now.at(px, y) != empty.at(px, y);
    return count;
  };
  ASSERT_GT(text_left_over(with_text), 100);
  x.chord({key_ctrl, key_shift, key_l});
  EXPECT_TRUE(wait_until([&] { return text_left_over(x.capture(main)) == 0; }, 10s)) << "Clear left the text";
  EXPECT_TRUE(x11_client::write_png(x.capture(main), output_path("session_clear_x11.png")));

  x.chord({key_alt, key_f4});
  EXPECT_TRUE(run.wait_exit(20s).has_value()) << "Alt+F4 did not close the program";
}

// The middles of the rows of text in a popup menu's picture, top to bottom: runs of rows with
// text (grey text of disabled items too) between the icon column and the right edge.
std::vector<int> menu_item_rows(const screen_image& menu) {
  std::vector<int> middles;
  int first = -1;
  for (int y = 0; y <= menu.height; ++y) {
    int inked = 0;
    for (int px = 40; y < menu.height && px < menu.width - 4; ++px) {
      const std::uint32_t p = menu.at(px, y);
      inked += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 170;
    }
    if (inked > 0 && first < 0) first = y;
    if (inked == 0 && first >= 0) {
      middles.push_back((first + y) / 2);
      first = -1;
    }
  }
  return middles;
}

// With a full scrollback, a triple-clicked line keeps its highlight and its text as the device
// writes three more lines below it; after the device clears the screen and writes anew nothing is
// selected and Ctrl+C interrupts. A right click, Shift+F10 and the Menu key open the session's
// menu, whose Select All and Select None act on the session.
TEST_F(DevicesPaneOnX11, InASessionASelectedLineFollowsItsTextAndTheContextMenuSelectsAllAndNone) {
  constexpr std::uint8_t key_ctrl = 37, key_shift = 50, key_c = 54, key_v = 55, key_z = 52, key_f10 = 76,
                         key_menu = 135, key_escape = 9;
  ASSERT_TRUE(open_first_session());
  const int pane_width = 440;
  const int device = umockdev_testbed_get_dev_fd(devices->bed, "/dev/ttyUSB0");
  ASSERT_GE(device, 0);
  // More lines than the scrollback keeps: from here on each new line pushes out the oldest.
  const screen_image empty = zentrad_tests::wait_settled(x, main);
  std::string lines;
  for (int i = 0; i < 10100; ++i) lines += "row " + std::to_string(i) + "\r\n";
  ASSERT_TRUE(devices->send_from_device("/dev/ttyUSB0", lines));
  ASSERT_TRUE(wait_until([&] { return changed_pixels(empty, x.capture(main), pane_width) > 2000; }, 15s))
      << "the device's lines were not shown";
  zentrad_tests::wait_settled(x, main, 15s);

  // A triple click selects a line; copied and pasted back, it reaches the device.
  const int document_x = main.x + pane_width + 100;
  x.move_pointer(document_x, main.y + 300);
  x.click(1);
  x.click(1);
  x.click(1);
  std::vector<int> before;
  ASSERT_TRUE(wait_until(
      [&] {
        before = selected_rows(x.capture(main), pane_width, 20);
        return !before.empty();
      },
      10s))
      << "the triple click selected nothing";
  const auto copy_and_paste = [&] {
    x.chord({key_ctrl, key_c});
    x.chord({key_ctrl, key_v});
    x.chord({key_z});
    return device_bytes_until(device, 'z');
  };
  const std::string selected = copy_and_paste();
  ASSERT_EQ(selected.rfind("row ", 0), 0u) << selected;

  // Three more lines: the highlight goes up (three rows, more while the flood still comes in) with
  // its line, which Ctrl+C still takes.
  ASSERT_TRUE(devices->send_from_device("/dev/ttyUSB0", "more 1\r\nmore 2\r\nmore 3\r\n"));
  const int cell_height = before.back() - before.front() + 1;
  std::vector<int> after;
  EXPECT_TRUE(wait_until(
      [&] {
        shot = x.capture(main);
        after = selected_rows(shot, pane_width, 20);
        return !after.empty() && after.front() <= before.front() - 3 * cell_height;
      },
      10s))
      << "the highlight is at " << (after.empty() ? -1 : after.front()) << ", it was at " << before.front();
  EXPECT_TRUE(x11_client::write_png(shot, output_path("session_selection_follows_x11.png")));
  EXPECT_EQ(copy_and_paste(), selected);

  // The device clears the screen and writes anew: the selection goes; Ctrl+C is the device's.
  ASSERT_TRUE(devices->send_from_device("/dev/ttyUSB0", "\x1b[2J\x1b[Hfresh screen\r\n"));
  EXPECT_TRUE(wait_until(
      [&] {
        shot = x.capture(main);
        return selected_rows(shot, pane_width, 20).empty();
      },
      10s))
      << "the highlight stayed on the new text";
  EXPECT_TRUE(x11_client::write_png(shot, output_path("session_selection_dropped_x11.png")));
  x.chord({key_ctrl, key_c});
  x.chord({key_z});
  EXPECT_EQ(device_bytes_until(device, 'z'), "\x03z");

  // A right click opens the menu at the pointer: Copy, Paste, Select All, Select None, Clear,
  // Export… and Find…. Its Select All selects every line.
  const auto with_main = x.viewable_top_levels();
  x.move_pointer(document_x, main.y + 200);
  x.click(3);
  x_window menu{};
  ASSERT_TRUE(wait_until(
      [&] {
        for (const auto& w : new_windows(with_main, x.viewable_top_levels()))
          if (w.override_redirect && w.height > 40) menu = w;
        return menu.id != 0 && ink(x.capture(menu), 0, menu.height) > 200;
      },
      5s))
      << "the right click opened no menu";
  screen_image picture = zentrad_tests::wait_settled(x, menu);
  EXPECT_TRUE(x11_client::write_png(picture, output_path("session_context_menu_x11.png")));
  EXPECT_NEAR(menu.x, document_x, 3);
  EXPECT_NEAR(menu.y, main.y + 200, 3);
  std::vector<int> items = menu_item_rows(picture);
  ASSERT_EQ(items.size(), 7u);
  x.move_pointer(menu.x + menu.width / 2, menu.y + items[2]);
  x.click(1);
  ASSERT_TRUE(zentrad_tests::wait_closed(x, menu)) << "the menu stayed open";
  EXPECT_TRUE(wait_until(
      [&] {
        shot = x.capture(main);
        return selected_rows(shot, pane_width, 40).size() > 100;
      },
      10s))
      << "Select All selected nothing";
  EXPECT_TRUE(x11_client::write_png(shot, output_path("session_context_menu_select_all_x11.png")));

  // Shift+F10 opens it from the keyboard, Escape closes it.
  menu = zentrad_tests::popup_opened_by(x, {key_shift, key_f10}, with_main);
  ASSERT_NE(menu.id, 0u) << "Shift+F10 opened no menu";
  picture = zentrad_tests::wait_settled(x, menu);
  EXPECT_TRUE(x11_client::write_png(picture, output_path("session_context_menu_keyboard_x11.png")));
  x.chord({key_escape});
  ASSERT_TRUE(zentrad_tests::wait_closed(x, menu)) << "Escape left the menu open";

  // So does the Menu key; its Select None leaves nothing selected. No key reached the device.
  menu = zentrad_tests::popup_opened_by(x, {key_menu}, with_main);
  ASSERT_NE(menu.id, 0u) << "the Menu key opened no menu";
  items = menu_item_rows(zentrad_tests::wait_settled(x, menu));
  ASSERT_EQ(items.size(), 7u);
  x.move_pointer(menu.x + menu.width / 2, menu.y + items[3]);
  x.click(1);
  ASSERT_TRUE(zentrad_tests::wait_closed(x, menu)) << "the menu stayed open";
  EXPECT_TRUE(wait_until([&] { return selected_rows(x.capture(main), pane_width, 20).empty(); }, 10s))
      << "Select None left a selection";
  x.chord({key_z});
  EXPECT_EQ(device_bytes_until(device, 'z'), "z");

  x.chord({key_alt, key_f4});
  EXPECT_TRUE(run.wait_exit(20s).has_value()) << "Alt+F4 did not close the program";
}

// The File menu opened by a click and closed by a second click on its title at once (a
// double-click there): it closes, and a double-click on the first port, where the menu was,
// opens a session on it.
TEST_F(DevicesPaneOnX11, ADoubleClickOnAPortOpensASessionAfterAMenuWasOpenedAndClosed) {
  ASSERT_TRUE(start_product(x, run, main, shot));
  const auto with_main = x.viewable_top_levels();
  x.move_pointer(main.x + 30, main.y + 12);
  x.click(1);
  const x_window menu = zentrad_tests::wait_new_popup(x, with_main, 30);
  ASSERT_NE(menu.id, 0u) << "a click on File opened no menu";
  x.click(1);
  ASSERT_TRUE(zentrad_tests::wait_closed(x, menu)) << "a second click on File at once left its menu open";
  EXPECT_TRUE(double_click_opens_a_session(zentrad_tests::wait_settled(x, main), 10s))
      << "no session was opened";
}

// Ctrl+Tab with a session open: the switcher lists the Devices pane and the session, each with
// its vector icon beside its title (a band of ink left of each title).
TEST_F(DevicesPaneOnX11, TheCtrlTabSwitcherShowsThePanesAndSessionsIcons) {
  constexpr std::uint8_t key_ctrl = 37, key_tab = 23, key_escape = 9;
  ASSERT_TRUE(open_first_session());
  zentrad_tests::wait_settled(x, main);
  const auto with_main = x.viewable_top_levels();
  x.key_down(key_ctrl);
  x.chord({key_tab});
  const auto switcher = zentrad_tests::wait_new_framed(x, with_main, 10s);
  std::optional<screen_image> picture;
  if (switcher) picture = zentrad_tests::wait_settled(x, *switcher);
  x.chord({key_escape});
  x.key_up(key_ctrl);
  ASSERT_TRUE(switcher.has_value()) << "Ctrl+Tab showed no switcher";
  EXPECT_TRUE(x11_client::write_png(*picture, output_path("switcher_icons_x11.png")));
  // An icon: a 16-pixel square with ink, clear of other ink a pixel above and below it and four
  // pixels left and right of it (a title's letters stand closer together).
  const screen_image& p = *picture;
  const auto icon_at = [&](int left, int top) {
    const std::uint32_t around = p.at(left - 4, top - 1);
    for (int i = -4; i < 20; ++i)
      if (p.at(left + i, top - 1) != around || p.at(left + i, top + 16) != around) return false;
    for (int i = 0; i < 16; ++i)
      for (int margin = 1; margin <= 4; ++margin)
        if (p.at(left - margin, top + i) != around || p.at(left + 15 + margin, top + i) != around)
          return false;
    int ink = 0;
    for (int dy = 0; dy < 16; ++dy)
      for (int dx = 0; dx < 16; ++dx) ink += p.at(left + dx, top + dy) != around;
    return ink > 40;
  };
  std::vector<std::pair<int, int>> icons;
  for (int top = 1; top + 17 < p.height; ++top)
    for (int left = 4; left + 20 < p.width; ++left)
      if (icon_at(left, top) && std::none_of(icons.begin(), icons.end(), [&](const auto& found) {
            return std::abs(found.first - left) < 16 && std::abs(found.second - top) < 16;
          }))
        icons.emplace_back(left, top);
  const int rows_with_icon = int(icons.size());
  EXPECT_EQ(rows_with_icon, 2) << "the Devices pane's and the session's rows do not show an icon each";
}

// The product in a Wayland session of its own (weston with Xwayland), whose compositor places
// the main window where it likes and tells the program only through the server.
struct in_wayland_session {
  zentrad_tests::wayland_session session;
};
class DevicesPaneOnWayland : private in_wayland_session, public DevicesPaneOnX11 {
 protected:
  void SetUp() override {
    if (!session.ready()) GTEST_SKIP() << session.fault();
    DevicesPaneOnX11::SetUp();
  }
};

// A double-click on the second port's row (COM4) opens a session on that port: what its device
// sends shows in the document.
TEST_F(DevicesPaneOnWayland, ADoubleClickOpensASessionOnThePortUnderThePointer) {
  ASSERT_TRUE(start_product(x, run, main, shot));
  const int second_row_y = 96 + 16 + 8;
  x.move_pointer(main.x + 60, main.y + second_row_y);
  x.click(1);
  x.click(1);
  ASSERT_TRUE(documents_changed_from(screen_image(shot), 2000, 15s)) << "the double-click opened no session";
  const screen_image opened = zentrad_tests::wait_settled(x, main);
  ASSERT_TRUE(devices->send_from_device("/dev/ttyACM0", "second port 0123456789 ABCDEFGHIJ\r\n"));
  EXPECT_TRUE(documents_changed_from(opened, 300, 10s)) << "the session is not on the port double-clicked";
  EXPECT_TRUE(x11_client::write_png(shot, output_path("devices_pane_wayland_session.png")));
}

// Two sessions in a document frame narrowed until the second tab has no room in its strip: the
// Window list button lists both, and choosing the second brings its tab to the front, shows its
// document and gives it the keys.
TEST_F(DevicesPaneOnX11, ATabWithoutRoomIsChosenFromTheWindowListAndTakesTheKeys) {
  constexpr std::uint8_t key_z = 52;
  // Points at 100 % in the main window: the second row, the strip's middle row, the list button;
  // the document frame is left this wide.
  constexpr int second_row_y = 96 + 16 + 8, strip_y = 37, list_button_inset = 14;
  constexpr int narrow_frame = 170, document_top = 50;
  ASSERT_TRUE(open_first_session());
  // The separator beside the pane, which takes half of the main window (a window manager's frame
  // may leave it wider than its own).
  const int separator_x = main.width / 2 - 1;
  const screen_image one = zentrad_tests::wait_settled(x, main);
  x.move_pointer(main.x + 60, main.y + second_row_y);
  x.click(1);
  x.click(1);
  const screen_image two = zentrad_tests::wait_changed(x, main, one, 15s);
  ASSERT_NE(changed_pixels(one, two, separator_x), 0) << "no second session was opened";
  // The second device fills its document with text.
  std::string lines;
  for (int i = 0; i < 30; ++i) lines += std::string(60, 'B') + "\r\n";
  ASSERT_TRUE(devices->send_from_device("/dev/ttyACM0", lines));
  ASSERT_TRUE(wait_until([&] { return changed_pixels(two, x.capture(main), separator_x) > 3000; }, 15s))
      << "the second device's text was not shown";

  // The separator dragged right: the document frame keeps room for one tab only.
  const int frame_left = main.width - narrow_frame;
  const screen_image wide = zentrad_tests::wait_settled(x, main);
  x.move_pointer(main.x + separator_x, main.y + 300);
  x.press(1);
  for (int px = separator_x + 20; px < frame_left; px += 20) x.move_pointer(main.x + px, main.y + 300);
  x.move_pointer(main.x + frame_left - 3, main.y + 300);
  x.release(1);
  // The tab is clicked once the frames are laid out anew (a window manager may delay the
  // release's delivery behind the moves).
  zentrad_tests::wait_changed(x, main, wide);
  // The first session's tab, alone in the strip, selected: its empty document shows.
  x.move_pointer(main.x + frame_left + 30, main.y + strip_y);
  x.click(1);
  x.move_pointer(main.x + frame_left + 30, main.y + 400);
  screen_image narrow;
  ASSERT_TRUE(wait_until(
      [&] {
        narrow = x.capture(main);
        return text_pixels(narrow, narrow.width, document_top, narrow.height) -
                   text_pixels(narrow, frame_left, document_top, narrow.height) <
               400;
      },
      10s))
      << "the first session's document was not shown";
  narrow = zentrad_tests::wait_settled(x, main);
  EXPECT_TRUE(x11_client::write_png(narrow, output_path("window_list_narrow_x11.png")));

  // The list button opens the list below it, right-aligned with it.
  const auto with_main = x.viewable_top_levels();
  const int button_x = main.width - list_button_inset;
  x.move_pointer(main.x + button_x, main.y + strip_y);
  x.click(1);
  x_window list{};
  ASSERT_TRUE(wait_until(
      [&] {
        for (const auto& w : new_windows(with_main, x.viewable_top_levels()))
          if (w.override_redirect && w.height > 30) list = w;
        return list.id != 0 && ink(x.capture(list), 0, list.height) > 200;
      },
      5s))
      << "the Window list button opened no menu";
  const screen_image list_picture = zentrad_tests::wait_settled(x, list);
  EXPECT_TRUE(x11_client::write_png(list_picture, output_path("window_list_x11.png")));
  // The first session's tab is the selected one: its item is marked, the second's is not (both
  // have the same icon).
  const std::vector<int> listed = menu_item_rows(list_picture);
  ASSERT_EQ(listed.size(), 2u);
  const int item_height = listed[1] - listed[0];
  int marked = 0;
  for (int y = 0; y < item_height; ++y)
    for (int px = 0; px < 30 && px < list.width; ++px)
      marked += list_picture.at(px, y) != list_picture.at(px, y + item_height);
  EXPECT_GT(marked, 50) << "the Window list does not mark the selected tab";
  EXPECT_NEAR(list.x + list.width, main.x + button_x + 10, 3);
  EXPECT_GT(list.y, main.y + strip_y);
  EXPECT_LT(list.y, main.y + strip_y + 20);

  // The second item: the second session in front, its text shown, and it takes the keys.
  x.move_pointer(list.x + list.width / 2, list.y + list.height * 3 / 4);
  x.click(1);
  ASSERT_TRUE(zentrad_tests::wait_closed(x, list)) << "the list stayed open";
  screen_image chosen;
  EXPECT_TRUE(wait_until(
      [&] {
        chosen = x.capture(main);
        return text_pixels(chosen, chosen.width, document_top, chosen.height) -
                   text_pixels(chosen, frame_left, document_top, chosen.height) >
               1500;
      },
      10s))
      << "the second session's document was not shown";
  chosen = zentrad_tests::wait_settled(x, main);
  EXPECT_TRUE(x11_client::write_png(chosen, output_path("window_list_chosen_x11.png")));
  int tab_changed = 0;
  for (int y = strip_y - 8; y < strip_y + 8; ++y)
    for (int px = frame_left; px < frame_left + 100; ++px)
      tab_changed += chosen.at(px, y) != narrow.at(px, y);
  EXPECT_GT(tab_changed, 20) << "the first tab of the strip is not the second session's";
  const int device = umockdev_testbed_get_dev_fd(devices->bed, "/dev/ttyACM0");
  ASSERT_GE(device, 0);
  x.chord({key_z});
  EXPECT_EQ(device_bytes_until(device, 'z'), "z");

  x.chord({key_alt, key_f4});
  EXPECT_TRUE(run.wait_exit(20s).has_value()) << "Alt+F4 did not close the program";
}

// Pressed at (from_x, from_y) and moved step by step to (to_x, to_y), where the frame's docking
// guide (an override-redirect window 102 pixels square) shows; let go at (at_x, at_y) of that
// guide once the drop's preview shows. False, with the button let go, when no guide showed.
bool drop_on_guide(x11_client& x, int from_x, int from_y, int to_x, int to_y, int at_x, int at_y) {
  constexpr int size = 102;
  const auto before = x.viewable_top_levels();
  x.move_pointer(from_x, from_y);
  x.press(1);
  x_window guide{};
  int step = 0;
  const bool shown = wait_until(
      [&] {
        step = std::min(step + 1, 40);
        x.move_pointer(from_x + (to_x - from_x) * step / 40, from_y + (to_y - from_y) * step / 40);
        for (const auto& w : new_windows(before, x.viewable_top_levels()))
          if (w.override_redirect && w.width == size && w.height == size) guide = w;
        return step == 40 && guide.id != 0;
      },
      15s);
  if (shown) {
    const auto with_guide = x.viewable_top_levels();
    x.move_pointer(guide.x + at_x, guide.y + at_y);
    wait_until(
        [&] {
          for (const auto& w : new_windows(with_guide, x.viewable_top_levels()))
            if (w.override_redirect && w.height > 50) return true;
          return false;
        },
        5s);
  }
  x.release(1);
  return shown;
}

// Whether two pictures of a menu show the same icon column (where a checked item's icon is
// framed).
bool same_marks(const screen_image& a, const screen_image& b) {
  if (a.width != b.width || a.height != b.height || a.width < 28) return false;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < 28; ++x)
      if (a.at(x, y) != b.at(x, y)) return false;
  return true;
}

// The middle of the last tab of a strip, the active one (the only tab with a face of its own),
// in the row `y` of the strip's right end; -1 when there is none.
int last_tab_middle(const screen_image& image, int y) {
  const int end = image.width - 30;  // left of the strip's list button
  const std::uint32_t strip = image.at(end, y);
  int last = end - 1;
  while (last >= 0 && image.at(last, y) == strip) --last;
  int first = last;
  while (first > 0 && image.at(first - 1, y) != strip) --first;
  return last < 0 ? -1 : (first + last) / 2;
}

// The Devices pane tabbed into a second document area (a session's tab docked beside the first)
// is shown as a tab of the main area: its header menu checks Tabbed Document, no longer Dock.
TEST_F(DevicesPaneOnX11, APaneTabbedIntoASecondDocumentAreaIsCheckedAsTabbed) {
  constexpr std::uint8_t key_escape = 9;
  // Points at 100 %: the second row, the separator beside the pane, the strip's middle row.
  constexpr int second_row_y = 96 + 16 + 8, separator_x = 471, strip_y = 37;
  ASSERT_TRUE(open_first_session());
  const screen_image one = zentrad_tests::wait_settled(x, main);
  x.move_pointer(main.x + 60, main.y + second_row_y);
  x.click(1);
  x.click(1);
  ASSERT_NE(changed_pixels(one, zentrad_tests::wait_changed(x, main, one, 15s), separator_x), 0)
      << "no second session was opened";

  // The pane's header or tab menu (Dock, Tabbed Document, Close) opened by a right click at
  // (px, py) of the main window; its picture, taken away from the pointer, is saved as `png`.
  auto header_menu = [&](int px, int py, const char* png) {
    const auto before = x.viewable_top_levels();
    x.move_pointer(main.x + px, main.y + py);
    x.click(3);
    x_window menu{};
    wait_until(
        [&] {
          for (const auto& w : new_windows(before, x.viewable_top_levels()))
            if (w.override_redirect && w.height > 40) menu = w;
          return menu.id != 0;
        },
        5s);
    if (menu.id == 0) return screen_image{};
    x.move_pointer(main.x + main.width - 10, main.y + main.height - 10);
    const screen_image picture = zentrad_tests::wait_settled(x, menu);
    x11_client::write_png(picture, output_path(png));
    x.chord({key_escape});
    zentrad_tests::wait_closed(x, menu);
    return picture;
  };
  // Docked: Dock is checked.
  const screen_image docked = header_menu(100, 35, "pane_menu_docked_x11.png");
  ASSERT_GT(docked.width, 0) << "no menu on the pane's header";
  const screen_image one_area = zentrad_tests::wait_settled(x, main);

  // The first session's tab dropped on the right of the document area's guide: a second
  // document area there.
  ASSERT_TRUE(drop_on_guide(x, main.x + separator_x + 40, main.y + strip_y,
                            main.x + (separator_x + main.width) / 2, main.y + main.height / 2, 102 - 17, 51))
      << "dragging a session's tab showed no docking guide";
  ASSERT_GT(changed_pixels(one_area, zentrad_tests::wait_changed(x, main, one_area), 0), 0)
      << "the tab was not docked";
  // The pane's header dropped on the middle of that area's guide: the pane is its active tab.
  const screen_image split = zentrad_tests::wait_settled(x, main);
  ASSERT_TRUE(
      drop_on_guide(x, main.x + 100, main.y + 35, main.x + main.width - 40, main.y + main.height / 2, 51, 51))
      << "dragging the pane's header showed no docking guide";
  x.move_pointer(main.x + main.width - 10, main.y + main.height - 10);
  const screen_image moved = zentrad_tests::wait_changed(x, main, split);
  EXPECT_TRUE(x11_client::write_png(moved, output_path("devices_pane_second_area_x11.png")));
  const int second_tab = last_tab_middle(moved, strip_y + 8);
  ASSERT_GE(second_tab, 0) << "no active tab in the second document area";
  const screen_image second = header_menu(second_tab, strip_y, "pane_menu_second_area_x11.png");
  ASSERT_GT(second.width, 0) << "no menu on the pane's tab";
  EXPECT_FALSE(same_marks(second, docked)) << "Dock is still checked in the second document area";

  x.chord({key_alt, key_f4});
  EXPECT_TRUE(run.wait_exit(20s).has_value()) << "Alt+F4 did not close the program";
}

TEST_F(DevicesPaneOnX11, InTheDarkThemeTheListIsDarkWithLightText) {
  std::ofstream(run.settings_file()) << R"({"themingMode":2})";
  ASSERT_TRUE(start_product(x, run, main, shot));
  EXPECT_TRUE(x11_client::write_png(shot, output_path("devices_pane_x11_dark.png")));
  const auto luma = [](std::uint32_t p) { return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF); };
  // Below the rows the list shows its background; on the first row its light text.
  const int header_bottom = 96, row_height = 16, pane_width = 440;
  EXPECT_LT(luma(shot.at(250, 400)), 3 * 80) << std::hex << shot.at(250, 400);
  // Right of the rows, where the vertical scroll bar shows once they overflow, it is dark too.
  EXPECT_LT(luma(shot.at(pane_width + 19, 400)), 3 * 80) << std::hex << shot.at(pane_width + 19, 400);
  int light = 0;
  for (int y = header_bottom; y < header_bottom + row_height; ++y)
    for (int px = 20; px < pane_width; ++px) light += luma(shot.at(px, y)) > 3 * 170;
  EXPECT_GT(light, 50);

  x.chord({key_alt, key_f4});
  EXPECT_TRUE(run.wait_exit(20s).has_value()) << "Alt+F4 did not close the program";
}

// Whether the block of `inner` at (left, top) shows, pixel for pixel, in `outer` at the same rows
// and `shift` columns to the right.
bool shows_block(const screen_image& outer, const screen_image& inner, int left, int top, int width,
                 int height, int shift) {
  if (left + shift + width > outer.width || top + height > outer.height) return false;
  for (int y = top; y < top + height; ++y)
    for (int x = left; x < left + width; ++x)
      if (outer.at(x + shift, y) != inner.at(x, y)) return false;
  return true;
}

// Pixels of the area right of `left` and below `top` that differ between two captures.
int changed_below(const screen_image& a, const screen_image& b, int left, int top) {
  if (a.width != b.width || a.height != b.height) return a.width * a.height;
  int count = 0;
  for (int y = top; y < a.height; ++y)
    for (int x = left; x < a.width; ++x) count += a.at(x, y) != b.at(x, y);
  return count;
}

// Light and dark.
class SlideOutOnX11 : public DevicesPaneOnX11, public ::testing::WithParamInterface<bool> {};

TEST_P(SlideOutOnX11, TheAutoHiddenPaneSlidesOutWithItsToolbarOverAnUnchangedDocument) {
  // Points at 100 % in the main window: the first row, the pane's pin button, its toolbar's
  // band, the tab on the left bar once pinned; the document area right of a slid-out pane,
  // below the tab strip.
  constexpr int row_x = 60, row_y = 104, pin_x = 438, pin_y = 35, toolbar_top = 48, toolbar_height = 16;
  constexpr int tab_x = 13, tab_y = 60, document_left = 340, document_top = 60;
  const std::string theme = GetParam() ? "dark" : "light";
  if (GetParam()) std::ofstream(run.settings_file()) << R"({"themingMode":2})";
  ASSERT_TRUE(start_product(x, run, main, shot));
  const screen_image docked = shot;

  // A session whose document shows the device's text across its whole width.
  x.move_pointer(main.x + row_x, main.y + row_y);
  x.click(1);
  x.click(1);
  screen_image session;
  ASSERT_TRUE(wait_until(
      [&] {
        session = x.capture(main);
        return changed_pixels(docked, session, 440) > 2000;
      },
      15s))
      << "no terminal document was opened";
  std::string lines;
  for (int i = 0; i < 30; ++i) lines += std::string(140, char('A' + i % 26)) + "\r\n";
  ASSERT_TRUE(devices->send_from_device("/dev/ttyUSB0", lines));
  ASSERT_TRUE(wait_until([&] { return changed_pixels(session, x.capture(main), 440) > 5000; }, 15s))
      << "the device's text was not shown";
  const screen_image with_text = zentrad_tests::wait_settled(x, main);

  // Pinned away: the document takes the pane's place.
  x.move_pointer(main.x + pin_x, main.y + pin_y);
  x.click(1);
  ASSERT_TRUE(wait_until([&] { return changed_pixels(with_text, x.capture(main), 0) > 5000; }, 10s))
      << "the pane was not pinned away";
  const screen_image pinned = zentrad_tests::wait_settled(x, main);

  // Its tab slides it out. Where the slide ends, right of its docked place by the bar and the
  // flyout's separator, the toolbar shows in it as it did docked; the document stays as it was.
  constexpr int slid_out_shift = 26 + 6;
  x.move_pointer(main.x + tab_x, main.y + tab_y);
  x.click(1);
  screen_image out;
  EXPECT_TRUE(wait_until(
      [&] {
        out = x.capture(main);
        return shows_block(out, with_text, 8, toolbar_top, 200, toolbar_height, slid_out_shift);
      },
      10s))
      << "the slid-out pane shows no toolbar where the slide ends";
  EXPECT_TRUE(
      x11_client::write_png(out, output_path(("devices_pane_slide_out_" + theme + "_x11.png").c_str())));
  EXPECT_EQ(changed_below(pinned, out, document_left, document_top), 0)
      << "the document area changed under the slide-out";

  x.chord({key_alt, key_f4});
  ASSERT_TRUE(run.wait_exit(20s).has_value()) << "Alt+F4 did not close the program";
}

// A pane pinned away stays on its auto-hide bar when the program starts again, until View >
// Reset Configuration docks it again as the initial settings beside the program have it (the
// settings the first start saved). Without that file the reset asks nothing and changes nothing.
TEST_F(DevicesPaneOnX11, APinnedPaneIsStillAutoHiddenAfterARestartUntilTheConfigurationIsReset) {
  namespace fs = std::filesystem;
  constexpr int pin_x = 438, pin_y = 35, bar_width = 25, below_toolbar = 100;
  constexpr std::uint8_t key_v = 55, key_r = 27, key_return = 36, key_escape = 9;
  x.move_pointer(1270, 1010);  // off the window: no row shows the pointer over it
  ASSERT_TRUE(start_product(x, run, main, shot));
  const screen_image docked = shot;
  x.chord({key_alt, key_f4});
  ASSERT_EQ(run.wait_exit(20s), 0) << "Alt+F4 did not close the program";
  const fs::path initial = run.home() / "initial.qvxset";
  fs::copy_file(run.settings_file(), initial);

  main = {};
  ASSERT_TRUE(start_product(x, run, main, shot));
  x.move_pointer(main.x + pin_x, main.y + pin_y);
  x.click(1);
  ASSERT_TRUE(wait_until([&] { return changed_pixels(docked, x.capture(main), 0) > 5000; }, 10s))
      << "the pane was not pinned away";
  x.move_pointer(1270, 1010);
  const screen_image pinned = zentrad_tests::wait_settled(x, main);
  // No initial settings: View > Reset Configuration asks nothing (the View menu opens again at
  // once) and the pane stays pinned away.
  auto with_main = x.viewable_top_levels();
  const x_window view = zentrad_tests::popup_opened_by(x, {key_alt, key_v}, with_main, 10);
  ASSERT_NE(view.id, 0u) << "no View menu";
  x.chord({key_r});
  ASSERT_TRUE(zentrad_tests::wait_closed(x, view));
  const x_window view_again = zentrad_tests::popup_opened_by(x, {key_alt, key_v}, with_main, 10);
  EXPECT_NE(view_again.id, 0u) << "the View menu did not open again";
  for (const auto& w : new_windows(with_main, x.viewable_top_levels()))
    EXPECT_TRUE(w.override_redirect) << "Reset Configuration without initial settings asked: " << x.title(w);
  x.chord({key_escape});
  x.chord({key_escape});
  EXPECT_TRUE(zentrad_tests::wait_closed(x, view_again));
  EXPECT_EQ(changed_below(pinned, zentrad_tests::wait_settled(x, main), 0, below_toolbar), 0)
      << "Reset Configuration without initial settings changed the layout";
  x.chord({key_alt, key_f4});
  ASSERT_EQ(run.wait_exit(20s), 0) << "Alt+F4 did not close the program";

  fs::copy_file(initial, run.program().parent_path() / "init.qvxset");
  main = {};
  ASSERT_TRUE(start_product(x, run, main, shot));
  EXPECT_TRUE(x11_client::write_png(shot, output_path("devices_pane_pinned_restart_x11.png")));
  ASSERT_EQ(shot.width, pinned.width);
  ASSERT_EQ(shot.height, pinned.height);
  int bar_differs = 0;
  for (int y = 40; y < shot.height - 40; ++y)
    for (int px = 0; px < bar_width; ++px) bar_differs += shot.at(px, y) != pinned.at(px, y);
  EXPECT_EQ(bar_differs, 0) << "no auto-hide bar with the pane's tab after the restart";
  EXPECT_GT(changed_pixels(docked, shot, 0), 5000) << "the pane came back docked";

  // View > Reset Configuration, asked under the product's name and answered Yes, docks it where
  // it was at the first start: the pane below its title and toolbar (where the pointer's hover
  // and tooltips show) is as it was.
  x.move_pointer(1270, 1010);
  with_main = x.viewable_top_levels();
  ASSERT_NE(zentrad_tests::popup_opened_by(x, {key_alt, key_v}, with_main, 10).id, 0u) << "no View menu";
  x.chord({key_r});
  const auto question = zentrad_tests::wait_new_framed(x, with_main, 10s, 100, 50);
  ASSERT_TRUE(question) << "Reset Configuration asked nothing";
  ASSERT_TRUE(zentrad_tests::wait_focus(x, *question));
  EXPECT_EQ(x.title(*question), "Tessaline");
  EXPECT_TRUE(x11_client::write_png(zentrad_tests::wait_settled(x, *question),
                                    output_path("reset_question_x11.png")));
  x.chord({key_return});  // Yes, the default button
  ASSERT_TRUE(zentrad_tests::wait_closed(x, *question));
  screen_image reset;
  const bool docked_again = wait_until(
      [&] {
        reset = x.capture(main);
        return changed_below(docked, reset, 0, below_toolbar) == 0;
      },
      10s);
  EXPECT_TRUE(docked_again) << "the reset did not dock the pane again: "
                            << changed_below(docked, reset, 0, below_toolbar) << " pixels differ";
  if (!docked_again) x11_client::write_png(docked, output_path("devices_pane_first_start_x11.png"));
  EXPECT_TRUE(x11_client::write_png(reset, output_path("devices_pane_reset_x11.png")));

  x.chord({key_alt, key_f4});
  EXPECT_TRUE(run.wait_exit(20s).has_value()) << "Alt+F4 did not close the program";
}

INSTANTIATE_TEST_SUITE_P(Themes, SlideOutOnX11, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

// Shift+F10 sent at once, as a key sender does it, with Shift let go before F10 or after it,
// opens the selected row's menu.
TEST_F(DevicesPaneOnX11, ShiftF10SentAtOnceOpensTheRowMenu) {
  constexpr std::uint8_t key_shift = 50, key_f10 = 76, key_escape = 9;
  ASSERT_TRUE(start_product(x, run, main, shot));
  const int header_bottom = 96, row_height = 16;
  x.move_pointer(main.x + 60, main.y + header_bottom + row_height / 2);
  x.click(1);
  xcb_connection_t* sender = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(sender));
  const struct {
    const char* name;
    std::uint8_t first_up, second_up;
  } orders[] = {{"shift_first", key_shift, key_f10}, {"f10_first", key_f10, key_shift}};
  for (const auto& order : orders) {
    const auto with_main = x.viewable_top_levels();
    for (auto [type, key] :
         {std::pair{XCB_KEY_PRESS, key_shift}, std::pair{XCB_KEY_PRESS, key_f10},
          std::pair{XCB_KEY_RELEASE, order.first_up}, std::pair{XCB_KEY_RELEASE, order.second_up}})
      xcb_test_fake_input(sender, std::uint8_t(type), key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(sender);
    x_window menu{};
    EXPECT_TRUE(wait_until(
        [&] {
          for (const auto& w : new_windows(with_main, x.viewable_top_levels()))
            if (w.override_redirect && w.height > 40) menu = w;
          return menu.id != 0 && ink(x.capture(menu), 0, menu.height) > 500;
        },
        5s))
        << "Shift+F10 opened no menu, " << order.name;
    if (menu.id == 0) continue;
    EXPECT_TRUE(x11_client::write_png(
        x.capture(menu), output_path((std::string("devices_row_menu_") + order.name + "_x11.png").c_str())));
    x.chord({key_escape});
    EXPECT_TRUE(wait_until(
        [&] {
          const auto now = x.viewable_top_levels();
          return std::none_of(now.begin(), now.end(), [&](const x_window& w) { return w.id == menu.id; });
        },
        5s))
        << order.name;
  }
  xcb_disconnect(sender);
  x.chord({key_alt, key_f4});
  EXPECT_TRUE(run.wait_exit(20s).has_value()) << "Alt+F4 did not close the program";
}

// Characters beyond the pinned fonts (CJK, from the machine's fonts) keep two cells each, and a
// mark on a letter with no precomposed form sits on that letter: the bar that ends each line is
// where the plain line puts it, and each of x, m and q gets its mark's ink in its own cell.
TEST_F(DevicesPaneOnX11, ASessionDrawsCjkInTwoCellsAndMarksOnTheirLetters) {
  ASSERT_TRUE(open_first_session());
  const int pane_width = 440;
  const screen_image empty = zentrad_tests::wait_settled(x, main);
  ASSERT_TRUE(devices->send_from_device("/dev/ttyUSB0",
                                        "Latin \xE6\xB8\xA9\xE5\xBA\xA6 \xE4\xB8\xAD\xE6\x96\x87|\r\n\r\n"
                                        "Latin abcd efgh|\r\n\r\n"
                                        "x\xCC\x81m\xCC\x83q\xCC\x87|\r\n\r\n"
                                        "xmq|\r\n\x1b[?25l"));  // the cursor hidden
  ASSERT_TRUE(wait_until([&] { return changed_pixels(empty, x.capture(main), pane_width) > 300; }, 15s))
      << "the device's text was not shown";
  const screen_image text = zentrad_tests::wait_settled(x, main);
  EXPECT_TRUE(x11_client::write_png(text, output_path("session_cjk_and_marks_x11.png")));
  auto changed = [&](int px, int y) { return text.at(px, y) != empty.at(px, y); };
  // The four lines: bands of changed rows, a mark's few blank rows above its letter included.
  struct band {
    int top, bottom, left = 1 << 30, right = -1;
  };
  std::vector<band> lines;
  int last_ink = -100;
  for (int y = 0; y < text.height; ++y) {
    int left = 1 << 30, right = -1;
    for (int px = pane_width; px < text.width; ++px)
      if (changed(px, y)) {
        left = std::min(left, px);
        right = std::max(right, px);
      }
    if (right < 0) continue;
    if (y - last_ink > 6) lines.push_back({y, y});
    last_ink = y;
    band& b = lines.back();
    b.bottom = y + 1;
    b.left = std::min(b.left, left);
    b.right = std::max(b.right, right);
  }
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].right, lines[1].right) << "the CJK line's bar is off the grid";
  EXPECT_EQ(lines[2].right, lines[3].right) << "the marks took cells";
  const double cell = double(lines[1].right - lines[3].right) / 12;
  ASSERT_GT(cell, 4);
  // The bar's stroke ends the line: its middle is the middle of cell 3.
  int bar_left = lines[3].right;
  while (bar_left > 0 && changed(bar_left - 1, (lines[3].top + lines[3].bottom) / 2)) --bar_left;
  const double bar_middle = (bar_left + lines[3].right + 1) / 2.0;
  auto ink_in = [&](const band& b, int index) {
    const int from = int(std::lround(bar_middle - (3 - index + 0.5) * cell)),
              to = int(std::lround(bar_middle - (3 - index - 0.5) * cell));
    int n = 0;
    for (int y = b.top - 2; y < b.bottom; ++y)
      for (int px = from; px < to; ++px) n += changed(px, y);
    return n;
  };
  for (int letter = 0; letter < 3; ++letter)
    EXPECT_GT(ink_in(lines[2], letter), ink_in(lines[3], letter) + 2) << "no mark on letter " << letter;
}

// The theme's list view colours reach the Devices list: a red grid set in the settings paints the
// line between its columns red.
TEST_F(DevicesPaneOnX11, TheDevicesListDrawsItsGridInTheThemesListViewColour) {
  std::ofstream(run.settings_file())
      << R"({"items":{"Settings group.Visual":{"Colors:1@{1CD39D4F-9840-483F-B0B1-9D71B7055400}":)"
         R"({"current":{"main_colors":{"listview":{"grid":"0xffff0000"}}}}}}})";
  ASSERT_TRUE(start_product(x, run, main, shot));
  EXPECT_TRUE(x11_client::write_png(shot, output_path("devices_pane_red_grid_x11.png")));
  int red = 0;
  for (int y = 100; y < shot.height - 20; ++y)
    for (int px = 20; px < 200; ++px) {
      const std::uint32_t p = shot.at(px, y);
      red += ((p >> 16) & 0xFF) > 160 && ((p >> 8) & 0xFF) < 120 && (p & 0xFF) < 120;
    }
  EXPECT_GT(red, 300) << "no red grid line between the columns";
}

}  // namespace
