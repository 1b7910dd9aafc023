// The settings search index: the texts read from a page window by control class, the counts
// per page, ranking, the query rules, and the build's life cycle.
#include "vintrop/settings_ui/search_index.hpp"

#include <gtest/gtest.h>

#include "platform/comctl/common_controls.hpp"
#include "platform/comctl/tree_view.hpp"
#include "platform/controls/combobox.hpp"
#include "platform/controls/listbox.hpp"
#include "vintrop/settings_ui/tests/fake_pages.hpp"
#include "vintrop/settings_ui/tests/settings_fixture.hpp"

namespace {

using namespace settings_test;
using vorn::settings::harvest_window_texts;
using vorn::settings::search_index;

// Builds small windows and fake pages, lets the index read them, and compares the result with
// exact lists. harvest_window_texts() is tested alone on a hand-made window. The other tests run
// the whole path: start() takes a page source, await() blocks until the build is done, and only
// then are query() and count_of() asked. Ranking adds up how often the stems of the query occur on
// each page.
class SearchIndex : public SettingsFixture {
 protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    // The first call constructs the shared environment, so it has to come after the base class has
    // reset the headless display.
    environment();
  }
  static HWND child(HWND parent, const char16_t* cls, const char16_t* text, DWORD style = 0) {
    return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 80, 80, parent, nullptr,
                           nullptr, nullptr);
  }
  static HTREEITEM tree_add(HWND tree, HTREEITEM parent, const char16_t* text) {
    TVINSERTSTRUCTW in;
    in.hParent = parent;
    in.hInsertAfter = TVI_LAST;
    in.itemex.mask = TVIF_TEXT;
    // The structure wants a writable pointer, but an insert only reads the text.
    in.itemex.pszText = const_cast<LPWSTR>(text);
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&in)));
  }
};

TEST_F(SearchIndex, ReadsEachControlClassAndCountsNestedTextsOncePerEnclosingWindow) {
  HWND page =
      CreateWindowExW(0, u"Static", u"Page", WS_POPUP, 0, 0, 300, 300, nullptr, nullptr, nullptr, nullptr);
  child(page, u"Static", u"Label");
  child(page, u"Button", u"Press");
  child(page, u"Static", u"");
  HWND list = child(page, u"ListBox", nullptr);
  // The empty item must vanish from the harvest while the repeated one stays twice, since repeats
  // add to a page's count.
  for (const char16_t* item : {u"baud", u"", u"baud"})
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  HWND combo = child(page, u"ComboBox", nullptr, CBS_DROPDOWN);
  for (const char16_t* item : {u"odd", u"even"})
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  // The edit text differs from both list items, so the harvest must read it as well as the list.
  SetWindowTextW(combo, u"parity");
  HWND tree = child(page, WC_TREEVIEWW, nullptr);
  HTREEITEM a = tree_add(tree, TVI_ROOT, u"a");
  tree_add(tree, a, u"a1");
  tree_add(tree, TVI_ROOT, u"b");
  HWND group = child(page, u"Edit", u"outer");
  child(group, u"Static", u"inner");

  const std::vector<std::u16string> texts = harvest_window_texts(page);
  // The combo box's own edit is an "other" window: its text is read once more.
  std::vector<std::u16string> expected = {u"Page", u"Label",  u"Press", u"baud",
                                          u"baud", u"parity", u"odd",   u"even"};
  // The min() keeps a harvest that is too short from being read past its end; the comparison then
  // fails in the normal way.
  EXPECT_EQ(std::vector<std::u16string>(
                texts.begin(), texts.begin() + std::ptrdiff_t(std::min(texts.size(), expected.size()))),
            expected);
  // The inner label lies within both the page and the edit, so it is read once for each. The edit
  // lies only within the page and is read once.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), u"inner"), 2);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), u"outer"), 1);
  // Tree items come out depth first, so a1 stands between its parent a and the next root b.
  const auto at = std::find(texts.begin(), texts.end(), u"a");
  ASSERT_NE(at, texts.end());
  EXPECT_EQ(std::vector<std::u16string>(at, at + 3), (std::vector<std::u16string>{u"a", u"a1", u"b"}));
  DestroyWindow(page);
}

