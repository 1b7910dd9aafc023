#include "vuvurizo/terminal/terminal_view.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "platform/base/global_memory.hpp"
#include "platform/base/thread.hpp"
#include "platform/window/backend.hpp"
#include "platform/window/clipboard.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/hooks.hpp"
#include "platform/window/input.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/windows.hpp"
#include "vuvurizo/tests/numbered_lines.hpp"

namespace vuvurizo {
namespace {

namespace hl = tess::headless;

std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A display that counts the paints pushed to it.
struct counting_backend : tess::winsys::display_backend {
  int pushes = 0;
  void window_changed(HWND, const RECT&, bool) override {}
  void window_destroyed(HWND) override {}
  void window_painted(HWND, cairo_surface_t*, const RECT&) override { ++pushes; }
};

// A top-level terminal view on the headless display, and what it sent to the device.
struct ViewFixture : ::testing::Test {
  std::string sent;
  std::function<bool(std::string_view)> device_takes = [](std::string_view) { return true; };
  HWND hwnd = nullptr;
  terminal_view* view = nullptr;

  void SetUp() override { open(); }
  void open() {
    hwnd = terminal_view::create(nullptr, [this](std::string_view bytes) {
      if (!device_takes(bytes)) return false;
      sent.append(bytes);
      return true;
    });
    ASSERT_TRUE(hwnd);
    view = terminal_view::from_window(hwnd);
    ShowWindow(hwnd, SW_SHOW);
    SetFocus(hwnd);
    hl::run_until_idle();
  }
  void TearDown() override {
    if (hwnd) DestroyWindow(hwnd);
    hl::run_until_idle();
    hl::reset();
  }
  POINT screen_point(int column, int row) {
    SIZE cell = view->cell_size();
    POINT pt{column * cell.cx + 1, row * cell.cy + cell.cy / 2};
    ClientToScreen(hwnd, &pt);
    return pt;
  }
  // Output is painted once the frame it came in has ended.
  void receive_in_frame(hl::driven_clock& clock, std::string_view text) {
    view->inbox()->receive(bytes_of(text));
    hl::run_until_idle();
    clock.advance(33);
    hl::run_until_idle();
  }
  // Lines "line N" from the device, fed at once; `next_line` is the number of the next.
  int next_line = 0;
  void receive_lines(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) lines += "\r\nline " + std::to_string(next_line++);
    view->inbox()->receive(bytes_of(lines));
    view->drain_received();
  }
  // The number N of the line "line N" on `row` of the view.
  int number_at(int row) const {
    return next_line - static_cast<int>(view->screen().line_count()) + static_cast<int>(view->top_line()) +
           row;
  }
  // The clipboard's text, taken off it.
  static std::string take_clipboard() {
    std::u16string text;
    if (!OpenClipboard(nullptr)) return "(no clipboard)";
    if (auto* data = static_cast<const char16_t*>(GlobalLock(GetClipboardData(CF_UNICODETEXT)))) {
      text = data;
      GlobalUnlock(GetClipboardData(CF_UNICODETEXT));
    }
    EmptyClipboard();
    CloseClipboard();
    return std::string(text.begin(), text.end());
  }
  static std::string forty_lines() {
    std::string lines;
    for (int i = 0; i < 40; ++i) lines += "\r\nline " + std::to_string(i);
    return lines;
  }
  uint32_t pixel(int x, int y) {
    UpdateWindow(hwnd);
    cairo_surface_t* surface = hl::snapshot(hwnd);
    cairo_surface_flush(surface);
    // The snapshot holds the whole window; the client area starts at its client origin.
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    RECT window{};
    GetWindowRect(hwnd, &window);
    x += origin.x - window.left;
    y += origin.y - window.top;
    auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface) +
                                                  y * cairo_image_surface_get_stride(surface));
    uint32_t value = row[x] & 0xFFFFFF;
    cairo_surface_destroy(surface);
    return value;
  }
};

TEST_F(ViewFixture, BytesFromAnotherThreadShowAfterTheQueueRuns) {
  std::thread port([inbox = view->inbox()] {
    for (int i = 0; i < 100; ++i) inbox->receive(bytes_of("line " + std::to_string(i) + "\r\n"));
    inbox->receive(bytes_of("\x1b[41mred\x1b[0m"));
  });
  port.join();
  hl::run_until_idle();
  auto& screen = view->screen();
  EXPECT_EQ(screen.line_text(screen.cursor().line - 1), "line 99");
  EXPECT_EQ(screen.line_text(screen.cursor().line), "red");
  // The view follows the output: the last line is in sight.
  EXPECT_EQ(view->top_line() + screen.rows(), screen.line_count());
  // The red cell is painted red, the rest of the row in the theme's background.
  SIZE cell = view->cell_size();
  int y = static_cast<int>(screen.cursor().line - view->top_line()) * cell.cy + 1;
  EXPECT_EQ(pixel(1, y), 0xE00000u);  // libvterm's palette red
  EXPECT_EQ(pixel(cell.cx * 10, y), light_terminal_colors().background);
  EXPECT_TRUE(view->self_check());
}

