// A terminal session end to end on a virtual X server (scripts/run-x11-tests.sh): the module's
// component opens a session on a pseudo-terminal through start_session_request, keys typed
// through XTEST reach the port, the device's echo shows in the window; screenshots light and dark.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/base/global_memory.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/comctl/dark_mode.hpp"
#include "platform/window/clipboard.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/input.hpp"
#include "platform/window/windows.hpp"
#include "platform/window/x11/display.hpp"
#include "vintrop/zentrad/tests/x11_client.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/services/services_impl.hpp"
#include "vuvurizo/module/component.hpp"
#include "vuvurizo/sessions/device_path.hpp"
#include "vuvurizo/terminal/terminal_view.hpp"
#include "vuvurizo/tests/test_activator.hpp"
#include "vuvurizo/tests/x11/pty_session.hpp"

namespace vuvurizo {
namespace {

using namespace std::chrono_literals;
using vorn::com::details::com_ptr;
using zentrad_tests::x11_client;

// X key codes of the virtual server's US keyboard.
constexpr std::uint8_t key_h = 43, key_i = 31, key_return = 36, key_v = 55, key_c = 54, key_control = 37,
                       key_shift = 50;

// xclip owns the clipboard with `bytes` (for printf) of one target once it lists that target.
bool offer(const std::string& target, const std::string& bytes) {
  const std::string command =
      "printf '" + bytes + "' | xclip -selection clipboard -t " + target + " -i >/dev/null 2>&1 &";
  if (std::system(command.c_str()) != 0) return false;
  return pump_until([&] {
    std::string targets;
    if (FILE* p = popen("xclip -selection clipboard -o -t TARGETS 2>/dev/null", "r")) {
      char buffer[256];
      while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) targets.append(buffer, n);
      pclose(p);
    }
    return targets.find(target) != std::string::npos;
  });
}

TEST(SessionX11, TypedKeysReachThePortAndTheEchoShowsLightAndDark) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display";
  ASSERT_TRUE(tess::x11::start());
  x11_client x;
  ASSERT_TRUE(x.connected());

  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    SetPreferredAppMode(dark ? PreferredAppMode::ForceDark : PreferredAppMode::ForceLight);
    pty_session session;
    ASSERT_TRUE(session.open());
    HWND window = session.window;
    tess::unique_fd& device_side = session.device;
    terminal_view* view = terminal_view::from_window(window);
    ASSERT_TRUE(view);
    ASSERT_TRUE(pump_until([&] {
      for (const auto& w : x.viewable_top_levels())
        if (w.id == tess::x11::x_window_of(window)) return true;
      return false;
    }));
    POINT inside{20, 20};
    ClientToScreen(window, &inside);
    x.move_pointer(inside.x, inside.y);
    SetForegroundWindow(window);
    SetFocus(window);
    ASSERT_TRUE(pump_until([&] { return GetFocus() == window; }));
    ASSERT_TRUE(pump_until([&] { return x.input_focus() == tess::x11::x_window_of(window); }));

