#include <gtest/gtest.h>

#include "dialogs_test.rh"
#include "platform/window/dialogs.hpp"
#include "platform/window/headless.hpp"
#include "vorn/core/text/string_catalog.hpp"
#include "vorn/core/text/string_id.hpp"
#include "vorn/core/text/tests/block_builder.hpp"
#include "vorn/ui/dialogs/localize_dialog.hpp"
#include "vorn/ui/dialogs/win32_utils.hpp"

namespace {

using text_test::make_block;

struct Localization : ::testing::Test {
  vorn::string_catalog catalog;
  text_test::bytes english, german;
  void SetUp() override {
    tess::headless::reset();
    auto id = [](std::u16string_view s) { return vorn::string_id_of(s); };
    english = make_block({{id(u"Layout"), 0, u"Layout"},
                          {id(u"Cancel"), 0, u"Cancel"},
                          {id(u"Name"), 0, u"Name"},
                          {id(u"Port"), 0, u"Port"}},
                         true);
    german = make_block({{id(u"Layout"), 0, u"&Anordnung"},
                         {id(u"Cancel"), 0, u"Abbrechen"},
                         {id(u"Name"), 0, u"Bezeichnung"},
                         {id(u"Port"), 0, u"Anschluss:"}},
                        false, "DEU", "de");
    vorn::install_string_table(catalog, english, true);
    vorn::install_string_table(catalog, german, false);
  }
};

TEST_F(Localization, TrailingColonsAreRemovedToFindTheTextAndPutBackOnce) {
  struct row {
    std::u16string source, expected;
  };
  const row rows[] = {
      {u"Name", u"Bezeichnung"}, {u"Name:", u"Bezeichnung:"}, {u"Name::", u"Bezeichnung:"},
      {u"Port:", u"Anschluss:"}, {u"Unknown:", u""},          {u"Cancel", u"Abbrechen"},
  };
  for (const row& r : rows) EXPECT_EQ(vorn::ui::translate_label(catalog, r.source), r.expected);
}

TEST_F(Localization, CaptionStaticsAndButtonsAreTranslatedOthersLeftAlone) {
  HWND d = CreateDialogParamW(
      nullptr, MAKEINTRESOURCEW(IDD_LAYOUT_TEST), nullptr,
      [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
  ASSERT_NE(d, nullptr);
  SetDlgItemTextW(d, IDC_NAME_EDIT, u"Name");
  SetDlgItemTextW(d, IDC_NOTE, u"Name:");
  vorn::ui::localize_dialog(d, catalog);
  EXPECT_EQ(vorn::windows::window_text(d), u"Anordnung");
  EXPECT_EQ(vorn::windows::window_text(GetDlgItem(d, IDCANCEL)), u"Abbrechen");
  EXPECT_EQ(vorn::windows::window_text(GetDlgItem(d, IDC_NOTE)), u"Bezeichnung:");
  EXPECT_EQ(vorn::windows::window_text(GetDlgItem(d, IDC_NAME_EDIT)), u"Name");  // an edit keeps its text
  EXPECT_EQ(vorn::windows::window_text(GetDlgItem(d, IDOK)), u"OK");             // not in the catalog
  DestroyWindow(d);
}

}  // namespace