TEST_F(ViewFixture, KeysAndTypedTextGoToTheDevice) {
  hl::type_text(u"hi \u00E9");
  hl::key_press(VK_RETURN);
  hl::key_press(VK_UP);
  hl::key_press('C', {VK_CONTROL});
  hl::run_until_idle();
  EXPECT_EQ(sent, "hi \xC3\xA9\r\x1b[A\x03");
}

TEST_F(ViewFixture, MouseSelectionCopiesAndPastesThroughTheClipboard) {
  view->inbox()->receive(bytes_of("alpha beta\r\ngamma"));
  hl::run_until_idle();
  hl::mouse_down(hl::button::left, screen_point(6, 0));
  hl::mouse_move(screen_point(3, 1));
  hl::mouse_up(hl::button::left, screen_point(3, 1));
  hl::run_until_idle();
  EXPECT_EQ(view->selected_text(), "beta\ngam");
  hl::key_press('C', {VK_CONTROL, VK_SHIFT});
  hl::run_until_idle();
  EXPECT_EQ(sent, "");  // copying sends nothing
  ASSERT_TRUE(OpenClipboard(nullptr));
  auto* text = static_cast<const char16_t*>(GlobalLock(GetClipboardData(CF_UNICODETEXT)));
  ASSERT_TRUE(text);
  EXPECT_EQ(std::u16string(text), u"beta\ngam");
  GlobalUnlock(GetClipboardData(CF_UNICODETEXT));
  CloseClipboard();

  hl::key_press('V', {VK_CONTROL, VK_SHIFT});
  hl::run_until_idle();
  EXPECT_EQ(sent, "beta\rgam");
}

TEST_F(ViewFixture, OutputWithinAFrameOfARepaintIsPaintedWhenTheFrameEnds) {
  hl::driven_clock clock;
  clock.advance(1000);
  view->inbox()->receive(bytes_of("first\r\n"));
  hl::run_until_idle();
  UpdateWindow(hwnd);
  view->inbox()->receive(bytes_of("\x1b[41m \x1b[0m"));
  hl::run_until_idle();
  clock.advance(33);
  hl::run_until_idle();
  SIZE cell = view->cell_size();
  EXPECT_EQ(pixel(1, cell.cy + 1), 0xE00000u);
}

// Output that keeps coming, a line every 20 ms, reaches the display at most thirty times a second.
TEST_F(ViewFixture, AStreamOfOutputIsPaintedAtMostThirtyTimesASecond) {
  counting_backend backend;
  hl::driven_clock clock;
  clock.advance(1000);
  tess::winsys::set_display_backend(&backend);
  for (int line = 0; line < 50; ++line) {
    view->inbox()->receive(bytes_of("\r\nline " + std::to_string(line)));
    hl::run_until_idle();
    clock.advance(20);
    hl::run_until_idle();
  }
  tess::winsys::set_display_backend(nullptr);
  EXPECT_LE(backend.pushes, 31);
  EXPECT_GE(backend.pushes, 20);
  EXPECT_EQ(view->screen().line_text(view->screen().cursor().line), "line 49");
}

// Output invalidates only the rows it changed; the rows a new line moves up are moved by copying,
// and the window then shows what drawing it whole shows.
TEST_F(ViewFixture, OutputRedrawsOnlyTheTextOfTheRowsItChangedAndMovesTheRestByCopying) {
  std::string lines;
  for (int i = 0; i < 40; ++i)
    lines += "\x1b[3" + std::to_string(i % 8) + "mline " + std::to_string(i) + "\r\n";
  view->inbox()->receive(bytes_of(lines + "\x1b[0m$ "));
  view->drain_received();
  UpdateWindow(hwnd);
  const int rows = view->screen().rows();
  const SIZE cell = view->cell_size();
  RECT client{};
  GetClientRect(hwnd, &client);
  const auto pixels = [&] {
    cairo_surface_t* surface = hl::snapshot(hwnd);
    cairo_surface_flush(surface);
    std::string bytes(reinterpret_cast<const char*>(cairo_image_surface_get_data(surface)),
                      static_cast<size_t>(cairo_image_surface_get_stride(surface) *
                                          cairo_image_surface_get_height(surface)));
    cairo_surface_destroy(surface);
    return bytes;
  };
  const auto wheel = [&](int notches) {
    SendMessageW(hwnd, WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<uint16_t>(notches * 120)) << 16, 0);
  };
  const std::string long_line(60, 'L');
  struct change {
    const char* what;
    std::function<void()> step;
    int first_row = 0, end_row = 0;  // the rows invalidated (none: not looked at)
    int columns = 0;                 // as far as the text there reaches, before or after
  };
  auto output = [&](std::string bytes) {
    return [&, bytes] {
      view->inbox()->receive(bytes_of(bytes));
      view->drain_received();
    };
  };
  const change changes[] = {
      {"a character typed on the cursor's row", output("x"), rows - 1, rows, 4},
      {"a new line: the new row and the row the cursor left", output("\r\n\x1b[32mnext"), rows - 2, rows, 7},
      {"three new lines", output("\r\none\r\ntwo\r\nthree"), rows - 4, rows, 7},
      {"a row above, the cursor kept",
       output("\x1b"
              "7\x1b[5;1H\x1b[7mfive\x1b"
              "8"),
       4, 5, 7},
      // Pixels past the text that is drawn, scrolled and drawn again stay right.
      {"a long line moved up under short ones", output("\x1b[0m\r\n" + long_line + "\r\na\r\nb\r\nc")},
      {"the long line and the short ones after it scrolled off", output(std::string(rows, '\n') + "d")},
      {"a row erased in a colour to its end", output("\r\n\x1b[44m\x1b[K\x1b[0m\r\ne")},
      {"a row erased in a colour scrolled off", output(std::string(rows, '\n') + "f")},
      {"a long line above the cursor overwritten by a short one",
       output("\r\n" + long_line + "\r\n\x1b[Ashort\x1b[K\r\n")},
      {"the view read back", [&] { wheel(1); }},
      {"the view following the output again", [&] { wheel(-1); }},
      {"the screen reversed", output("\x1b[?5h\r\ng")},
      {"and back", output("\x1b[?5l\r\nh")},
      {"a clear screen", output("\x1b[H\x1b[2J" + long_line + "\r\ni")},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    c.step();
    RECT update{};
    GetUpdateRect(hwnd, &update, FALSE);
    if (c.columns > 0) {
      EXPECT_EQ(update, (RECT{0, c.first_row * cell.cy, c.columns * cell.cx, c.end_row * cell.cy}));
    }
    UpdateWindow(hwnd);
    const std::string drawn = pixels();
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
    EXPECT_TRUE(drawn == pixels());
  }
}

