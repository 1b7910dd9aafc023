#include "vuvurizo/sessions/view_commands.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/global_memory.hpp"
#include "platform/window/atoms.hpp"
#include "platform/window/clipboard.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/input.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"
#include "vorn/core/base/window_messages.hpp"
#include "vuvurizo/terminal/terminal_view.hpp"

namespace vuvurizo {
namespace {

namespace hl = tess::headless;
namespace keys = valdrin::view_state_keys;
using valdrin::find_parameters;

std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

text_range at(size_t line, int from, int to) { return {{line, from}, {line, to}}; }

// Headless terminal views with their Edit commands over a recording shell.
struct ViewCommands : ::testing::Test {
  std::map<std::uint32_t, std::uintptr_t> states;
  find_parameters parameters;
  std::vector<bool> reports;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> asked;
  std::uint64_t answer = 0;
  std::string sent;
  std::optional<std::u16string> export_path;  // the file the user chooses; none cancels
  std::vector<std::u16string> errors;
  std::vector<POINT> menus;  // where the context menu opened
  std::shared_ptr<view_commands> commands;
  std::vector<HWND> windows;
  HWND hwnd = nullptr;
  terminal_view* view = nullptr;

  void SetUp() override {
    edit_commands_environment shell;
    shell.set_states = [this](std::span<const std::pair<std::uint32_t, std::uintptr_t>> values) {
      for (const auto& [key, value] : values) states[key] = value;
    };
    shell.find_parameters = [this] { return &parameters; };
    shell.report_found = [this](bool found) { reports.push_back(found); };
    shell.ask_line = [this](std::uint64_t lower, std::uint64_t upper) {
      asked.emplace_back(lower, upper);
      return answer;
    };
    shell.choose_export_file = [this] { return export_path; };
    shell.show_error = [this](std::u16string_view message) { errors.emplace_back(message); };
    shell.show_context_menu = [this](POINT at) { menus.push_back(at); };
    commands = std::make_shared<view_commands>(std::move(shell));
    hwnd = open_view();
    view = terminal_view::from_window(hwnd);
  }
  void TearDown() override {
    for (HWND w : windows) DestroyWindow(w);
    hl::run_until_idle();
    hl::reset();
  }
  HWND open_view() {
    HWND window = terminal_view::create(nullptr, [this](std::string_view bytes) {
      sent.append(bytes);
      return true;
    });
    windows.push_back(window);
    commands->attach(*terminal_view::from_window(window));
    ShowWindow(window, SW_SHOW);
    SetFocus(window);
    hl::run_until_idle();
    return window;
  }
  void receive(terminal_view* target, std::string_view text) {
    target->inbox()->receive(bytes_of(text));
    hl::run_until_idle();
  }
  // The shell sends a command to the view as it routes it along the focus.
  LRESULT route(const char16_t* name, HWND target = nullptr) {
    return SendMessageW(target ? target : hwnd, vorn::QVX_WM_PROCESSCOMMAND, MAKEWPARAM(AddAtomW(name), 0),
                        0);
  }
  // An accepted Find, as the Find dialog's sequence sends it.
  void find(std::u16string pattern, std::uint32_t flags = 0, std::uint32_t scope = 0) {
    parameters = {flags | find_parameters::new_search, scope, std::move(pattern)};
    EXPECT_EQ(route(u"EditFindNext"), 1);
    parameters.flags &= ~find_parameters::new_search;
  }
  bool in_sight(size_t line) const {
    return line >= view->top_line() && line < view->top_line() + static_cast<size_t>(view->screen().rows());
  }
  std::map<std::uint32_t, std::uintptr_t> expected(bool copy, bool paste, bool go_and_find) const {
    return {
        {keys::copy, copy}, {keys::paste, paste}, {keys::goto_line, go_and_find}, {keys::find, go_and_find}};
  }
};

TEST_F(ViewCommands, SlotsAreSetWhileAViewHasTheFocusAndFollowItsSelection) {
  EXPECT_EQ(states, expected(false, true, true));
  receive(view, "some text");
  view->select({0, 0}, {0, 4});
  EXPECT_EQ(states, expected(true, true, true));

  // Another view takes the focus: the slots are that view's.
  HWND second = open_view();
  EXPECT_EQ(states, expected(false, true, true));
  // What happens to the first view while it has no focus leaves them alone.
  view->inbox()->show_closed(u"closed");
  hl::run_until_idle();
  view->select({0, 0}, {0, 2});
  EXPECT_EQ(states, expected(false, true, true));

  // Back on the first view: a closed port takes no paste.
  SetFocus(hwnd);
  hl::run_until_idle();
  EXPECT_EQ(states, expected(true, false, true));
  SetFocus(second);
  SetFocus(nullptr);
  hl::run_until_idle();
  EXPECT_EQ(states, expected(false, false, false));
}

// A right click opens the context menu where it was made and gives the view the focus, which the
// menu's commands follow; Shift+F10 and the Menu key open it below the selection's start, or else
// below the cursor. None of them sends anything to the device.
TEST_F(ViewCommands, ARightClickShiftF10AndTheMenuKeyOpenTheContextMenu) {
  receive(view, "one two\r\nthree");
  SetFocus(nullptr);
  const SIZE cell = view->cell_size();
  const auto screen_point = [&](LONG x, LONG y) {
    POINT pt{x, y};
    ClientToScreen(hwnd, &pt);
    return std::pair{pt.x, pt.y};
  };
  const auto opened = [&] {
    std::vector<std::pair<LONG, LONG>> points;
    for (POINT at : menus) points.emplace_back(at.x, at.y);
    menus.clear();
    return points;
  };
  const auto click = screen_point(3 * cell.cx + 2, cell.cy / 2);
  hl::click(hl::button::right, {click.first, click.second});
  hl::run_until_idle();
  EXPECT_EQ(opened(), (std::vector{click}));
  EXPECT_EQ(GetFocus(), hwnd);

  const std::pair<int, std::vector<int>> keys[] = {{VK_F10, {VK_SHIFT}}, {VK_APPS, {}}};
  view->select({0, 7}, {0, 4});
  for (const auto& [key, modifiers] : keys) {
    hl::key_press(key, modifiers);
    hl::run_until_idle();
    EXPECT_EQ(opened(), (std::vector{screen_point(4 * cell.cx, cell.cy)})) << key;
  }
  view->select_none();
  for (const auto& [key, modifiers] : keys) {
    hl::key_press(key, modifiers);
    hl::run_until_idle();
    EXPECT_EQ(opened(), (std::vector{screen_point(5 * cell.cx, 2 * cell.cy)})) << key;
  }
  EXPECT_EQ(sent, "");
}

TEST_F(ViewCommands, FindNextSelectsEachHitInSightByTheFlagsAndReportsAMiss) {
  std::string text;
  for (int i = 0; i < 60; ++i)
    text += "line " + std::to_string(i) +
            (i == 5 || i == 40 ? " needle"
             : i == 20         ? " needles"
                               : "") +
            "\r\n";
  receive(view, text);
  ASSERT_GT(view->screen().scrollback_size(), 5u);
  ASSERT_FALSE(in_sight(5));

  // From the cursor below the last line the search goes round to the first hit.
  find(u"needle", find_parameters::whole_word);
  EXPECT_EQ(view->selection(), at(5, 7, 13));
  EXPECT_TRUE(in_sight(5));
  EXPECT_EQ(route(u"EditFindNext"), 1);
  EXPECT_EQ(view->selection(), at(40, 8, 14));
  EXPECT_TRUE(in_sight(40));
  // Shift+F3 goes back and sends nothing to the device.
  hl::key_press(VK_F3, {VK_SHIFT});
  hl::run_until_idle();
  EXPECT_EQ(view->selection(), at(5, 7, 13));
  EXPECT_EQ(sent, "");
  EXPECT_EQ(reports, std::vector<bool>(3, true));

  // Without whole words "needles" is a hit too.
  find(u"needle");
  EXPECT_EQ(view->selection(), at(20, 8, 14));
  // A miss is reported and leaves the selection.
  find(u"NEEDLE", find_parameters::match_case);
  EXPECT_EQ(reports.back(), false);
  EXPECT_EQ(view->selection(), at(20, 8, 14));
}

TEST_F(ViewCommands, FindWithinTheSelectionStopsAtItsEnd) {
  receive(view, "needle a\r\nneedle b\r\nneedle c\r\nneedle d");
  view->select({1, 0}, {2, 8});
  find(u"needle", 0, 1);
  EXPECT_EQ(view->selection(), at(1, 0, 6));
  route(u"EditFindNext");
  EXPECT_EQ(view->selection(), at(2, 0, 6));
  route(u"EditFindNext");
  EXPECT_EQ(reports, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(view->selection(), at(2, 0, 6));
}

TEST_F(ViewCommands, GoToLineAsksForOneOfAllLinesAndShowsItAtTheTopWithTheCaret) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "line " + std::to_string(i) + "\r\n";
  receive(view, text);
  view->select({58, 0}, {58, 4});
  const size_t bottom = view->top_line();

  answer = 10;
  EXPECT_EQ(route(u"EditGotoLine"), 1);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], (std::pair<std::uint64_t, std::uint64_t>{1, view->screen().line_count()}));
  EXPECT_EQ(view->top_line(), 9u);
  EXPECT_EQ(view->selection(), std::nullopt);
  // The next search starts there.
  find(u"line");
  EXPECT_EQ(view->selection(), at(9, 0, 4));

