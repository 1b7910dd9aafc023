// A session's lines on a virtual X server (scripts/run-x11-tests.sh): the device's long line wraps
// anew when the window is narrowed and widened again and loses nothing; a triple click selects it
// whole and its text has no break where the screen wrapped it; a double click on a double-width
// line picks the word drawn under the pointer; resizes keep the main screen behind a full-screen
// program, lines below the cursor, rows in place and double-width lines, a cursor waiting at the
// edge (a line drawn again while the window was wider too), cells never written, the breaks of wrapped lines
// and the blanks wide characters left; rows a narrower window sent to the scrollback come back with
// the width, and a full scrollback of long lines keeps every line through a narrow window; a drag
// made while reading back holds its cells as the device writes on; screenshots.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/global_memory.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/window/clipboard.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/input.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/windows.hpp"
#include "platform/window/x11/display.hpp"
#include "vintrop/zentrad/tests/x11_client.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vuvurizo/module/component.hpp"
#include "vuvurizo/sessions/device_path.hpp"
#include "vuvurizo/terminal/terminal_view.hpp"
#include "vuvurizo/tests/numbered_lines.hpp"
#include "vuvurizo/tests/test_activator.hpp"

namespace vuvurizo {
namespace {

using namespace std::chrono_literals;
using zentrad_tests::x11_client;

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    tess::headless::run_until_idle();
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  tess::headless::run_until_idle();
  return done();
}

// A session on a pseudo-terminal in a window of its own on the X display.
struct TerminalLinesX11 : ::testing::Test {
  x11_client x;
  vorn::com::details::com_ptr<vorn::com::details::value<test_activator>> activator;
  vorn::com::details::com_ptr<vorn::com::details::value<component>> module;
  tess::unique_fd device_side;
  HWND window = nullptr;
  terminal_view* view = nullptr;

  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display";
    ASSERT_TRUE(tess::x11::start());
    ASSERT_TRUE(x.connected());
    activator = vorn::com::details::make_value<test_activator>();
    module = vorn::com::details::make_value<component>(activator.get());
    ASSERT_EQ(module->initialise(nullptr, nullptr, {}, nullptr), S_OK);
    int device = -1, port = -1;
    char name[128];
    ASSERT_EQ(openpty(&device, &port, name, nullptr, nullptr), 0);
    device_side.reset(device);
    tess::close_fd(port);
    auto node = module->tree()->get_node(u"My Computer\uFFFFSerial\uFFFFttyUSB0", true).first;
    node->set_property(properties::ids::port_number, std::make_shared<properties::PortNumber>(3));
    node->set_property(DevicePath::static_id, std::make_shared<DevicePath>(name));
    requests::publish_start_session(*activator->services, node);
    ASSERT_EQ(module->sessions()->sessions().size(), 1u);
    window = module->sessions()->sessions()[0]->window();
    view = terminal_view::from_window(window);
    ASSERT_TRUE(view);
    SetWindowPos(window, nullptr, 40, 40, 640, 360, SWP_NOZORDER);
    ASSERT_TRUE(wait_for([&] {
      for (const auto& w : x.viewable_top_levels())
        if (w.id == tess::x11::x_window_of(window)) return true;
      return false;
    }));
  }
  void TearDown() override {
    if (!module) return;
    module->shutdown();
    device_side.reset();
    wait_for([] { return false; }, 100ms);
  }