// A flood is fed half a frame at a time: a key typed meanwhile goes to the device after the slice
// it came in, the window is painted between slices, and with nothing else waiting the next slice
// follows at once, without a timer's wait.
TEST_F(ViewFixture, AFloodLeavesTheWindowToInputAndPaintingBetweenSlices) {
  counting_backend backend;
  hl::driven_clock clock;
  clock.advance(1000);
  // The flood fills the screen, numbers it and asks for a status report, over and over; each
  // report costs the window a millisecond. A key is typed while the first is answered.
  device_takes = [&](std::string_view) {
    if (sent.empty()) hl::type_text(u"x");
    clock.advance(1);
    return true;
  };
  std::string flood;
  for (int i = 0; i < 200; ++i) flood += "\x1b#8\x1b[H" + std::to_string(i) + "\x1b[5n";
  const std::string report = "\x1b[0n";
  tess::winsys::set_display_backend(&backend);
  view->inbox()->receive(bytes_of(flood));
  hl::run_until_idle();
  tess::winsys::set_display_backend(nullptr);
  EXPECT_EQ(view->bytes_fed(), flood.size());
  // The key came after the reports of the first slice, long before the last.
  const size_t key = sent.find('x');
  ASSERT_NE(key, std::string::npos);
  EXPECT_EQ(key % report.size(), 0u);
  EXPECT_GT(key / report.size(), 0u);
  EXPECT_LT(key / report.size(), 20u);
  EXPECT_EQ(sent.size(), 200 * report.size() + 1);
  // 200 ms of flood at most thirty paints a second.
  EXPECT_GE(backend.pushes, 4);
  EXPECT_LE(backend.pushes, 8);
  EXPECT_FALSE(GetUpdateRect(hwnd, nullptr, FALSE));
  EXPECT_EQ(view->screen().line_text(0),
            "199" + std::string(static_cast<size_t>(view->screen().columns() - 3), 'E'));
  EXPECT_TRUE(view->self_check());
}

// Between slices the view looks whether input or a paint waits, which runs the thread's hooks
// and the messages other threads sent: a window destroyed there is not touched again.
TEST_F(ViewFixture, AViewDestroyedWhileItLooksForWaitingMessagesIsLeftAlone) {
  hl::driven_clock clock;
  clock.advance(1000);
  device_takes = [&](std::string_view) {
    clock.advance(1);
    return true;
  };
  static HWND doomed;
  doomed = hwnd;
  HHOOK hook = SetWindowsHookExW(
      WH_GETMESSAGE,
      [](int code, WPARAM wparam, LPARAM lparam) -> LRESULT {
        if (code == HC_ACTION && wparam == PM_NOREMOVE && doomed)
          DestroyWindow(std::exchange(doomed, nullptr));
        return CallNextHookEx(nullptr, code, wparam, lparam);
      },
      nullptr, GetCurrentThreadId());
  ASSERT_TRUE(hook);
  std::string flood;
  for (int i = 0; i < 200; ++i) flood += "\x1b#8\x1b[H" + std::to_string(i) + "\x1b[5n";
  view->inbox()->receive(bytes_of(flood));
  hl::run_until_idle();
  UnhookWindowsHookEx(hook);
  EXPECT_FALSE(doomed);
  EXPECT_FALSE(IsWindow(hwnd));
  hwnd = nullptr;
}

