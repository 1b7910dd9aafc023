// Keys typed into a terminal session under the keyboard layouts of other scripts and countries on a
// virtual X server (scripts/run-x11-tests.sh), each layout set through XKB while the program runs:
// what the device behind a pseudo-terminal receives for each key.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/global_memory.hpp"
#include "platform/controls/controls.hpp"
#include "platform/controls/edit.hpp"
#include "platform/window/clipboard.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/input.hpp"
#include "platform/window/windows.hpp"
#include "platform/window/x11/display.hpp"
#include "vintrop/zentrad/tests/x11_client.hpp"
#include "vuvurizo/terminal/terminal_view.hpp"
#include "vuvurizo/tests/clipboard_text.hpp"
#include "vuvurizo/tests/x11/pty_session.hpp"

namespace vuvurizo {
namespace {

using namespace std::chrono_literals;
using zentrad_tests::x11_client;

// X key codes of a PC keyboard, named by what a US layout shows on them.
constexpr std::uint8_t key_1 = 10, key_7 = 16, key_8 = 17, key_9 = 18, key_0 = 19, key_minus = 20, key_q = 24,
                       key_w = 25, key_e = 26, key_i = 31, key_bracket_left = 34, key_bracket_right = 35,
                       key_a = 38, key_s = 39, key_f = 41, key_semicolon = 47, key_quote = 48, key_shift = 50,
                       key_c = 54, key_v = 55, key_comma = 59, key_space = 65, key_control = 37, key_alt = 64,
                       key_less = 94, key_right_alt = 108;

// A key with the keys held around it, pressed in order and released in reverse.
using chord = std::vector<std::uint8_t>;

struct typing_case {
  const char* what;
  std::vector<chord> keys;
  std::string bytes;
};

// A session on a pseudo-terminal with the keyboard focus; the layout goes back to US at the end.
struct KeyboardLayoutsX11 : ::testing::Test {
  std::optional<x11_client> x;
  std::optional<pty_session> session;
  HWND window = nullptr;

  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display";
    if (!layout("us")) GTEST_SKIP() << "setxkbmap cannot set the layout";
    ASSERT_TRUE(tess::x11::start());
    x.emplace();
    ASSERT_TRUE(x->connected());
    ASSERT_TRUE(session.emplace().open());
    window = session->window;
    SetForegroundWindow(window);
    SetFocus(window);
    ASSERT_TRUE(pump_until([&] { return x->input_focus() == tess::x11::x_window_of(window); }));
    // A key reaches the device: the port is open.
    x->chord({key_space});
    ASSERT_EQ(received(1), " ");
  }
  void TearDown() override {
    layout("us");
    if (!session) return;
    if (OpenClipboard(window)) {
      EmptyClipboard();
      CloseClipboard();
    }
    session->module->shutdown();
    session.reset();
    pump_until([] { return false; }, 100ms);
  }

  // Sets the keyboard's layouts (setxkbmap's arguments). The server has them when setxkbmap
  // ends, and the program hears of them before any key pressed after.
  static bool layout(const std::string& arguments) {
    return std::system(("setxkbmap " + arguments + " >/dev/null 2>&1").c_str()) == 0;
  }

  void press(const chord& keys) {
    for (std::uint8_t key : keys) x->key_down(key);
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) x->key_up(*key);
  }

  // What the device reads until it has `size` bytes or ends with `end`, at most five seconds.
  std::string received(std::size_t size, char end = '\0') {
    std::string bytes;
    session->read_until(bytes, size, end);
    return bytes;
  }

  // Each case's keys, then a space: the bytes the device got before the space (kept in `typed`).
  void expect_typed(const std::vector<typing_case>& cases) {
    for (const typing_case& c : cases) {
      for (const chord& keys : c.keys) press(keys);
      press({key_space});
      const std::string bytes = received(SIZE_MAX, ' ');
      EXPECT_EQ(bytes, c.bytes + " ") << c.what;
      typed += bytes;
    }
  }

