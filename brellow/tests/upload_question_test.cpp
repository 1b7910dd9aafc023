// The reporter's question on the headless display: its texts, that it stays above other
// windows, and the answer each way of closing it gives.
#include "brellow/question/upload_question.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/base/environment.hpp"
#include "platform/comctl/common_controls.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/input.hpp"
#include "platform/window/timers.hpp"
#include "platform/window/windows.hpp"

namespace {

namespace headless = tess::headless;
using brellow::question::show_upload_question;

const std::u16string product = u"Example Studio";
// on_timer finds the question by this exact title, so a changed title leaves the script waiting.
const std::u16string title = product + u" Crash Reporting";

// Runs `script` on the question once it is on the screen.
std::function<void(HWND)>& pending_script() {
  static std::function<void(HWND)> script;
  return script;
}

// Runs every 10 ms until the question is visible, then stops its own timer and runs the script
// once. A timer procedure is a plain function and can capture nothing, which is why the script
// comes through pending_script().
void on_timer(HWND, UINT, UINT_PTR id, DWORD) {
  HWND dialog = FindWindowExW(nullptr, nullptr, nullptr, title.c_str());
  if (dialog == nullptr || !IsWindowVisible(dialog)) return;
  KillTimer(nullptr, id);
  // The script is taken out before it runs, and the slot is set to null because a moved-from
  // std::function has no specified content.
  auto script = std::move(pending_script());
  pending_script() = nullptr;
  if (script) script(dialog);
}

// The timer is set first because show_upload_question returns only with the answer; the script has
// to act while that call is still running.
std::optional<brellow::question::upload_answer> ask(std::function<void(HWND)> script) {
  pending_script() = std::move(script);
  SetTimer(nullptr, 0, 10, on_timer);
  return show_upload_question(product);
}

// Presses the middle of the button in screen coordinates: edges at 100 and 180 give x = 140. A
// missing button ends only this function, and the calling script goes on.
void click(HWND dialog, const char16_t* text) {
  HWND button = FindWindowExW(dialog, nullptr, u"Button", text);
  ASSERT_NE(button, nullptr);
  RECT r{};
  GetWindowRect(button, &r);
  headless::click(headless::button::left, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

// Holds up to 511 characters and the terminating null; a longer text is cut.
std::u16string text_of(HWND hwnd) {
  char16_t buffer[512] = {};
  GetWindowTextW(hwnd, buffer, 512);
  return buffer;
}

class UploadQuestion : public ::testing::Test {
 protected:
  void SetUp() override { headless::reset(); }
};

TEST_F(UploadQuestion, ShowsTheProductsTextsAndStaysOnTop) {
  std::u16string instruction, content;
  LONG_PTR ex_style = 0;
  const auto answer = ask([&](HWND d) {
    ex_style = GetWindowLongPtrW(d, GWL_EXSTYLE);
    for (HWND c = GetWindow(d, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
      char16_t cls[16] = {};
      GetClassNameW(c, cls, 16);
      // The first static text with content is taken as the instruction, and a later one as the
      // content, so the test depends on the order of the children.
      if (std::u16string(cls) != u"Static") continue;
      (instruction.empty() ? instruction : content) = text_of(c);
    }
    headless::key_press(VK_RETURN);
  });
  ASSERT_TRUE(answer.has_value());
  EXPECT_NE(ex_style & WS_EX_TOPMOST, 0);
  EXPECT_EQ(instruction, u"Example Studio has recently crashed.");
  // The 44 characters are the 43 of the sentence and the carriage return after it.
  EXPECT_EQ(content.substr(0, 44), u"An anonymous crash dump has been collected.\r");
  const std::u16string ending = u"select an action we should take if Example Studio crashes again:";
  // Without this check, a shorter content would make the unsigned subtraction below wrap around.
  ASSERT_GE(content.size(), ending.size());
  EXPECT_EQ(content.substr(content.size() - ending.size()), ending);
}

TEST_F(UploadQuestion, EachWayOfClosingGivesItsAnswer) {
  struct closing {
    const char* name;
    std::function<void(HWND)> script;
    bool send;
    std::uint32_t next_time;
  };
  // The button decides `send` and the radio button decides `next_time`, each on its own: choosing
  // automatic sending and then No gives false and 1. Cases that touch no radio button expect 0.
  const closing cases[] = {
      {"Enter: Yes, always ask", [](HWND) { headless::key_press(VK_RETURN); }, true, 0},
      {"send automatically, then No",
       [](HWND d) {
         click(d, u"Automatically send dumps");
         click(d, u"&No");
       },
       false, 1},
      {"don't ask, then Yes",
       [](HWND d) {
         click(d, u"Don't ask and don't send dumps");
         click(d, u"&Yes");
       },
       true, 2},
      {"Escape counts as No and keeps the radio button",
       [](HWND d) {
         click(d, u"Don't ask and don't send dumps");
         headless::key_press(VK_ESCAPE);
       },
       false, 2},
      {"the close box counts as No", [](HWND d) { PostMessageW(d, WM_CLOSE, 0, 0); }, false, 0},
  };
  for (const auto& c : cases) {
    const auto answer = ask(c.script);
    ASSERT_TRUE(answer.has_value()) << c.name;
    EXPECT_EQ(answer->send, c.send) << c.name;
    EXPECT_EQ(answer->next_time, c.next_time) << c.name;
  }
}

TEST_F(UploadQuestion, KeptDumpNoticeTellsWhereTheDumpIs) {
  // The braces belong to the path, and the notice must show it exactly as written.
  const std::u16string path = u"/home/user/.local/state/tessaline/dumps/{0}.dmp";
  std::u16string texts;
  // Starts as true so that the last check fails if the script never ran.
  bool has_yes = true;
  pending_script() = [&](HWND d) {
    // The bar after each text keeps a match from running across two controls.
    for (HWND c = GetWindow(d, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT))
      texts += text_of(c) + u"|";
    has_yes = FindWindowExW(d, nullptr, u"Button", u"&Yes") != nullptr;
    headless::key_press(VK_RETURN);
  };
  SetTimer(nullptr, 0, 10, on_timer);
  EXPECT_TRUE(brellow::question::show_kept_dump_notice(product, path));
  EXPECT_NE(texts.find(u"Example Studio has recently crashed."), std::u16string::npos);
  EXPECT_NE(texts.find(path), std::u16string::npos);
  EXPECT_FALSE(has_yes);
}

TEST(UploadQuestionDisplay, NoDisplayWithoutAnXServer) {
  // The test runs headless (no DISPLAY, or TESS_DISPLAY=headless): nobody could answer.
  const auto display = tess::get_environment_variable("DISPLAY");
  const auto forced = tess::get_environment_variable("TESS_DISPLAY");
  // DISPLAY=:0 alone skips the test, while DISPLAY=:0 with TESS_DISPLAY=headless runs it.
  // TESS_DISPLAY=x11 skips it even without DISPLAY.
  if ((display && !display->empty() && !(forced && *forced == "headless")) || (forced && *forced == "x11"))
    GTEST_SKIP() << "an X display is set";
  EXPECT_FALSE(brellow::question::display_available());
}

}  // namespace
