// The RichEdit20W class: a read-only rich view child that takes the control's scroll bars.
#include "vorn/ui/text/rich_edit_control.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/window/dialogs.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/input.hpp"
#include "platform/window/scrollbar.hpp"
#include "vorn/core/text/tests/temp_folder.hpp"
#include "vorn/ui/text/richview.hpp"

namespace {

namespace headless = tess::headless;

// The user hive goes to a folder of the test's own.
const text_test::config_home_folder config_home;

// Gives each test a new parent and control. The edit handle is the outer control; the text is
// shown by a richview in an inner child window, which rich_edit_view returns.
struct RichEdit : ::testing::Test {
  HWND parent = nullptr;
  HWND edit = nullptr;

  void SetUp() override {
    headless::reset();
    // The class has to be registered before CreateWindowExW can find it by name.
    vorn::ui::register_rich_edit_class();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"tess.test.richedit.parent";
    RegisterClassExW(&wc);
    parent = CreateWindowExW(0, wc.lpszClassName, u"", WS_POPUP | WS_VISIBLE, 40, 40, 420, 240, nullptr,
                             nullptr, nullptr, nullptr);
    edit = CreateWindowExW(
        0, u"RichEdit20W", u"",
        WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_READONLY, 10, 10, 400,
        200, parent, HMENU(1014), nullptr, nullptr);
  }
  void TearDown() override {
    // Destroying the parent also destroys the control and the view inside it.
    if (parent) DestroyWindow(parent);
    headless::reset();
  }
  // The bytes go in as they are, and the tests expect them to be read as UTF-8 or RTF whatever
  // code page the SETTEXTEX names. Queued work is run before returning, so the view can be
  // examined at once.
  void set_bytes(const std::string& bytes) {
    SETTEXTEX how{ST_DEFAULT, 1200};
    SendMessageW(edit, EM_SETTEXTEX, WPARAM(&how), LPARAM(bytes.c_str()));
    headless::run_until_idle();
  }
  // WM_GETTEXTLENGTH leaves out the terminating null, hence the extra unit; WM_GETTEXT returns the
  // count without it, and the second resize cuts it off again.
  std::u16string shown() {
    std::u16string text(std::size_t(SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0)) + 1, u'\0');
    text.resize(std::size_t(SendMessageW(edit, WM_GETTEXT, text.size(), LPARAM(text.data()))));
    return text;
  }
  // The richview pointer sits in the user data of the inner window, so use it only while that
  // window exists.
  vorn::ui::richview* view() {
    return reinterpret_cast<vorn::ui::richview*>(
        GetWindowLongPtrW(vorn::ui::rich_edit_view(edit), GWLP_USERDATA));
  }
};

TEST_F(RichEdit, ShowsRtfFormattedAndOtherTextAsUtf8) {
  ASSERT_NE(edit, nullptr);
  set_bytes("{\\rtf1{\\colortbl;\\red0\\green0\\blue0;}\\b Terms\\b0\\par Read [[[b this]]].}");
  EXPECT_EQ(shown(), u"Terms\nRead [[[b this]]].");
  // Bold from the document; the brackets of the text stay literal.
  EXPECT_EQ(view()->layout().text, u"Terms\nRead [[[b this]]].");
  DWRITE_FONT_WEIGHT weight{};
  view()->layout().layout->GetFontWeight(0, &weight);
  EXPECT_EQ(weight, DWRITE_FONT_WEIGHT_BOLD);
  // Index 8 is the a of "Read": "Terms" and the line break take 0 to 5, and bold ended before the
  // break.
  view()->layout().layout->GetFontWeight(8, &weight);
  EXPECT_EQ(weight, DWRITE_FONT_WEIGHT_NORMAL);

  // C3 A9 is one character in UTF-8; taken byte by byte the text would have five characters, not
  // four.
  set_bytes("caf\xC3\xA9");
  EXPECT_EQ(shown(), u"caf\u00E9");
  set_bytes("");
  EXPECT_EQ(shown(), u"");
}

TEST_F(RichEdit, IsReadOnlyAndScrollsALongDocument) {
  std::string rtf = "{\\rtf1 ";
  for (int i = 0; i < 80; ++i) rtf += "line " + std::to_string(i) + "\\par ";
  rtf += "}";
  set_bytes(rtf);
  HWND inner = vorn::ui::rich_edit_view(edit);
  ASSERT_NE(inner, nullptr);
  // The view has the scroll bar, the control keeps only its border.
  EXPECT_EQ(GetWindowLongPtrW(edit, GWL_STYLE) & WS_VSCROLL, 0);
  EXPECT_NE(GetWindowLongPtrW(inner, GWL_STYLE) & WS_VSCROLL, 0);
  EXPECT_GT(view()->content_height(), view()->view_height());
  SetFocus(edit);
  // The control hands the focus on to its view, so the keys pressed below arrive there.
  EXPECT_EQ(GetFocus(), inner);
  const std::u16string before = shown();
  headless::type_text(u"x");
  headless::key_press(VK_DELETE);
  headless::run_until_idle();
  EXPECT_EQ(shown(), before);
  headless::key_press(VK_END);
  headless::run_until_idle();
  EXPECT_GT(view()->scroll_y(), 0.0f);
  SCROLLINFO si{};
  si.fMask = SIF_POS;
  GetScrollInfo(inner, SB_VERT, &si);
  // scroll_y is a float and the scroll bar holds whole positions, so the fraction is cut off
  // before comparing.
  EXPECT_EQ(si.nPos, int(view()->scroll_y()));
  // Setting the selection to the start scrolls back to the top before SendMessageW returns; no
  // message loop runs in between.
  SendMessageW(edit, EM_SETSEL, 0, 0);
  EXPECT_EQ(view()->scroll_y(), 0.0f);
}

}  // namespace