  // The device echoes `text`: the window shows it on its first row, and its picture is saved as
  // `file` in the test's output folder.
  void show_echoed(const std::string& text, const std::string& file) {
    const std::string echo = text + "\r\n";
    ASSERT_EQ(::write(session->device.get(), echo.data(), echo.size()), static_cast<ssize_t>(echo.size()));
    terminal_view* view = terminal_view::from_window(window);
    ASSERT_TRUE(pump_until([&] { return view->screen().line_text(0) == text; })) << view->all_text();
    zentrad_tests::screen_image image;
    EXPECT_TRUE(capture_inked(*x, window, image));
    EXPECT_TRUE(x11_client::write_png(image, std::string(TESS_TEST_OUTPUT_DIR) + "/" + file)) << file;
  }

  std::string typed;
};

TEST_F(KeyboardLayoutsX11, LetterKeysOfLayoutsWithoutLatinLettersSendTheirLetters) {
  ASSERT_TRUE(layout("ru"));
  expect_typed({
      {"ru: A, F, Shift+A", {{key_a}, {key_f}, {key_shift, key_a}}, "\xD1\x84\xD0\xB0\xD0\xA4"},
      {"ru: the digits and punctuation keys",
       {{key_1}, {key_bracket_left}, {key_shift, key_7}},
       "1\xD1\x85?"},
  });
  ASSERT_TRUE(layout("gr"));
  expect_typed({{"gr: A, S, Shift+A", {{key_a}, {key_s}, {key_shift, key_a}}, "\xCE\xB1\xCF\x83\xCE\x91"}});
  ASSERT_TRUE(layout("ua"));
  expect_typed({{"ua: A, S, '", {{key_a}, {key_s}, {key_quote}}, "\xD1\x84\xD1\x96\xD1\x94"}});
  ASSERT_TRUE(layout("il"));
  expect_typed({{"il: A, F", {{key_a}, {key_f}}, "\xD7\xA9\xD7\x9B"}});
  // Back to US while the program runs.
  ASSERT_TRUE(layout("us"));
  expect_typed({{"us again: A, F", {{key_a}, {key_f}}, "af"}});
}

TEST_F(KeyboardLayoutsX11, TurkishDotlessAndDottedISendTheirLetters) {
  ASSERT_TRUE(layout("tr"));
  expect_typed({
      {"I, Shift+I: dotless small, capital", {{key_i}, {key_shift, key_i}}, "\xC4\xB1I"},
      {"', Shift+': small, dotted capital", {{key_quote}, {key_shift, key_quote}}, "i\xC4\xB0"},
      {"[ ; ,: g breve, s cedilla, o umlaut",
       {{key_bracket_left}, {key_semicolon}, {key_comma}},
       "\xC4\x9F\xC5\x9F\xC3\xB6"},
  });
  // Russian beside it, switched while the program runs.
  ASSERT_TRUE(layout("ru"));
  expect_typed({{"ru: Q, W, E", {{key_q}, {key_w}, {key_e}}, "\xD0\xB9\xD1\x86\xD1\x83"}});
  show_echoed(typed, "keyboard_layouts_x11_turkish_cyrillic.png");
}

TEST_F(KeyboardLayoutsX11, AltGrSendsTheCharactersOfItsLevelAndRealCtrlAltStillMakesSequences) {
  ASSERT_TRUE(layout("de"));
  const auto altgr = [](std::uint8_t key) { return chord{key_right_alt, key}; };
  expect_typed({
      {"AltGr+Q", {altgr(key_q)}, "@"},
      {"AltGr+ß", {altgr(key_minus)}, "\\"},
      {"AltGr+<", {altgr(key_less)}, "|"},
      {"AltGr+E", {altgr(key_e)}, "\xE2\x82\xAC"},
      {"AltGr+7 8 9 0", {altgr(key_7), altgr(key_8), altgr(key_9), altgr(key_0)}, "{[]}"},
      {"AltGr++", {altgr(key_bracket_right)}, "~"},
      {"Ctrl+C", {{key_control, key_c}}, "\x03"},
      {"Alt+Ctrl+C", {{key_control, key_alt, key_c}}, "\x1B\x03"},
  });
}