  // The device's output, once the view shows `until`.
  void send(const std::string& output, const std::string& until) {
    ASSERT_EQ(::write(device_side.get(), output.data(), output.size()), static_cast<ssize_t>(output.size()));
    ASSERT_TRUE(wait_for([&] { return view->all_text().find(until) != std::string::npos; })) << until;
  }
  // What the device reads until `end`, or after five seconds.
  std::string device_reads(char end) {
    std::string bytes;
    while (bytes.empty() || bytes.back() != end) {
      pollfd ready{device_side.get(), POLLIN, 0};
      char byte = 0;
      if (!wait_for([&] { return poll(&ready, 1, 0) > 0; }) || ::read(device_side.get(), &byte, 1) != 1)
        break;
      bytes += byte;
    }
    return bytes;
  }
  // The window `width` pixels wide, once the screen has taken the new width.
  void resize_to(int width) {
    const int columns = view->screen().columns();
    SetWindowPos(window, nullptr, 0, 0, width, 360, SWP_NOZORDER | SWP_NOMOVE);
    ASSERT_TRUE(wait_for([&] { return view->screen().columns() != columns; }));
  }
  // The pointer over cell (row, column) of the view.
  void point_at(int row, int column) {
    const SIZE cell = view->cell_size();
    POINT point{column * cell.cx, row * cell.cy + cell.cy / 2};
    ClientToScreen(window, &point);
    x.move_pointer(point.x, point.y);
  }
  // The left button pressed over cell (row, column) with the view reading from line `top`; true once
  // a drag has started there.
  bool start_drag(size_t top, int row, int column) {
    view->go_to_line(top);
    point_at(row, column);
    x.press(1);
    return wait_for([&] { return view->screen().selection().has_value(); });
  }
  void shot(const char* file_name) {
    // The view repaints a little after its text changed: painted now, the picture shows the text.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    RECT client{};
    GetClientRect(window, &client);
    const zentrad_tests::x_window area{
        tess::x11::x_window_of(window), origin.x, origin.y, client.right, client.bottom, false};
    zentrad_tests::screen_image image;
    EXPECT_TRUE(wait_for([&] { return (image = x.capture(area)).width >= client.right; }));
    EXPECT_TRUE(x11_client::write_png(image, std::string(TESS_TEST_OUTPUT_DIR) + "/" + file_name));
  }
};

TEST_F(TerminalLinesX11, ALongLineSurvivesANarrowWindowAndIsSelectedWhole) {
  const terminal_screen& screen = view->screen();
  const int wide_columns = screen.columns();

  // One line longer than the window is wide, then a double-width line.
  std::string line = "A1";
  for (char c = 'a'; c <= 'p'; ++c) line += " " + std::string(4, c);
  line += " END1";
  const std::string output = line + "\r\n\x1b#6width double\r\n> ";
  ASSERT_EQ(::write(device_side.get(), output.data(), output.size()), static_cast<ssize_t>(output.size()));
  ASSERT_TRUE(wait_for([&] { return view->all_text().find("> ") != std::string::npos; }));
  ASSERT_GT(static_cast<int>(line.size()), wide_columns / 2);

  // Narrower than half the line, and wide again: the whole line, in the text as in the window.
  SetWindowPos(window, nullptr, 0, 0, 260, 360, SWP_NOZORDER | SWP_NOMOVE);
  ASSERT_TRUE(wait_for([&] { return screen.columns() < wide_columns / 2; }));
  EXPECT_NE(view->all_text().find(line + "\n"), std::string::npos);
  shot("terminal_lines_x11_narrow.png");
  SetWindowPos(window, nullptr, 0, 0, 640, 360, SWP_NOZORDER | SWP_NOMOVE);
  ASSERT_TRUE(wait_for([&] { return screen.columns() == wide_columns; }));
  EXPECT_NE(view->all_text().find(line + "\n"), std::string::npos);
  shot("terminal_lines_x11_wide.png");

  // A triple click on the row the line wrapped onto selects the line whole.
  const size_t first = screen.wrapped_line(screen.cursor().line - 2).first;
  ASSERT_TRUE(screen.continues(first + 1));
  const SIZE cell = view->cell_size();
  auto at_cell = [&](size_t line_index, int pixel_x) {
    POINT point{pixel_x, static_cast<int>(line_index - screen.scrollback_size()) * cell.cy + cell.cy / 2};
    ClientToScreen(window, &point);
    x.move_pointer(point.x, point.y);
  };
  at_cell(first + 1, cell.cx);
  for (int click = 0; click < 3; ++click) x.click(1);
  EXPECT_TRUE(wait_for([&] { return view->selected_text() == line; })) << view->selected_text();

  // A double click on "double", drawn at twice the width, picks that word.
  const size_t wide_line = screen.cursor().line - 1;
  ASSERT_EQ(screen.size_of_line(wide_line), line_size::double_width);
  at_cell(wide_line, 2 * cell.cx * 8);  // "double" is in cells 6 to 11
  x.click(1);
  x.click(1);
  EXPECT_TRUE(wait_for([&] { return view->selected_text() == "double"; })) << view->selected_text();
  shot("terminal_lines_x11_selected.png");
}