TEST_F(ViewFixture, SixteenColoursTakeTheThemesShadeAndExactColoursStayAsSent) {
  // Blue from the sixteen, the same blue asked for exactly, and a colour of the 256.
  view->inbox()->receive(bytes_of("\x1b[44m \x1b[48;2;0;0;224m \x1b[48;5;19m \x1b[0m"));
  hl::run_until_idle();
  SIZE cell = view->cell_size();
  for (bool dark : {false, true}) {
    view->set_dark(dark);
    terminal_colors theme = dark ? dark_terminal_colors() : light_terminal_colors();
    EXPECT_EQ(pixel(1, 1), theme.sixteen[4]) << dark;
    EXPECT_EQ(pixel(cell.cx + 1, 1), 0x0000E0u) << dark;
    EXPECT_EQ(pixel(2 * cell.cx + 1, 1), 0x000099u) << dark;  // libvterm's colour cube
  }
  // Dark blue would hardly show on the dark background.
  EXPECT_NE(dark_terminal_colors().sixteen[4], 0x0000E0u);
}

TEST_F(ViewFixture, ARefusedSendDropsTheRestOfThatInputAndIsToldAfterIt) {
  view->inbox()->receive(bytes_of("abcdef"));
  view->drain_received();
  view->select({0, 0}, {0, 6});
  view->copy_selection();
  // The device refuses the third byte of the paste and would take the ones after it.
  int sends = 0;
  device_takes = [&](std::string_view) { return ++sends != 3; };
  int told = 0;
  view->on_send_refused([&] { ++told; });
  view->paste_clipboard();
  EXPECT_EQ(sent, "ab");
  EXPECT_EQ(told, 0);
  hl::run_until_idle();
  EXPECT_EQ(told, 1);
  hl::type_text(u"x");
  hl::run_until_idle();
  EXPECT_EQ(sent, "abx");
}

TEST_F(ViewFixture, ClosedPortKeepsTheTextShowsWhyAndTakesNoInput) {
  view->inbox()->receive(bytes_of("kept text"));
  view->inbox()->show_closed(u"The device was removed.");
  hl::run_until_idle();
  EXPECT_EQ(view->closed_message(), u"The device was removed.");
  EXPECT_EQ(view->screen().line_text(0), "kept text");
  hl::type_text(u"x");
  hl::key_press(VK_RETURN);
  hl::run_until_idle();
  EXPECT_EQ(sent, "");
  RECT client{};
  GetClientRect(hwnd, &client);
  EXPECT_EQ(pixel(2, client.bottom - 2), light_terminal_colors().status_background);
}

TEST_F(ViewFixture, CellsFollowTheWindowsDpi) {
  SIZE at_100 = view->cell_size();
  DestroyWindow(hwnd);
  hl::set_monitor_dpi(0, 144);
  open();
  SIZE at_150 = view->cell_size();
  EXPECT_NEAR(at_150.cx, at_100.cx * 1.5, 1.0);
  EXPECT_NEAR(at_150.cy, at_100.cy * 1.5, 1.5);
}

TEST_F(ViewFixture, DoubleSizeLinesAndTheReversedScreenAreDrawnAsTheDeviceSetThem) {
  // The view paints output that comes within a frame of a repaint when the frame ends.
  hl::driven_clock clock;
  clock.advance(1000);
  const terminal_colors colors = light_terminal_colors();
  const SIZE cell = view->cell_size();
  // The cursor after "ab" on a double-width line: column 2, drawn from 4 cells in.
  view->inbox()->receive(bytes_of("\x1b#6ab"));
  hl::run_until_idle();
  EXPECT_EQ(pixel(4 * cell.cx + 1, cell.cy / 2), colors.foreground);
  EXPECT_EQ(pixel(2 * cell.cx + 1, 1), colors.background);
  view->inbox()->receive(
      bytes_of("\r\n\x1b#3Tall\r\n\x1b#4Tall\r\n\x1b#6Wide \x1b[4munderlined\x1b[m\r\n"
               "normal \x1b[7mreversed\x1b[m\r\n\x1b[1;31m\x1b#6red\x1b[m"));
  hl::run_until_idle();
  clock.advance(33);
  hl::run_until_idle();
  UpdateWindow(hwnd);
  // The last line, red on a double-width line: its first letter is drawn across two cells.
  bool red = false;
  for (int x = 0; x < 2 * cell.cx && !red; ++x)
    for (int y = 5 * cell.cy; y < 6 * cell.cy && !red; ++y) red = pixel(x, y) != colors.background;
  EXPECT_TRUE(red);
  EXPECT_TRUE(hl::save_png(hwnd, std::string(TESS_TEST_OUTPUT_DIR) + "/terminal_double_size_lines.png"));
  // The reversed screen: the theme's colours swap, down to the rows below the text.
  RECT client{};
  GetClientRect(hwnd, &client);
  EXPECT_EQ(pixel(client.right - 2, client.bottom - 2), colors.background);
  view->inbox()->receive(bytes_of("\x1b[?5h"));
  hl::run_until_idle();
  clock.advance(33);
  hl::run_until_idle();
  UpdateWindow(hwnd);  // what the change invalidated, painted now
  EXPECT_EQ(pixel(client.right - 2, client.bottom - 2), colors.foreground);
  EXPECT_EQ(pixel(client.right - 2, 1), colors.foreground);
  UpdateWindow(hwnd);
  EXPECT_TRUE(hl::save_png(hwnd, std::string(TESS_TEST_OUTPUT_DIR) + "/terminal_reversed_screen.png"));
}