    x.chord({key_h});
    x.chord({key_i});
    x.chord({key_return});
    std::string typed;
    ASSERT_TRUE(pump_until([&] {
      char buffer[64];
      ssize_t n = ::read(device_side.get(), buffer, sizeof buffer);
      if (n > 0) typed.append(buffer, static_cast<size_t>(n));
      return typed.size() >= 3;
    }));
    EXPECT_EQ(typed, "hi\r");
    // The device echoes and answers.
    std::string answer = "hi\r\n\x1b[32mOK\x1b[0m \xE2\x9C\x93 ready\r\n> ";
    ASSERT_EQ(::write(device_side.get(), answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
    ASSERT_TRUE(pump_until([&] { return view->screen().line_text(1) == "OK \xE2\x9C\x93 ready"; }));
    EXPECT_EQ(view->screen().line_text(0), "hi");

    zentrad_tests::x_window area;
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    RECT client{};
    GetClientRect(window, &client);
    area = {tess::x11::x_window_of(window), origin.x, origin.y, client.right, client.bottom, false};
    terminal_colors colors = dark ? dark_terminal_colors() : light_terminal_colors();
    // The echo reaches the screen: painted (the background in a corner) and some pixel of the
    // first row is not the background.
    const SIZE cell = view->cell_size();
    auto first_row_inked = [&](const zentrad_tests::screen_image& shot) {
      if (shot.width < client.right || shot.at(client.right - 5, client.bottom - 5) != colors.background)
        return false;
      for (int px = 0; px < cell.cx * 2 && px < shot.width; ++px)
        for (int py = 0; py < cell.cy && py < shot.height; ++py)
          if (shot.at(px, py) != colors.background) return true;
      return false;
    };
    zentrad_tests::screen_image image;
    EXPECT_TRUE(pump_until([&] { return first_row_inked(image = x.capture(area)); }));
    ASSERT_GT(image.width, 0);
    EXPECT_EQ(image.at(client.right - 5, client.bottom - 5), colors.background);
    std::string file =
        std::string(TESS_TEST_OUTPUT_DIR) + (dark ? "/session_x11_dark.png" : "/session_x11_light.png");
    EXPECT_TRUE(x11_client::write_png(image, file)) << file;

    session.module->shutdown();
    EXPECT_FALSE(IsWindow(window));
    device_side.reset();
    pump_until([] { return false; }, 100ms);
  }
  SetPreferredAppMode(PreferredAppMode::Default);
}

// A session with the keyboard focus, for pasting what another program (xclip) owns on the
// clipboard; taking the clipboard at the end ends xclip.
struct PasteX11 : ::testing::Test {
  std::optional<x11_client> x;
  pty_session session;
  HWND window = nullptr;

  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display";
    if (std::system("command -v xclip >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xclip";
    ASSERT_TRUE(tess::x11::start());
    x.emplace();
    ASSERT_TRUE(x->connected());
    ASSERT_TRUE(session.open());
    window = session.window;
    SetForegroundWindow(window);
    SetFocus(window);
    ASSERT_TRUE(pump_until([&] { return x->input_focus() == tess::x11::x_window_of(window); }));
  }
  void TearDown() override {
    if (!window) return;
    ASSERT_TRUE(OpenClipboard(window));
    EmptyClipboard();
    CloseClipboard();
    session.module->shutdown();
  }
};

// Another program's clipboard pasted with Ctrl+Shift+V: an image is no text and sends nothing (the
// next key is the first byte the device sees); Latin-1 text arrives as UTF-8.
TEST_F(PasteX11, PastingAClipboardThatHoldsNoTextSendsNothing) {
  std::string typed;
  auto read_until = [&](std::size_t size) { return session.read_until(typed, size); };

  ASSERT_TRUE(offer("image/png", "\\211PNG\\r\\n\\032\\n"));
  x->chord({key_control, key_shift, key_v});
  x->chord({key_h});
  ASSERT_TRUE(read_until(1));
  EXPECT_EQ(typed, "h");

  typed.clear();
  ASSERT_TRUE(offer("STRING", "caf\\351"));
  x->chord({key_control, key_shift, key_v});
  ASSERT_TRUE(read_until(5));
  EXPECT_EQ(typed, "caf\xC3\xA9");
  // The device echoes what came: the window shows it.
  ASSERT_EQ(::write(session.device.get(), typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  terminal_view* view = terminal_view::from_window(window);
  ASSERT_TRUE(pump_until([&] { return view->screen().line_text(0) == typed; }));
  zentrad_tests::screen_image image;
  EXPECT_TRUE(capture_inked(*x, window, image));
  const std::string file = std::string(TESS_TEST_OUTPUT_DIR) + "/session_x11_pasted_latin1.png";
  EXPECT_TRUE(x11_client::write_png(image, file)) << file;
}

// Owners that offer their text only as text/plain (no charset) or as compound text are pasted.
TEST_F(PasteX11, PastingTakesPlainAndCompoundText) {
  struct format_case {
    const char* target;
    std::string printf_bytes, sent;
  };
  const format_case cases[] = {
      {"text/plain", "caf\\303\\251", "caf\xC3\xA9"},
      {"COMPOUND_TEXT", "caf\\351 \\033-B\\261", "caf\xC3\xA9 \xC4\x85"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    std::string typed;
    ASSERT_TRUE(offer(c.target, c.printf_bytes));
    x->chord({key_control, key_shift, key_v});
    ASSERT_TRUE(session.read_until(typed, c.sent.size()));
    EXPECT_EQ(typed, c.sent);
  }
}

// A clipboard that ends a bracketed paste early and adds a command and an interrupt: the device
// gets its text in one bracket, without the controls; the echo is shown.
TEST_F(PasteX11, APasteCannotEndItsBracketOrSendControls) {
  terminal_view* view = terminal_view::from_window(window);
  // A key reaches the device: the port is open, and the device's shell asks for bracketed pastes.
  std::string typed;
  x->chord({key_return});
  ASSERT_TRUE(session.read_until(typed, 1));
  typed.clear();
  const std::string prompt = "\x1b[?2004h$ ";
  ASSERT_EQ(::write(session.device.get(), prompt.data(), prompt.size()), static_cast<ssize_t>(prompt.size()));
  ASSERT_TRUE(pump_until([&] { return view->screen().line_text(0) == "$ "; }));

  ASSERT_TRUE(offer("UTF8_STRING", "safe \\033[201~echo INJECTED\\003\\010\\r"));
  x->chord({key_control, key_shift, key_v});
  const std::string expected = "\x1b[200~safe [201~echo INJECTED\r\x1b[201~";
  ASSERT_TRUE(session.read_until(typed, expected.size()));
  EXPECT_EQ(typed, expected);
  // The device's shell echoes the line it got.
  const std::string echo = "safe [201~echo INJECTED\r\n$ ";
  ASSERT_EQ(::write(session.device.get(), echo.data(), echo.size()), static_cast<ssize_t>(echo.size()));
  ASSERT_TRUE(pump_until([&] { return view->screen().line_text(0) == "$ safe [201~echo INJECTED"; }));
  const std::string file = std::string(TESS_TEST_OUTPUT_DIR) + "/session_x11_paste_without_controls.png";
  zentrad_tests::screen_image image;
  EXPECT_TRUE(capture_inked(*x, window, image));
  EXPECT_TRUE(x11_client::write_png(image, file)) << file;
}

// Letters with combining marks after them, as many tools and file names write them: drawn as the
// precomposed letters are, every mark on its letter's cell whatever the font does with it (after a
// mark the letter composed with, one with an advance of its own, the overlays), and a triple click
// and Ctrl+Shift+C put them on the clipboard as sent.
TEST(SessionX11, LettersWithCombiningMarksAreDrawnAndCopiedAsSent) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display";
  ASSERT_TRUE(tess::x11::start());
  x11_client x;
  ASSERT_TRUE(x.connected());
  pty_session session;
  ASSERT_TRUE(session.open());
  HWND window = session.window;
  terminal_view* view = terminal_view::from_window(window);
  ASSERT_TRUE(view);
  SetForegroundWindow(window);
  SetFocus(window);
  ASSERT_TRUE(pump_until([&] { return x.input_focus() == tess::x11::x_window_of(window); }));
  const std::string decomposed = "cafe\u0301 re\u0301sume\u0301", precomposed = "caf\u00E9 r\u00E9sum\u00E9";
  // Marked letters with a blank cell after each.
  const std::string marked[] = {"e\u0323\u0301", "o\u0323\u0301", "e\u0323\u0300", "z\u0332",
                                "a\u0332",       "n\u0332",       "o\u0338",       "a\u0338",
                                "e\u0337",       "x\u0301",       "m\u0303",       "q\u0307"};
  std::string spaced;
  for (const std::string& letter : marked) spaced += letter + " ";
  const std::string output = decomposed + "\r\n" + precomposed + "\r\n" + spaced + "\r\n> ";
  ASSERT_EQ(::write(session.device.get(), output.data(), output.size()), static_cast<ssize_t>(output.size()));
  const terminal_screen& screen = view->screen();
  ASSERT_TRUE(pump_until([&] { return screen.line_text(screen.cursor().line) == "> "; })) << view->all_text();
  const size_t first = screen.cursor().line - 3;
  ASSERT_EQ(screen.line_text(first), decomposed);
  const int top = static_cast<int>(first - view->top_line());

  // Both rows drawn alike, cell for cell.
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  RECT client{};
  GetClientRect(window, &client);
  const SIZE cell = view->cell_size();
  const int text_width = 11 * cell.cx;
  // The ink in cell `column` of row `row`: pixels unlike the background far right.
  const auto ink = [&](const zentrad_tests::screen_image& shot, int row, int column) {
    int count = 0;
    for (int py = row * cell.cy; py < (row + 1) * cell.cy; ++py)
      for (int px = column * cell.cx; px < (column + 1) * cell.cx; ++px)
        count += shot.at(px, py) != shot.at(client.right - 5, row * cell.cy);
    return count;
  };
  const int letters = static_cast<int>(std::size(marked));
  auto rows_alike = [&](const zentrad_tests::screen_image& shot) {
    if (shot.width < client.right || shot.height < (top + 3) * cell.cy) return false;
    for (int k = 0; k < letters; ++k)
      if (ink(shot, top + 2, 2 * k) == 0) return false;
    bool inked = false;
    for (int py = top * cell.cy; py < (top + 1) * cell.cy; ++py)
      for (int px = 0; px < text_width; ++px) {
        if (shot.at(px, py) != shot.at(px, py + cell.cy)) return false;
        inked = inked || shot.at(px, py) != shot.at(client.right - 5, client.bottom - 5);
      }
    return inked;
  };
  zentrad_tests::screen_image image;
  EXPECT_TRUE(pump_until([&] {
    return rows_alike(image = x.capture({tess::x11::x_window_of(window), origin.x, origin.y, client.right,
                                         client.bottom, false}));
  }));
  for (int k = 0; k < letters; ++k) EXPECT_EQ(ink(image, top + 2, 2 * k + 1), 0) << "after " << marked[k];
  const std::string file = std::string(TESS_TEST_OUTPUT_DIR) + "/session_x11_combining_marks.png";
  EXPECT_TRUE(x11_client::write_png(image, file)) << file;

  // The first row selected whole and copied.
  POINT on_row{cell.cx, top * cell.cy + cell.cy / 2};
  ClientToScreen(window, &on_row);
  x.move_pointer(on_row.x, on_row.y);
  for (int click = 0; click < 3; ++click) x.click(1);
  ASSERT_TRUE(pump_until([&] { return view->selected_text() == decomposed; })) << view->selected_text();
  x.chord({key_control, key_shift, key_c});
  std::u16string copied;
  EXPECT_TRUE(pump_until([&] {
    if (!OpenClipboard(window)) return false;
    if (HANDLE block = GetClipboardData(CF_UNICODETEXT))
      if (auto* data = static_cast<const char16_t*>(GlobalLock(block))) {
        copied = data;
        GlobalUnlock(block);
      }
    CloseClipboard();
    return copied == u"cafe\u0301 re\u0301sume\u0301";
  }));
  // Another program pastes the same.
  if (std::system("command -v xclip >/dev/null 2>&1") == 0) {
    const std::filesystem::path pasted =
        std::filesystem::temp_directory_path() / ("tess_marks_" + std::to_string(getpid()) + ".txt");
    const std::string command = "xclip -selection clipboard -o >'" + pasted.string() + "' 2>/dev/null &";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string text;
    EXPECT_TRUE(pump_until([&] {
      std::ifstream in(pasted);
      std::stringstream read;
      read << in.rdbuf();
      text = read.str();
      return text == decomposed;
    })) << text;
    std::filesystem::remove(pasted);
  }
  session.module->shutdown();
}

}  // namespace
}  // namespace vuvurizo