// What the device sent stays through a narrower window and a wider one again: the main screen
// behind a full-screen program, the lines below a cursor sent home, the rows of a menu (the
// device's next move lands on its own row) and a double-width line.
TEST_F(TerminalLinesX11, AResizeKeepsTheDevicesTextWhereItPutIt) {
  const terminal_screen& screen = view->screen();
  const int wide_columns = screen.columns();
  std::string long_line = "LOG";
  for (int word = 0; long_line.size() < static_cast<size_t>(wide_columns) + 20; ++word)
    long_line += " word" + std::to_string(word);
  const auto wrapped_text = [&](const std::string& text) {
    return view->all_text().find(text) != std::string::npos;
  };

  // A full-screen program is up while the window narrows and widens; then it ends.
  send(long_line + "\r\nmain prompt> \x1b[?1049h\x1b[H\x1b[2Jfull screen program", "full screen program");
  resize_to(260);
  resize_to(640);
  send("\x1b[?1049l", "main prompt> ");
  EXPECT_TRUE(wrapped_text(long_line + "\nmain prompt> "));
  shot("terminal_resize_x11_alternate_left.png");

  // A menu, the cursor sent home: the lines below it stay through a narrower window.
  std::string menu = "\x1b[2J\x1b[H";
  for (int item = 31; item <= 40; ++item)
    menu += "menu item " + std::to_string(item) + " " + std::string(50, '-') + "\r\n";
  send(menu + "\x1b[H", "menu item 40");
  resize_to(260);
  shot("terminal_resize_x11_menu_narrow.png");
  resize_to(640);
  for (int item = 31; item <= 40; ++item)
    EXPECT_TRUE(wrapped_text("menu item " + std::to_string(item) + " " + std::string(50, '-'))) << item;

  // A width change that wraps nothing anew moves no row: the device's next move lands on its row.
  std::string log;
  for (int line = 0; line < 40; ++line) log += "\r\nlog line " + std::to_string(line);
  send(log + "\x1b[2J\x1b[HTOP row\r\nsecond row\x1b[H", "second row");
  resize_to(600);
  send("\x1b[3;1Hthird row", "third row");
  const size_t top = screen.scrollback_size();
  EXPECT_EQ(screen.line_text(top), "TOP row");
  EXPECT_EQ(screen.line_text(top + 1), "second row");
  EXPECT_EQ(screen.line_text(top + 2), "third row");
  shot("terminal_resize_x11_rows_in_place.png");

  // A double-width line keeps the cells a narrow window does not show.
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
  send("\x1b[2J\x1b[H\x1b#6" + letters + "\r\n", letters);
  resize_to(200);
  shot("terminal_resize_x11_double_width_narrow.png");
  resize_to(640);
  EXPECT_TRUE(wrapped_text(letters));
  shot("terminal_resize_x11_double_width_wide.png");
}

// A window narrowed by 100 pixels and widened again: the rows a narrower width sent to the
// scrollback come back, and the device's rows and cursor are where they were.
TEST_F(TerminalLinesX11, ANarrowerWindowAndBackLeavesTheDevicesRowsAndCursorWhereTheyWere) {
  const terminal_screen& screen = view->screen();
  const int rows = screen.rows(), columns = screen.columns();
  std::string text;
  for (int row = 1; row < rows; ++row) {
    std::string line = "row " + std::to_string(row) + " ";
    line += std::string(static_cast<size_t>(columns) - 2 - line.size(), static_cast<char>('a' + row % 26));
    text += line + "\r\n";
  }
  send(text + "prompt>", "prompt>");
  const auto cursor_report = [&] {
    EXPECT_EQ(::write(device_side.get(), "\x1b[6n", 4), 4);
    return device_reads('R');
  };
  const std::string before = cursor_report();
  EXPECT_EQ(before, "\x1b[" + std::to_string(rows) + ";8R");
  shot("terminal_resize_x11_rows_before.png");
  RECT frame{};
  GetWindowRect(window, &frame);
  resize_to(frame.right - frame.left - 100);
  shot("terminal_resize_x11_rows_narrow.png");
  resize_to(frame.right - frame.left);
  EXPECT_EQ(cursor_report(), before);
  EXPECT_EQ(screen.line_text(screen.scrollback_size()).substr(0, 6), "row 1 ");
  EXPECT_EQ(screen.line_text(screen.scrollback_size() + static_cast<size_t>(rows) - 1), "prompt>");
  shot("terminal_resize_x11_rows_back.png");
}