TEST_F(ViewFixture, SnapshotsLightAndDarkAtTwoScales) {
  for (UINT dpi : {96u, 144u}) {
    for (bool dark : {false, true}) {
      DestroyWindow(hwnd);
      hl::set_monitor_dpi(0, dpi);
      open();
      view->set_dark(dark);
      view->inbox()->receive(bytes_of(
          "Tessaline terminal \xE2\x80\x94 UTF-8: \xC3\xA9\xC3\xA0\xC3\xBC \xE2\x82\xAC "
          "\xE4\xB8\xAD\xE6\x96\x87\r\n"
          "\x1b[1mbold\x1b[0m \x1b[4munderline\x1b[0m \x1b[7mreverse\x1b[0m\r\n"
          "\x1b[31mred \x1b[32mgreen \x1b[33myellow \x1b[34mblue \x1b[35mmagenta \x1b[36mcyan\x1b[0m\r\n"
          "\x1b[48;5;208m 256-colour \x1b[0m \x1b[38;2;0;128;255mtrue colour\x1b[0m\r\n"
          "$ "));
      hl::run_until_idle();
      view->select({1, 0}, {1, 4});
      if (dark) view->inbox()->show_closed(u"COM3 is closed: the port hung up.");
      hl::run_until_idle();
      UpdateWindow(hwnd);
      std::string name = std::string(TESS_TEST_OUTPUT_DIR) + "/terminal_" + std::to_string(dpi * 100 / 96) +
                         (dark ? "_dark" : "_light") + ".png";
      EXPECT_TRUE(hl::save_png(hwnd, name)) << name;
    }
  }
}

// A double click selects the run of one kind of character under the pointer; a third click soon
// after, the line. Nothing goes to the device.
TEST_F(ViewFixture, DoubleClickSelectsAWordAndATripleClickItsLine) {
  // "caf\xC3\xA9" is one word; the wide character covers two cells.
  view->inbox()->receive(bytes_of("echo hello_world2 --- caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87!\r\n$ "));
  hl::run_until_idle();
  const struct {
    const char* what;
    int column;
    std::string selected;
  } clicks[] = {
      {"a word with a digit and an underscore", 8, "hello_world2"},
      {"a run of one punctuation character", 19, "---"},
      {"a word beyond ASCII", 24, "caf\xC3\xA9"},
      {"the right half of a wide character", 28, "\xE4\xB8\xAD\xE6\x96\x87"},
      {"a character of its own kind", 31, "!"},
      {"blanks", 4, " "},
  };
  for (const auto& c : clicks) {
    hl::double_click(hl::button::left, screen_point(c.column, 0));
    hl::run_until_idle();
    EXPECT_EQ(view->selected_text(), c.selected) << c.what;
  }
  hl::double_click(hl::button::left, screen_point(8, 0));
  hl::click(hl::button::left, screen_point(9, 0));
  hl::run_until_idle();
  EXPECT_EQ(view->selected_text(), "echo hello_world2 --- caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87!");
  EXPECT_EQ(sent, "");
  UpdateWindow(hwnd);
  EXPECT_TRUE(hl::save_png(hwnd, std::string(TESS_TEST_OUTPUT_DIR) + "/terminal_triple_click.png"));
  // A click later than the double-click time is a click: the selection goes.
  hl::double_click(hl::button::left, screen_point(8, 0));
  hl::run_until_idle();
  UpdateWindow(hwnd);
  EXPECT_TRUE(hl::save_png(hwnd, std::string(TESS_TEST_OUTPUT_DIR) + "/terminal_double_click.png"));
  hl::driven_clock clock;
  clock.advance(GetDoubleClickTime() + 1);
  hl::click(hl::button::left, screen_point(9, 0));
  hl::run_until_idle();
  EXPECT_EQ(view->selection(), std::nullopt);
}