  // Cancelled: the view stays where it is.
  answer = 0;
  route(u"EditGotoLine");
  EXPECT_EQ(view->top_line(), 9u);
  // The last line cannot be shown at the top: the view stops at the bottom.
  answer = view->screen().line_count();
  route(u"EditGotoLine");
  EXPECT_EQ(view->top_line(), bottom);
}

TEST_F(ViewCommands, CopyAndPasteActOnTheViewAndOtherCommandsPassOn) {
  receive(view, "alpha beta");
  view->select({0, 6}, {0, 10});
  EXPECT_EQ(route(u"EditCopy"), 1);
  ASSERT_TRUE(OpenClipboard(nullptr));
  auto* copied = static_cast<const char16_t*>(GlobalLock(GetClipboardData(CF_UNICODETEXT)));
  ASSERT_TRUE(copied);
  EXPECT_EQ(std::u16string(copied), u"beta");
  GlobalUnlock(GetClipboardData(CF_UNICODETEXT));
  CloseClipboard();
  EXPECT_EQ(route(u"EditPaste"), 1);
  EXPECT_EQ(sent, "beta");
  // The Find dialog is the extension's: the view lets it pass.
  EXPECT_EQ(route(u"EditFind"), 0);
  EXPECT_EQ(route(u"EditCut"), 0);
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(ViewCommands, SelectAllAndSelectNoneSetTheSelectionAndTheCopySlot) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + "\r\n";
  receive(view, text + "last");
  ASSERT_GT(view->screen().scrollback_size(), 0u);
  EXPECT_EQ(route(u"EditSelectAll"), 1);
  EXPECT_EQ(view->selection(),
            (text_range{{0, 0}, {view->screen().line_count() - 1, view->screen().columns()}}));
  EXPECT_EQ(view->selected_text().substr(0, 14), "line 0\nline 1\n");
  EXPECT_EQ(states, expected(true, true, true));
  EXPECT_EQ(route(u"EditSelectNone"), 1);
  EXPECT_EQ(view->selection(), std::nullopt);
  EXPECT_EQ(states, expected(false, true, true));
  EXPECT_EQ(sent, "");
}