// A full scrollback of lines longer than the window is wide keeps every line through a narrow
// window: the oldest line is there to read back once the window is wide again.
TEST_F(TerminalLinesX11, AFullScrollbackOfLongLinesKeepsEveryLineThroughANarrowWindow) {
  const terminal_screen& screen = view->screen();
  const size_t count = terminal_screen::scrollback_limit + static_cast<size_t>(screen.rows());
  std::string text;
  for (size_t line = 0; line < count; ++line) {
    std::string words = "line " + std::to_string(line);
    while (words.size() < 230) words += " " + std::to_string(line % 97);
    text += words.substr(0, 230) + "\r\n";
  }
  text += "end>";
  const size_t fed = view->bytes_fed() + text.size();
  size_t done = 0;
  ASSERT_TRUE(wait_for(
      [&] {
        const ssize_t n =
            ::write(device_side.get(), text.data() + done, std::min<size_t>(65536, text.size() - done));
        if (n > 0) done += static_cast<size_t>(n);
        return view->bytes_fed() == fed;
      },
      60s));
  const auto oldest = [&] { return screen.line_text(0).substr(0, screen.line_text(0).find(' ', 5)); };
  const std::string first = oldest();
  ASSERT_EQ(first.substr(0, 5), "line ");
  RECT frame{};
  GetWindowRect(window, &frame);
  resize_to(200);
  view->go_to_line(screen.line_count() / 2);
  shot("terminal_scrollback_x11_narrow.png");
  resize_to(frame.right - frame.left);
  EXPECT_EQ(oldest(), first);
  EXPECT_EQ(screen.line_text(screen.cursor().line), "end>");
  view->go_to_line(0);
  shot("terminal_scrollback_x11_oldest_after.png");
}

