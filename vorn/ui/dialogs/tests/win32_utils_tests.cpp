/*
 * Checks the window-system helpers against real system calls: message texts, combo box texts and
 * hints, and the two scope guards. Each test makes the objects it needs and compares what the
 * system reports before and after.
 */
#include <gtest/gtest.h>

#include "platform/base/hresult.hpp"
#include "platform/controls/combobox.hpp"
#include "platform/window/device_caps.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/windows.hpp"
#include "vorn/ui/dialogs/win32_utils.hpp"

namespace {

using namespace vorn::windows;

TEST(Win32Utils, SystemMessagesLoseTheirLineBreakAndUnknownIdsGiveNothing) {
  const std::u16string text = format_system_message(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), u'\n');
  EXPECT_NE(text.back(), u'\r');
  EXPECT_NE(text.front(), u' ');
  // The plain error code and its HRESULT form must give the same text.
  EXPECT_EQ(format_system_message(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), text);
  EXPECT_EQ(format_system_message(0x0000FFFE), u"");
}

TEST(Win32Utils, ComboTextsAndCueBanner) {
  tess::headless::reset();
  HWND combo = CreateWindowExW(0, u"COMBOBOX", u"", WS_POPUP | CBS_DROPDOWNLIST, 0, 0, 200, 100, nullptr,
                               nullptr, nullptr, nullptr);
  ASSERT_NE(combo, nullptr);
  SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"COM3"));
  EXPECT_EQ(combo_item_text(combo, 0), u"COM3");
  // An index past the end and a negative one both give an empty text, not an error.
  EXPECT_EQ(combo_item_text(combo, 1), u"");
  EXPECT_EQ(combo_item_text(combo, -1), u"");
  set_combo_cue_banner(combo, u"Pick a port");
  std::u16string banner(32, u'\0');
  SendMessageW(combo, CB_GETCUEBANNER, reinterpret_cast<WPARAM>(banner.data()), 32);
  // The buffer keeps its 32 characters, so c_str() cuts the text at the first null before
  // comparing.
  EXPECT_EQ(std::u16string(banner.c_str()), u"Pick a port");
  DestroyWindow(combo);
}

TEST(Win32Utils, GuardsCloseOrRestoreOnlyWhatTheyHold) {
  { handle_guard none(nullptr), invalid(INVALID_HANDLE_VALUE); }  // closes nothing, does not fail
  HDC dc = GetDC(nullptr);
  HBRUSH first = CreateSolidBrush(RGB(4, 5, 6)), brush = CreateSolidBrush(RGB(1, 2, 3));
  // Selecting a known brush first makes `before` differ from the DC's default, so a wrong restore
  // shows up.
  SelectObject(dc, first);
  const HGDIOBJ before = GetCurrentObject(dc, OBJ_BRUSH);
  ASSERT_EQ(before, first);
  {
    // The inner SelectObject selects `brush` and returns `first`, which the guard puts back at the
    // end of the block.
    select_object_restore restore(dc, SelectObject(dc, brush));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), brush);
  }
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), before);
  { select_object_restore nothing(dc, nullptr); }
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), before);
  ReleaseDC(nullptr, dc);
  // Deleted only now, when neither brush is selected into a DC in use.
  DeleteObject(brush);
  DeleteObject(first);
}

}  // namespace