// Ctrl with the key where a US keyboard has the letter, under a layout without Latin letters and
// under a second layout beside a Latin one.
TEST_F(KeyboardLayoutsX11, ControlChordsGoByTheKeyUnderLayoutsWithoutLatinLetters) {
  const std::vector<typing_case> chords = {
      {"Ctrl on C, F, A", {{key_control, key_c}, {key_control, key_f}, {key_control, key_a}}, "\x03\x06\x01"},
  };
  ASSERT_TRUE(layout("ru"));
  expect_typed(chords);
  // The second layout chosen with both Shift keys, as users switch.
  ASSERT_TRUE(layout("-layout us,ru -option grp:shifts_toggle"));
  press({key_shift, 62});
  expect_typed({{"ru beside us: A", {{key_a}}, "\xD1\x84"}});
  expect_typed(chords);
  // Ctrl+Shift+V pastes: the view's own shortcut.
  ASSERT_TRUE(set_clipboard_text(u"вставка", window));
  expect_typed({{"Ctrl+Shift+V",
                 {{key_control, key_shift, key_v}},
                 "\xD0\xB2\xD1\x81\xD1\x82\xD0\xB0\xD0\xB2\xD0\xBA\xD0\xB0"}});
}

// A tool types characters the layout lacks by giving a spare key each character in turn, and
// binds the key anew right after each press.
TEST_F(KeyboardLayoutsX11, TextTypedByAToolThatRemapsAKeyArrivesWhole) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
  const std::string text = "a\xC3\xA9\xC4\xB1\xE4\xB8\xAD \xC4\xB0zmir";
  ASSERT_EQ(std::system(("xdotool type '" + text + "'").c_str()), 0);
  EXPECT_EQ(received(text.size()), text);
}