// A drag made while the view reads back and the device writes on selects from where it started to
// the pointer, also where the line it started on has left the full scrollback.
TEST_F(TerminalLinesX11, ADragWhileReadingBackHoldsItsCellsAsTheDeviceWritesOn) {
  const terminal_screen& screen = view->screen();
  fcntl(device_side.get(), F_SETFL, O_NONBLOCK);
  int next = 0;  // the number of the next line "line N" the device writes
  // The device writes `count` lines; they have arrived once the view has fed them all.
  const auto device_writes = [&](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "\r\nline " + std::to_string(next++);
    const size_t fed = view->bytes_fed() + text.size();
    size_t done = 0;
    return wait_for(
        [&] {
          const ssize_t n = ::write(device_side.get(), text.data() + done, text.size() - done);
          if (n > 0) done += static_cast<size_t>(n);
          return view->bytes_fed() == fed;
        },
        20s);
  };
  const auto number_at = [&](size_t index) {
    return next - static_cast<int>(screen.line_count()) + static_cast<int>(index);
  };
  ASSERT_TRUE(device_writes(static_cast<int>(terminal_screen::scrollback_limit) + screen.rows() + 20));
  ASSERT_EQ(screen.scrollback_size(), terminal_screen::scrollback_limit);
  ASSERT_EQ(screen.line_text(5), "line " + std::to_string(number_at(5)));

  const struct {
    const char* what;
    size_t top;      // the line the view reads from
    int row;         // where the drag starts (not where the last one did: that is a double click)
    bool line_goes;  // the line the drag starts on leaves the scrollback while the button is down
  } cases[] = {
      {"its line stays", 500, 1, false},
      {"its line leaves the scrollback", 1, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(start_drag(c.top, c.row, 2));
    const int started_on = number_at(view->top_line() + static_cast<size_t>(c.row));
    EXPECT_TRUE(device_writes(10));
    point_at(4, 6);
    const bool dragged = wait_for([&] {
      return view->selection() && view->selection()->to == terminal_position{view->top_line() + 4, 6};
    });
    const int ends_on = number_at(view->top_line() + 4);
    EXPECT_TRUE(device_writes(3));
    x.release(1);
    EXPECT_TRUE(dragged) << "the drag selects nothing";
    ASSERT_TRUE(wait_for([&] { return GetCapture() != window; }));
    EXPECT_EQ(view->selected_text(), numbered_lines_text(started_on, 2, ends_on, 6));
    EXPECT_EQ(started_on < number_at(0), c.line_goes);
  }
  shot("terminal_drag_x11_reading_back.png");
}

// The device writes at 10 KB/s while a drag is made with the view far back and at the oldest lines
// (there the lines leave under the pointer): the drag holds the text it covered, after it too, and
// the Ctrl+C right after it copies that text; the device never gets an interrupt.
TEST_F(TerminalLinesX11, ADragWhileTextArrivesHoldsItsTextAndCtrlCAfterItNeverReachesTheDevice) {
  const terminal_screen& screen = view->screen();
  // The device: a full scrollback of lines "line N" at once, then more at 10 KB/s until told. It
  // writes while it holds `turn`; the test takes it to read which line is under the pointer, since
  // at the oldest lines the next hundred bytes take that line away.
  std::atomic<bool> writing{true};
  std::mutex turn;
  size_t written = 0;
  std::thread device([&, fd = device_side.get(), rows = screen.rows()] {
    int next = 0;
    std::string text;
    for (; next < static_cast<int>(terminal_screen::scrollback_limit) + rows + 20; ++next)
      text += "\r\nline " + std::to_string(next);
    auto due = std::chrono::steady_clock::now();
    while (writing) {
      {
        const std::lock_guard<std::mutex> writes(turn);
        for (size_t done = 0; done < text.size() && writing;) {
          const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
          if (n <= 0) return;
          done += static_cast<size_t>(n);
          written += static_cast<size_t>(n);
        }
      }
      text.clear();
      while (text.size() < 100) text += "\r\nline " + std::to_string(next++);
      due += std::chrono::milliseconds(10);  // about 100 bytes every 10 ms
      std::this_thread::sleep_until(due);
    }
  });
  struct stop_device {
    std::atomic<bool>& writing;
    std::thread& device;
    ~stop_device() {
      writing = false;
      device.join();
    }
  } stop{writing, device};
  // The number N of the line "line N" at `index`.
  const auto number_at = [&](size_t index) { return std::stoi(screen.line_text(index).substr(5)); };
  // Waits until the view has fed `count` more bytes.
  const auto bytes_arrive = [&](size_t count) {
    const size_t fed = view->bytes_fed() + count;
    return wait_for([&] { return view->bytes_fed() >= fed; });
  };
  // The device stopped between two writes, once the view has fed all it wrote.
  const auto device_stopped = [&] {
    std::unique_lock<std::mutex> stopped(turn);
    EXPECT_TRUE(wait_for([&] { return view->bytes_fed() == written; }));
    return stopped;
  };
  ASSERT_TRUE(wait_for([&] { return screen.scrollback_size() == terminal_screen::scrollback_limit; }, 30s));
  SetForegroundWindow(window);
  SetFocus(window);
  ASSERT_TRUE(wait_for([&] { return x.input_focus() == tess::x11::x_window_of(window); }));
  constexpr std::uint8_t key_control = 37, key_c = 54, key_h = 43;

  const struct {
    const char* what;
    size_t top;  // the line the view reads from
    int row;     // where the drag starts (not where the last one did: that is a double click)
  } cases[] = {
      {"far back", 3000, 1},
      {"at the oldest lines", 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int started_on = 0, ends_on = 0;
    {
      const auto stopped = device_stopped();
      ASSERT_TRUE(start_drag(c.top, c.row, 2));
      started_on = number_at(screen.selection()->first.line);
    }
    ASSERT_TRUE(bytes_arrive(500));
    {
      const auto stopped = device_stopped();
      point_at(c.row + 3, 6);
      ASSERT_TRUE(wait_for([&] { return screen.selection()->second.column == 6; }));
      ends_on = number_at(screen.selection()->second.line);
    }
    ASSERT_TRUE(bytes_arrive(1000));
    x.release(1);
    ASSERT_TRUE(wait_for([&] { return GetCapture() != window; }));
    const std::string expected = numbered_lines_text(started_on, 2, ends_on, 6);
    EXPECT_EQ(view->selected_text(), expected);
    EXPECT_EQ(started_on < number_at(0), c.top == 0) << "the lines it covers leave the scrollback";
    ASSERT_TRUE(bytes_arrive(1000));
    EXPECT_EQ(view->selected_text(), expected);
    if (c.top == 0) shot("terminal_drag_x11_text_arriving.png");

    // Ctrl+C, then a key that reaches the device: it gets that key alone.
    x.chord({key_control, key_c});
    x.chord({key_h});
    std::string received;
    EXPECT_TRUE(wait_for([&] {
      char bytes[64];
      pollfd ready{device_side.get(), POLLIN, 0};
      for (ssize_t n; poll(&ready, 1, 0) > 0 && (n = ::read(device_side.get(), bytes, sizeof bytes)) > 0;)
        received.append(bytes, static_cast<size_t>(n));
      return received.find('h') != std::string::npos;
    }));
    EXPECT_EQ(received, "h");
    std::u16string copied;
    if (OpenClipboard(window)) {
      if (HANDLE block = GetClipboardData(CF_UNICODETEXT))
        if (auto* data = static_cast<const char16_t*>(GlobalLock(block))) {
          copied = data;
          GlobalUnlock(block);
        }
      CloseClipboard();
    }
    EXPECT_EQ(std::string(copied.begin(), copied.end()), expected);
  }
}

// A narrower window and a wider one again, and one a column wide: the device's text and the
// cursor are where it put them.
TEST_F(TerminalLinesX11, AResizeKeepsTheCursorsWaitAndTheTextsBreaks) {
  const terminal_screen& screen = view->screen();
  const int columns = screen.columns();
  const int rows = screen.rows();
  const auto text_has = [&](const std::string& text) {
    return view->all_text().find(text) != std::string::npos;
  };

  // A progress line that fills the row, redrawn with a carriage return after the window narrowed
  // and widened: no copy of it is left, and the cursor reports its place at the edge.
  const auto progress = [&](const std::string& label) {
    return label + std::string(size_t(columns) - label.size(), '.');
  };
  send("\x1b[2J\x1b[Hprompt\r\n" + progress("progress 10%"), "progress 10%");
  resize_to(320);
  resize_to(640);
  ASSERT_EQ(screen.columns(), columns);
  send("\x1b[6n", "progress 10%");
  EXPECT_EQ(device_reads('R'), "\x1b[2;" + std::to_string(columns) + "R");
  send("\r" + progress("progress 99%"), "progress 99%");
  EXPECT_FALSE(text_has("progress 10%"));
  shot("terminal_resize_x11_progress.png");

  // The same line drawn again while the window is wider, then at its width again, twice: one copy
  // stays, and the cursor still reports its place at the edge.
  for (const char* label : {"progress 20%", "progress 30%"}) {
    resize_to(800);
    send("\r" + progress(label), label);
    resize_to(640);
    ASSERT_EQ(screen.columns(), columns);
  }
  send("\r" + progress("progress 40%"), "progress 40%");
  for (const char* label : {"progress 99%", "progress 20%", "progress 30%"}) EXPECT_FALSE(text_has(label));
  send("\x1b[6n", "progress 40%");
  EXPECT_EQ(device_reads('R'), "\x1b[2;" + std::to_string(columns) + "R");
  shot("terminal_resize_x11_progress_drawn_wider.png");

  // Cells a tab passed over before a wide character stay as many.
  send("\r\nab\t\u4E2Dx", "\u4E2Dx");
  RECT outer{}, client{};
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  resize_to(8 * view->cell_size().cx + (outer.right - outer.left) -
            client.right);  // the tab's stop at the edge
  ASSERT_EQ(screen.columns(), 8);
  resize_to(640);
  EXPECT_EQ(screen.line_text(screen.cursor().line), "ab      \u4E2Dx");
  EXPECT_EQ(screen.cursor().column, 11);

  // The blank a wide character left at the edge of a mostly blank row is no text, in the
  // scrollback too.
  send("\r\n\x1b[" + std::to_string(columns - 2) + "Gab\u4E2Dx" + std::string(size_t(rows), '\n') + "\rend",
       "end");
  EXPECT_TRUE(text_has(std::string(size_t(columns - 3), ' ') + "ab\u4E2Dx\n"));

  // A line a width and a half long whose second row is the top row, then the screen erased: the
  // new text starts a line of its own.
  std::string long_line(size_t(columns) * 3 / 2, 'w');
  send("\x1b[2J\x1b[H" + long_line + std::string(size_t(rows) - 1, '\n') + "\x1b[2J\x1b[HNEW TEXT",
       "NEW TEXT");
  resize_to(320);
  EXPECT_TRUE(text_has("w\nNEW TEXT"));

  // A double-width line that wrapped keeps its text, its blanks and its size through a window one
  // column wide.
  send("\x1b[2J\x1b[H\x1b#6ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz\r\n", "xyz");
  resize_to(640);
  const std::string before_one_column = view->all_text();
  const size_t double_line = screen.wrapped_line(screen.cursor().line - 1).first;
  ASSERT_EQ(screen.size_of_line(double_line), line_size::double_width);
  SetWindowPos(window, nullptr, 0, 0, 1, 360, SWP_NOZORDER | SWP_NOMOVE);
  ASSERT_TRUE(wait_for([&] { return screen.columns() == 1; }));
  resize_to(640);
  EXPECT_EQ(view->all_text(), before_one_column);
  EXPECT_EQ(screen.size_of_line(screen.wrapped_line(screen.cursor().line - 1).first),
            line_size::double_width);
  shot("terminal_resize_x11_one_column_back.png");
}

}  // namespace
}  // namespace vuvurizo