// A triple-clicked line stays selected on its text while the device writes lines below it and the
// view follows them up; once the device clears the screen and writes anew the selection is gone.
TEST_F(ViewFixture, ASelectedLineMovesWithItsTextAndGoesWhenTheDeviceWritesOverIt) {
  int edit_states = 0;
  view->on_edit_state([&](bool) { ++edit_states; });
  hl::driven_clock clock;
  const auto receive = [&](std::string_view text) { receive_in_frame(clock, text); };
  receive(forty_lines());
  hl::double_click(hl::button::left, screen_point(2, 5));
  hl::click(hl::button::left, screen_point(2, 5));
  hl::run_until_idle();
  const std::string selected = view->selected_text();
  ASSERT_EQ(selected.substr(0, 5), "line ");
  const SIZE cell = view->cell_size();
  const auto row_colour = [&](int row) { return pixel(cell.cx * 20, row * cell.cy + cell.cy / 2); };
  const terminal_colors colors = light_terminal_colors();
  EXPECT_EQ(row_colour(5), colors.selection_background);

  receive("\r\nmore 1\r\nmore 2\r\nmore 3");
  EXPECT_EQ(view->selected_text(), selected);
  EXPECT_EQ(row_colour(2), colors.selection_background);
  EXPECT_EQ(row_colour(5), colors.background);
  hl::key_press('C', {VK_CONTROL, VK_SHIFT});
  hl::run_until_idle();
  ASSERT_TRUE(OpenClipboard(nullptr));
  auto* copied = static_cast<const char16_t*>(GlobalLock(GetClipboardData(CF_UNICODETEXT)));
  ASSERT_TRUE(copied);
  EXPECT_EQ(std::u16string(copied), std::u16string(selected.begin(), selected.end()));
  GlobalUnlock(GetClipboardData(CF_UNICODETEXT));
  CloseClipboard();

  const int states = edit_states;
  receive("\x1b[2J\x1b[Hfresh text");
  EXPECT_EQ(view->selection(), std::nullopt);
  EXPECT_EQ(view->selected_text(), "");
  EXPECT_GT(edit_states, states) << "Copy was not told that nothing is selected";
  EXPECT_EQ(row_colour(2), colors.background);
  view->on_edit_state(nullptr);  // the window's destruction takes the focus away: tell no one
}

// A drag takes the cells it covers when it ends, however the device wrote over them meanwhile.
TEST_F(ViewFixture, ADragSelectsWhatItCoversWhileTheDeviceWritesUnderIt) {
  hl::driven_clock clock;
  const auto receive = [&](std::string_view text) { receive_in_frame(clock, text); };
  receive(forty_lines());
  const int bottom = view->screen().rows() - 1;
  hl::mouse_down(hl::button::left, screen_point(0, bottom - 1));
  hl::mouse_move(screen_point(4, bottom));
  hl::run_until_idle();
  ASSERT_EQ(view->selected_text(), "line 38\nline");
  receive("\rLINE");
  hl::mouse_move(screen_point(7, bottom));
  hl::mouse_up(hl::button::left, screen_point(7, bottom));
  hl::run_until_idle();
  EXPECT_EQ(view->selected_text(), "line 38\nLINE 39");
}

// Reading the oldest lines of a full scrollback, a drag holds its text while the lines it covers
// leave under the pointer, during the drag and after it; Ctrl+C right after a drag copies it, or
// nothing, and never reaches the device.
TEST_F(ViewFixture, ADragOverTheOldestLinesHoldsItsTextAsTheyLeaveAndCtrlCAfterItNeverInterrupts) {
  receive_lines(int(terminal_screen::scrollback_limit) + 40);
  ASSERT_GE(view->screen().rows(), 8);
  const struct {
    const char* what;
    int from_row, from_column, to_row, to_column;  // the press and the last move
    int during, after;                             // lines that come while the button is down, and after
  } cases[] = {
      {"down, both ends leave", 1, 2, 3, 4, 12, 30},
      {"down, the start leaves", 2, 3, 6, 4, 4, 0},
      {"up, both ends leave", 5, 2, 1, 4, 12, 30},
      {"both ends on one line that leaves", 4, 1, 4, 5, 12, 30},
      {"on lines that stay", 1, 6, 3, 4, 0, 0},
  };  // no press where the one before was: that is a double click
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    view->go_to_line(0);
    hl::mouse_down(hl::button::left, screen_point(c.from_column, c.from_row));
    hl::mouse_move(screen_point(c.to_column, c.to_row));
    hl::run_until_idle();
    const int from = number_at(c.from_row), to = number_at(c.to_row);
    const std::string expected = c.from_row <= c.to_row
                                     ? numbered_lines_text(from, c.from_column, to, c.to_column)
                                     : numbered_lines_text(to, c.to_column, from, c.from_column);
    ASSERT_EQ(view->selected_text(), expected);
    receive_lines(c.during);
    hl::mouse_up(hl::button::left, screen_point(c.to_column, c.to_row));
    hl::run_until_idle();
    receive_lines(c.after);
    EXPECT_EQ(view->top_line(), 0u);
    EXPECT_EQ(view->selected_text(), expected);
    EXPECT_TRUE(view->selection().has_value());
    hl::key_press('C', {VK_CONTROL});
    hl::run_until_idle();
    EXPECT_EQ(sent, "");
    EXPECT_EQ(take_clipboard(), expected);
  }
  // The pointer moved on after the start left: from the start to the line now under it.
  view->go_to_line(0);
  hl::mouse_down(hl::button::left, screen_point(2, 1));
  hl::run_until_idle();
  const int from = number_at(1);
  receive_lines(5);
  hl::mouse_move(screen_point(4, 3));
  hl::mouse_up(hl::button::left, screen_point(4, 3));
  hl::run_until_idle();
  EXPECT_EQ(view->selected_text(), numbered_lines_text(from, 2, number_at(3), 4));

  // A drag back to where it started selects nothing: the Ctrl+C after it copies nothing and sends
  // nothing; the next one interrupts.
  hl::mouse_down(hl::button::left, screen_point(2, 4));
  hl::mouse_move(screen_point(6, 5));
  hl::mouse_move(screen_point(2, 4));
  hl::mouse_up(hl::button::left, screen_point(2, 4));
  hl::run_until_idle();
  ASSERT_FALSE(view->selection().has_value());
  hl::key_press('C', {VK_CONTROL});
  hl::run_until_idle();
  EXPECT_EQ(sent, "");
  hl::key_press('C', {VK_CONTROL});
  hl::run_until_idle();
  EXPECT_EQ(sent, "\x03");
  EXPECT_TRUE(view->self_check());
}