// A tool on a connection of its own that holds the server while it binds keys and presses them
// (through XTEST), so that all it does is carried out before the program reads any of it: as if the
// program were far behind. Its last request is answered before the test goes on.
struct held_server_tool {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ~held_server_tool() { xcb_disconnect(c); }
  bool connected() const { return xcb_connection_has_error(c) == 0; }
  void hold() { xcb_grab_server(c); }
  void release() {
    xcb_ungrab_server(c);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }
  void chord(std::initializer_list<std::uint8_t> keys) {
    for (std::uint8_t key : keys)
      xcb_test_fake_input(c, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (std::uint8_t key : keys)
      xcb_test_fake_input(c, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }
};

// Each press of a key the tool binds anew right after it is read with the binding it was pressed
// under, not the one the key has by the time the program reads it.
TEST_F(KeyboardLayoutsX11, EachPressOfAReboundKeyIsReadWithTheBindingItWasPressedUnder) {
  held_server_tool tool;
  ASSERT_TRUE(tool.connected());
  // A spare key: one without symbols.
  const xcb_setup_t* setup = xcb_get_setup(tool.c);
  auto* mapping = xcb_get_keyboard_mapping_reply(
      tool.c,
      xcb_get_keyboard_mapping(tool.c, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1),
      nullptr);
  ASSERT_NE(mapping, nullptr);
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
  xcb_keycode_t spare = 0;
  for (int key = setup->max_keycode; key >= setup->min_keycode && spare == 0; --key) {
    const xcb_keysym_t* first = syms + (key - setup->min_keycode) * mapping->keysyms_per_keycode;
    if (std::all_of(first, first + mapping->keysyms_per_keycode, [](xcb_keysym_t s) { return s == 0; }))
      spare = static_cast<xcb_keycode_t>(key);
  }
  std::free(mapping);
  ASSERT_NE(spare, 0);

  const auto bind = [&](xcb_keysym_t sym) {
    const xcb_keysym_t both[2] = {sym, sym};
    xcb_change_keyboard_mapping(tool.c, 1, spare, 2, both);
  };
  tool.hold();
  for (xcb_keysym_t sym : {0xE9u /* e acute */, 0x2B9u /* dotless i */, 0x1004E2Du /* a CJK ideograph */}) {
    bind(sym);
    tool.chord({spare});
  }
  bind(0);
  tool.release();
  press({key_space});
  EXPECT_EQ(received(SIZE_MAX, ' '), "\xC3\xA9\xC4\xB1\xE4\xB8\xAD ");
}

// The layout switched, the keymap changed and a key pressed: the key is read under the layout it
// was pressed under, not the one the keyboard has by the time the program reads the keymap anew.
TEST_F(KeyboardLayoutsX11, AKeyIsReadUnderTheLayoutItWasPressedUnderAfterTheKeymapChanged) {
  ASSERT_TRUE(layout("-layout us,ru -option grp:shifts_toggle"));
  held_server_tool tool;
  ASSERT_TRUE(tool.connected());
  auto* modifiers = xcb_get_modifier_mapping_reply(tool.c, xcb_get_modifier_mapping(tool.c), nullptr);
  ASSERT_NE(modifiers, nullptr);
  tool.hold();
  tool.chord({key_shift, 62});  // to ru
  // The same modifiers set again: the program reads the keymap anew.
  xcb_set_modifier_mapping(tool.c, modifiers->keycodes_per_modifier,
                           xcb_get_modifier_mapping_keycodes(modifiers));
  tool.chord({key_a});
  tool.chord({key_shift, 62});  // back to us
  tool.release();
  std::free(modifiers);
  press({key_space});
  EXPECT_EQ(received(SIZE_MAX, ' '), "\xD1\x84 ");
}

// A field as Find has one, under a layout without Latin letters: its letters are typed, and Ctrl on
// the V key pastes without typing the key's letter after the pasted text.
TEST(KeyboardLayoutsEditX11, AFieldTakesTheLettersAndPastesWithCtrlV) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display";
  // Connected first: a server without clients resets, and forgets the layout.
  ASSERT_TRUE(tess::x11::start());
  ASSERT_TRUE(tess::register_standard_controls());
  x11_client x;
  ASSERT_TRUE(x.connected());
  if (!KeyboardLayoutsX11::layout("ru")) GTEST_SKIP() << "setxkbmap cannot set the layout";
  struct restore_layout {
    ~restore_layout() { KeyboardLayoutsX11::layout("us"); }
  } restore;
  HWND frame = CreateWindowExW(0, u"Static", u"Find", WS_OVERLAPPEDWINDOW, 300, 300, 320, 140, nullptr,
                               nullptr, nullptr, nullptr);
  HWND field = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 10, 10,
                               200, 24, frame, nullptr, nullptr, nullptr);
  ASSERT_NE(field, nullptr);
  ShowWindow(frame, SW_SHOWNORMAL);
  SetForegroundWindow(frame);
  SetFocus(field);
  ASSERT_TRUE(pump_until([&] { return x.input_focus() == tess::x11::x_window_of(frame); }));
  const std::u16string text = u"\u0442\u0435\u043A\u0441\u0442";
  ASSERT_TRUE(set_clipboard_text(text, frame));

  x.chord({key_a});
  x.chord({key_f});
  x.chord({key_control, key_v});
  x.chord({key_space});
  const std::u16string wanted = u"\u0444\u0430" + text + u" ";
  char16_t shown[64] = {};
  EXPECT_TRUE(pump_until([&] {
    GetWindowTextW(field, shown, 64);
    return std::u16string(shown).back() == u' ';
  }));
  EXPECT_EQ(std::u16string(shown), wanted);
  DestroyWindow(frame);
  pump_until([] { return false; }, 100ms);
}

}  // namespace
}  // namespace vuvurizo
