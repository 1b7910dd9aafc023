/*
 * Runs fill_language_combo on a real drop-down list control in the headless window system, which
 * the fixture resets before and after a test. The test refills one combo box several times, so it
 * also shows that a call replaces what an earlier fill left behind.
 */
#include "vintrop/sites/settings/language_combo.hpp"

#include <gtest/gtest.h>

#include "platform/controls/combobox.hpp"
#include "platform/controls/controls.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/windows.hpp"

namespace {

struct language_combo : ::testing::Test {
  void SetUp() override {
    tess::headless::reset();
    ASSERT_TRUE(tess::register_standard_controls());
    combo = CreateWindowExW(0, u"COMBOBOX", u"", WS_POPUP | CBS_DROPDOWNLIST, 0, 0, 40, 200, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_TRUE(combo);
  }
  void TearDown() override {
    DestroyWindow(combo);
    tess::headless::reset();
  }
  HWND combo = nullptr;
};

std::vector<vorn::language_entry> languages() {
  std::vector<vorn::language_entry> list(3);
  list[0].display_name = u"English";
  list[0].language_code = u"en";
  list[1].display_name = u"Deutsch (Deutschland, sehr lang)";
  list[1].language_code = u"de";
  list[2].display_name = u"Français";
  list[2].language_code = u"fr";
  return list;
}

TEST_F(language_combo, ListsTheLanguagesSelectsTheCurrentOneAndWidensTheDropDown) {
  const auto list = languages();
  // A code missing from the list, or an empty one, must end with no selection, although item 0 is
  // selected before the call.
  const struct {
    const char16_t* current;
    LRESULT selected;
  } cases[] = {{u"de", 1}, {u"fr", 2}, {u"it", CB_ERR}, {u"", CB_ERR}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(c.current)));
    // The stray item makes the count of 3 below prove that the old content is removed first.
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"left over"));
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    vorn::settings::fill_language_combo(combo, list, c.current);
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), c.selected);
  }
  // The long German name sets this width. After the refill with "EN" it must shrink, yet not below
  // the 40 the box was created with.
  const LRESULT wide = SendMessageW(combo, CB_GETDROPPEDWIDTH, 0, 0);
  std::vector<vorn::language_entry> short_names(1);
  short_names[0].display_name = u"EN";
  vorn::settings::fill_language_combo(combo, short_names, u"en");
  const LRESULT narrow = SendMessageW(combo, CB_GETDROPPEDWIDTH, 0, 0);
  EXPECT_GE(narrow, 40);
  EXPECT_GT(wide, narrow + 50);
}

}  // namespace