// Reading back while the device writes, a drag whose end the view learns only from the release,
// or from a move after a release that went to another window, selects up to there: the Ctrl+C
// after it copies that text and never reaches the device.
TEST_F(ViewFixture, ADragEndsWhereTheButtonWentUpAlsoWithoutAMoveThereAndCtrlCAfterItCopies) {
  receive_lines(200);
  const struct {
    const char* what;
    std::function<void(POINT)> release;  // how the view learns where the button went up
  } cases[] = {
      {"the release alone", [](POINT at) { hl::mouse_up(hl::button::left, at); }},
      {"a move after a release the view was not told of",
       [&](POINT at) {
         ScreenToClient(hwnd, &at);
         PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
       }},
  };
  int row = 1;  // no press where the one before was: that is a double click
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    view->go_to_line(60);
    hl::mouse_down(hl::button::left, screen_point(2, row));
    hl::run_until_idle();
    receive_lines(3);
    c.release(screen_point(5, row + 2));
    hl::run_until_idle();
    hl::mouse_up(hl::button::left, screen_point(5, row + 2));  // the button is up for the next case
    hl::run_until_idle();
    const std::string expected = numbered_lines_text(number_at(row), 2, number_at(row + 2), 5);
    EXPECT_EQ(view->selected_text(), expected);
    hl::key_press('C', {VK_CONTROL});
    hl::run_until_idle();
    EXPECT_EQ(sent, "");
    EXPECT_EQ(take_clipboard(), expected);
    row += 2;
  }
}

TEST_F(ViewFixture, ReadingBackTheViewStaysOnItsLinesWhileAFullScrollbackDropsTheOldest) {
  int next = 0;
  const auto receive_lines = [&](int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) lines += "\r\nline " + std::to_string(next++);
    view->inbox()->receive(bytes_of(lines));
    view->drain_received();
  };
  receive_lines(int(terminal_screen::scrollback_limit) + 100);
  ASSERT_EQ(view->screen().scrollback_size(), terminal_screen::scrollback_limit);
  const auto top_text = [&] { return view->screen().line_text(view->top_line()); };
  RECT window{};
  GetWindowRect(hwnd, &window);
  const int width = window.right - window.left, height = window.bottom - window.top;
  const int row = view->cell_size().cy;
  const struct {
    const char* what;
    int height_change;  // in rows, before the lines come
  } cases[] = {
      {"the same rows", 0},
      {"fewer rows", -5},
      {"more rows", 3},
  };
  for (const auto& c : cases) {
    view->go_to_line(5000);
    const std::string reading = top_text();
    ASSERT_EQ(reading.substr(0, 5), "line ") << c.what;
    if (c.height_change != 0) {
      MoveWindow(hwnd, window.left, window.top, width, height + c.height_change * row, TRUE);
      hl::run_until_idle();
      EXPECT_EQ(top_text(), reading) << c.what << ", after the change of rows";
    }
    receive_lines(40);
    EXPECT_EQ(top_text(), reading) << c.what;
    EXPECT_LT(view->top_line(), 5000u) << c.what;
  }
  // Once the lines read have gone, the view shows the oldest line, still reading back.
  view->go_to_line(10);
  receive_lines(30);
  EXPECT_EQ(view->top_line(), 0u);
  receive_lines(1);
  EXPECT_EQ(view->top_line(), 0u);
  EXPECT_TRUE(view->self_check());
}

TEST_F(ViewFixture, ReadingBackTheViewStaysOnItsTextWhenANewWidthWrapsLinesAnew) {
  // Lines a row and a half long, each starting with its number.
  const int columns = view->screen().columns();
  std::string lines;
  for (int i = 0; i < 300; ++i) {
    std::string line = "line " + std::to_string(i) + " ";
    lines += "\r\n" + line + std::string(size_t(columns) * 3 / 2 - line.size(), 'x');
  }
  view->inbox()->receive(bytes_of(lines));
  view->drain_received();
  const terminal_screen& screen = view->screen();
  view->go_to_line(screen.wrapped_line(200).first + 1);  // the second row of a line
  const auto top_line_start = [&] {
    return screen.line_text(screen.wrapped_line(view->top_line()).first).substr(0, 9);
  };
  const std::string reading = top_line_start();
  ASSERT_EQ(reading.substr(0, 5), "line ");
  RECT window{};
  GetWindowRect(hwnd, &window);
  const int width = window.right - window.left, height = window.bottom - window.top;
  for (int change : {-columns / 3, columns / 2, 0}) {
    MoveWindow(hwnd, window.left, window.top, width + change * view->cell_size().cx, height, TRUE);
    hl::run_until_idle();
    EXPECT_EQ(top_line_start(), reading) << "width changed by " << change << " columns";
  }
}