TEST_F(SearchIndex, RanksPagesBySummedStemCounts) {
  page_factory factory;
  factory.specs = {
      {u"Colors", "g.Visual", 100, u"Themes", {u"Menu colors", u"Colors of the editor", u"Export theme"}},
      {u"Settings Page", "g.Misc", 500, u"Settings", {u"Export settings to a file", u"Import settings"}},
      {u"Keyboard", "g.UI", 200, u"Keyboard", {u"Shortcut keys", u"Color of the shortcut"}},
  };
  search_index index;
  index.start("en", factory.source());
  index.await();
  // The page numbers passed to count_of() below are positions in this list, so a wrong order must
  // stop the test here.
  ASSERT_EQ(index.titles(), (std::vector<std::u16string>{u"Themes", u"Settings", u"Keyboard"}));
  struct query_case {
    const char16_t* text;
    std::vector<std::u16string> titles;
  };
  const query_case cases[] = {
      {u"colors", {u"Themes", u"Keyboard"}},
      {u"COLOR", {u"Themes", u"Keyboard"}},
      {u"export", {u"Themes", u"Settings"}},  // equal scores keep the page order
      {u"export export", {u"Themes", u"Settings"}},
      {u"export settings", {u"Settings", u"Themes"}},
      {u"themes", {u"Themes"}},  // the title counts as the page's text
      {u"shortcuts key", {u"Keyboard"}},
      {u"key", {u"Keyboard"}},
      {u"of", {}},  // an indexed word, but too short a query
      {u"co", {}},
      {u"...", {}},
      {u"nothing here", {}},
  };
  // For "export settings", Themes scores 1 for export and 0 for set, while Settings scores 1 + 4 =
  // 5 and moves to the front. For "export" alone both score 1, and Themes stays first.
  for (const auto& c : cases) EXPECT_EQ(index.query(c.text), c.titles) << tess::utf16_to_utf8(c.text);
  // count_of() takes a stem and not a word, hence "set" for "Settings".
  EXPECT_EQ(index.count_of("set", 1), 4);  // title, two texts
  EXPECT_EQ(index.count_of("export", 0), 1);
  EXPECT_EQ(index.count_of("of", 0), 1);
}

TEST_F(SearchIndex, AwaitWithoutABuildReturnsAtOnceAndAFailingPageIsSkipped) {
  search_index index;
  index.await();
  EXPECT_TRUE(index.query(u"anything").empty());
  page_factory factory;
  factory.specs = {{u"A", "g", 1, u"Alpha", {u"serial"}}, {u"B", "g", 1, u"Beta", {u"serial"}}};
  // The lambda borrows the local factory, so await() must return before the test ends.
  index.start("en", [&](const vorn::settings::page_callback& deliver) {
    factory.source()(deliver);
    // The made list has its first entry only after the source has delivered, so the failure is
    // switched on afterwards.
    factory.made[0]->create_fails = true;
  });
  index.await();
  // The text of the failed page is lost, but its title can still be found, and the page after it
  // is indexed as usual.
  EXPECT_EQ(index.query(u"serial"), (std::vector<std::u16string>{u"Beta"}));
  EXPECT_EQ(index.query(u"alpha"), (std::vector<std::u16string>{u"Alpha"}));
}

TEST_F(SearchIndex, IndexesTheGeneralPageOfTheProgram) {
  search_index index;
  // Without a page source, start() indexes the program's own pages.
  index.start("en");
  index.await();
  EXPECT_EQ(index.query(u"Restore window position"), (std::vector<std::u16string>{u"General"}));
  EXPECT_EQ(index.query(u"light theme"), (std::vector<std::u16string>{u"General"}));
}

}  // namespace