TEST_F(ViewCommands, ClearEmptiesTheViewAndItsScrollbackAndTheDeviceWritesOnWhereItWas) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + "\r\n";
  receive(view, text + "\x1b[1;31mprompt$ ");
  view->select({0, 0}, {2, 3});
  const terminal_position cursor = view->screen().cursor();
  EXPECT_EQ(route(u"EditClearView"), 1);
  const terminal_screen& screen = view->screen();
  EXPECT_EQ(screen.scrollback_size(), 0u);
  EXPECT_EQ(view->all_text(), "");
  EXPECT_EQ(view->selection(), std::nullopt);
  EXPECT_EQ(view->top_line(), 0u);
  EXPECT_EQ(states, expected(false, true, true));
  // The device's cursor and pen stay: its next text comes where it would have come.
  EXPECT_EQ(screen.cursor().column, cursor.column);
  receive(view, "ls");
  EXPECT_EQ(screen.line_text(screen.cursor().line), std::string(8, ' ') + "ls");
  EXPECT_EQ(screen.line(screen.cursor().line)[8].fg, terminal_cell::palette_color(1));
  EXPECT_TRUE(view->self_check());
}

TEST_F(ViewCommands, ExportWritesTheSelectionOrElseTheWholeTextToTheChosenFile) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("tess_export_" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path file = folder / "session.txt";
  receive(view, "alpha beta\r\ngamma\r\n\x1b[7mdelta\x1b[0m\r\nre\u0301sume\u0301");
  export_path = file.u16string();

  struct step {
    const char* what;
    std::optional<text_range> selection;
    std::string written;
  } steps[] = {
      {"the selection", text_range{{0, 6}, {1, 3}}, "beta\ngam\n"},
      {"a selection of letters with marks", text_range{{3, 1}, {3, 2}}, "e\u0301\n"},
      // Blank rows below the text add nothing.
      {"the whole text without a selection", std::nullopt, "alpha beta\ngamma\ndelta\nre\u0301sume\u0301\n"},
  };
  for (const step& s : steps) {
    if (s.selection)
      view->select(s.selection->from, s.selection->to);
    else
      route(u"EditSelectNone");
    EXPECT_EQ(route(u"EditExport"), 1) << s.what;
    EXPECT_EQ(file_text(file), s.written) << s.what;
  }
  // Cancelled: nothing is written.
  export_path.reset();
  fs::remove(file);
  route(u"EditExport");
  EXPECT_FALSE(fs::exists(file));
  // A folder that is not there: the user is told, with the file's name.
  export_path = (folder / "missing" / "x.txt").u16string();
  route(u"EditExport");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(*export_path), std::u16string::npos);
  EXPECT_EQ(sent, "");
  fs::remove_all(folder);
}

}  // namespace
}  // namespace vuvurizo