TEST_F(ViewFixture, ReadingBackTheViewFollowsTheOutputAgainOnceAChangeOfRowsShowsTheLastLine) {
  std::string lines;
  for (int i = 0; i < 100; ++i) lines += "\r\nline " + std::to_string(i);
  view->inbox()->receive(bytes_of(lines));
  view->drain_received();
  const size_t bottom = view->top_line();
  view->go_to_line(bottom - 2);
  RECT window{};
  GetWindowRect(hwnd, &window);
  MoveWindow(hwnd, window.left, window.top, window.right - window.left,
             window.bottom - window.top + 4 * view->cell_size().cy, TRUE);
  hl::run_until_idle();
  view->inbox()->receive(bytes_of("\r\nmore"));
  view->drain_received();
  const size_t last = view->screen().line_count() - 1;
  EXPECT_EQ(view->top_line() + size_t(view->screen().rows()) - 1, last);
}

// A letter with a combining mark after it is drawn as the one character, inside its cell: as the
// precomposed letter is, unlike the letter alone, with nothing in the blank cells beside it.
TEST_F(ViewFixture, CombiningMarksAreDrawnOnTheirCharacterInsideItsCell) {
  view->inbox()->receive(bytes_of(" e\u0301 \u00E9 e\r\n o\u0308 \u00F6 o"));
  hl::run_until_idle();
  const SIZE cell = view->cell_size();
  const auto ink = [&](int line, int column) {
    std::vector<uint32_t> pixels;
    for (int y = line * cell.cy; y < (line + 1) * cell.cy; ++y)
      for (int x = column * cell.cx; x < (column + 1) * cell.cx; ++x) pixels.push_back(pixel(x, y));
    return pixels;
  };
  const std::vector<uint32_t> blank(static_cast<size_t>(cell.cx * cell.cy),
                                    light_terminal_colors().background);
  for (int line : {0, 1}) {
    EXPECT_EQ(ink(line, 1), ink(line, 3)) << line;
    EXPECT_NE(ink(line, 1), ink(line, 5)) << line;
    for (int column : {0, 2, 4}) EXPECT_EQ(ink(line, column), blank) << line << ", " << column;
  }
  EXPECT_TRUE(hl::save_png(hwnd, std::string(TESS_TEST_OUTPUT_DIR) + "/terminal_combining_marks.png"));
}

// Italic text is drawn slanted, upright text upright; the snapshot shows both with a selection of
// every line.
TEST_F(ViewFixture, ItalicTextIsDrawnSlanted) {
  view->inbox()->receive(bytes_of("||||\r\n\x1b[3m||||\x1b[0m\r\n\x1b[1;3m||||\x1b[0m\r\n||||"));
  hl::run_until_idle();
  ASSERT_TRUE(view->screen().line(1)[0].italic);
  const SIZE cell = view->cell_size();
  // The row of ink of each line, top to bottom of its cells.
  const auto ink = [&](int line) {
    std::vector<uint32_t> pixels;
    for (int y = line * cell.cy; y < (line + 1) * cell.cy; ++y)
      for (int x = 0; x < 4 * cell.cx; ++x) pixels.push_back(pixel(x, y));
    return pixels;
  };
  EXPECT_EQ(ink(0), ink(3));
  EXPECT_NE(ink(1), ink(0));
  // Slanted: the top of a stroke lies right of its bottom.
  const auto first_ink_column = [&](int y) {
    for (int x = 0; x < cell.cx; ++x)
      if (pixel(x, y) != light_terminal_colors().background) return x;
    return -1;
  };
  const auto top_and_bottom_columns = [&](int line) {
    std::vector<int> columns;
    for (int y = line * cell.cy; y < (line + 1) * cell.cy; ++y)
      if (int x = first_ink_column(y); x >= 0) columns.push_back(x);
    return columns.empty() ? std::pair{-1, -1} : std::pair{columns.front(), columns.back()};
  };
  const auto [upright_top, upright_bottom] = top_and_bottom_columns(0);
  EXPECT_EQ(upright_top, upright_bottom);
  const auto [italic_top, italic_bottom] = top_and_bottom_columns(1);
  EXPECT_GT(italic_top, italic_bottom + 1);
  view->select_all();
  UpdateWindow(hwnd);
  EXPECT_TRUE(hl::save_png(hwnd, std::string(TESS_TEST_OUTPUT_DIR) + "/terminal_italic_select_all.png"));
}

}  // namespace
}  // namespace vuvurizo
