/*
 * Checks the root settings record as a whole: its exact JSON text, its registry layout, how a load
 * merges into a record that already has content, and who owns the components after a copy or a
 * move. Items form a tree addressed by slash-separated paths, with components as leaves and
 * folders between them. Many tests compare records through save_settings_to_json, which serves as
 * an equality check because its text does not depend on the order of insertion.
 */
#include "vorn/core/settings/root_component.hpp"

#include <cstdlib>
#include <ctime>

#include "platform/base/environment.hpp"
#include "platform/registry/tests/registry_fixture.hpp"
#include "vorn/core/settings/general_props.hpp"
#include "vorn/core/settings/lru_component.hpp"
#include "vorn/core/settings/tests/settings_fixture.hpp"

using namespace settings_test;
using namespace vorn::settings;

namespace {

class root_test : public registry_test {
 protected:
  void SetUp() override {
    registry_test::SetUp();
    // The expected texts hold dates with a +0000 offset, so the zone is fixed, and tzset makes the
    // C library take up the changed variable.
    tess::set_environment_variable("TZ", "UTC0");
    tzset();
    create_lru_component();  // registers the type
  }
};

// The icon bytes tell components apart in the saved text, where they appear as base64: {1} is
// "AQ==", {2} is "Ag==" and {9} is "CQ==".
com_ptr<IComponent> lru_with(std::vector<std::uint8_t> icons) {
  auto c = create_lru_component();
  record_of<lru_component>(*c).icons = std::move(icons);
  return c;
}

std::string round_trip_json(const std::string& text, std::uint32_t flags = 0) {
  root_component r;
  load_settings_from_json(text, r, flags);
  return save_settings_to_json(r);
}

}  // namespace

TEST_F(root_test, golden_json_of_the_root_record) {
  root_component r;
  // Members at their defaults are left out, so a fresh record saves nothing but lastCfuCheck.
  EXPECT_EQ(save_settings_to_json(r), R"({"lastCfuCheck":"1970-01-01T00:00:00+0000"})");
  r.version = 1;
  r.locationType = 2;
  r.externalFile = u"/x.qvxset";
  r.language.currentLanguage = u"de";
  // Only top differs from zero, so the rectangle is saved as {"top":5}. In the promo below, the
  // empty second text is dropped in the same way, and expiresOn 2 is a count of days: 1970-01-01
  // plus two is 1970-01-03.
  r.main_window.settings_window = RECT{0, 5, 0, 0};
  r.promo = promo_record{u"t", u"", 2};
  r.set_item("Settings group.User Interface/LRU", lru_with({1}));
  // An empty path is a valid item name. JSON shows it as a placeholder, and it sorts before the
  // folder although it was set later.
  r.set_item("", lru_with({2}));
  EXPECT_EQ(
      save_settings_to_json(r),
      R"({"locationType":2,"externalFile":"/x.qvxset","language":{"currentLanguage":"de"},)"
      R"("promo":{"title":"t","expiresOn":"1970-01-03T00:00:00+0000"},"main_window":{"settings_window":{"top":5}},)"
      R"("version":1,"lastCfuCheck":"1970-01-01T00:00:00+0000","items":{)"
      R"("$${empty-value}$$:1@{AB336EFF-9CCB-4F4F-8A7F-819663DBADAF}":{"icons":"Ag=="},)"
      R"("Settings group.User Interface":{"LRU:1@{AB336EFF-9CCB-4F4F-8A7F-819663DBADAF}":{"icons":"AQ=="}}}})");
  // The text reads back to the same text.
  const std::string text = save_settings_to_json(r);
  EXPECT_EQ(round_trip_json(text), text);
}

TEST_F(root_test, item_tree_is_written_in_name_order_and_escaped_names_match) {
  root_component forward, backward;
  // The same four items are set forwards and then backwards, so equal texts show that the order
  // comes from the names. Within folder "b", "A" comes before "LRU" although it was set later.
  const char* paths[] = {"b/LRU", "a", "c/x/LRU", "b/A"};
  for (const char* p : paths) forward.set_item(p, lru_with({1}));
  for (auto it = std::rbegin(paths); it != std::rend(paths); ++it) backward.set_item(*it, lru_with({1}));
  const std::string text = save_settings_to_json(forward);
  EXPECT_EQ(save_settings_to_json(backward), text);
  EXPECT_LT(text.find("\"a:1@"), text.find("\"b\""));
  EXPECT_LT(text.find("\"A:1@"), text.find("\"LRU:1@"));

  // A member name written with escapes is the member it spells.
  root_component r;
  load_settings_from_json(
      R"({"ext\u0065rnalFile":"/e.qvxset","items":{"\u0061:1@{AB336EFF-9CCB-4F4F-8A7F-819663DBADAF}":{}}})",
      r, 0);
  EXPECT_EQ(r.externalFile, u"/e.qvxset");
  EXPECT_TRUE(r.find_item("a"));
}

TEST_F(root_test, registry_round_trip_matches_the_json_form) {
  root_component r;
  r.version = 1;
  r.themingMode = 2;
  r.lastCfuCheck = 10'000'000LL * 86400 * 365;
  r.main_window.position = window_placement_record{0, 0, 3, {}, {}, RECT{1, 2, 3, 4}};
  // The slash separates folder and item, while the backslash and "@" belong to the names. They are
  // stored as ^^^ and ^^40, since a raw backslash would split the key and a raw "@" would look
  // like the start of the version suffix "@1".
  r.set_item("a\\b/c@d", lru_with({7, 8}));
  r.set_item("folder/inner", lru_with({}));
  save_root_settings(registry_at(u"Software\\T\\root", 2), r);
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\T\\root\\items\\folder\\inner@1", 0, KEY_READ, &k),
            0);
  RegCloseKey(k);
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\T\\root\\items\\a^^^b\\c^^40d@1", 0, KEY_READ, &k),
            0);
  DWORD type = 0;
  EXPECT_EQ(RegQueryValueExW(k, u"@id", nullptr, &type, nullptr, nullptr), 0);
  RegCloseKey(k);
  root_component back;
  load_root_settings(registry_at(u"Software\\T\\root", 0), back, 0);
  EXPECT_EQ(save_settings_to_json(back), save_settings_to_json(r));
  EXPECT_EQ(back.main_window.position->rcNormalPosition, (RECT{1, 2, 3, 4}));
}

TEST_F(root_test, unknown_members_fail_json_but_not_the_registry) {
  root_component r;
  // Counted from 1, column 22 of this one-line text is the value 2 that follows the unknown name.
  EXPECT_EQ(load_error([&] { load_settings_from_json(R"({"version":1,"bogus":2})", r, 0); }),
            (std::pair<std::string, std::string>{"bad json format", "1,22"}));
  HKEY k = nullptr;
  RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\T\\odd", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                  nullptr);
  DWORD v = 1;
  // "bogus" sorts before "version", so a version of 1 after the load shows that the reader went
  // past the unknown value and did not stop there.
  RegSetValueExW(k, u"bogus", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
  RegSetValueExW(k, u"version", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
  RegCloseKey(k);
  root_component from_reg;
  load_root_settings(registry_at(u"Software\\T\\odd", 0), from_reg, 0);
  EXPECT_EQ(from_reg.version, 1u);
  EXPECT_EQ(load_error([&] { load_settings_from_json(R"({"externalFile":5})", r, 0); }).first,
            "String expected");
  EXPECT_EQ(load_error([&] { load_settings_from_json(R"({"lastCfuCheck":5})", r, 0); }).first,
            "Date expected");
  EXPECT_EQ(load_error([&] { load_settings_from_json("[]", r, 0); }).first, "Object expected");
}

TEST_F(root_test, items_merge_or_replace_and_unknown_types_stay_empty) {
  root_component r;
  r.set_item("keep/me", lru_with({1}));
  r.set_item("x", lru_with({5}));
  // Keeps the component from before the load, so that the test can tell an update of the same
  // object from a replacement.
  auto held = r.find_item("x");
  load_settings_from_json(R"({"items":{"x:1@{AB336EFF-9CCB-4F4F-8A7F-819663DBADAF}":{"icons":"CQ=="},)"
                          R"("y:1@{00000000-0000-0000-C000-000000000046}":{"icons":"CQ=="}}})",
                          r, 0);
  EXPECT_EQ(r.find_item("x"), held);  // read in place
  EXPECT_EQ(record_of<lru_component>(*held).icons, std::vector<std::uint8_t>{9});
  EXPECT_TRUE(r.find_item("keep/me"));
  ASSERT_TRUE(r.items->count("y"));
  EXPECT_FALSE(r.find_item("y"));  // no such settings component: the slot stays empty
  // With load_replace, items missing from the text are dropped. "x" comes without the version and
  // type suffix here, so it is read as a folder and its component goes.
  load_settings_from_json(R"({"items":{"x":{}}})", r, load_replace);
  EXPECT_FALSE(r.find_item("keep/me"));
  ASSERT_TRUE(r.items->count("x"));
  EXPECT_FALSE(r.items->at("x").is_component());  // a folder now
  // Noon on the second day is one and a half days after the epoch; expiresOn holds whole days, so
  // the half is cut off.
  load_settings_from_json(R"({"promo":{"expiresOn":"1970-01-02T12:00:00+0000"}})", r, 0);
  EXPECT_EQ(r.promo->expiresOn, 1);
  load_settings_from_json(R"({"items":null})", r, 0);
  EXPECT_TRUE(r.items);
}

TEST_F(root_test, copies_own_their_components_and_moves_take_them) {
  root_component r;
  r.externalFile = u"f";
  r.shortcuts = lru_with({1});
  r.set_item("a/b", lru_with({2}));
  // A copy gets components of its own: the pointers differ while the saved text is the same, so
  // changing one record leaves the other alone.
  root_component copy(r);
  EXPECT_NE(copy.shortcuts, r.shortcuts);
  EXPECT_NE(copy.find_item("a/b"), r.find_item("a/b"));
  EXPECT_EQ(save_settings_to_json(copy), save_settings_to_json(r));

  root_component target;
  target.shortcuts = lru_with({3});
  auto old_target_shortcuts = target.shortcuts;
  // Taken before the move, because afterwards r.shortcuts holds the component that target had.
  // Move assignment swaps the shortcuts, while r is left with an empty externalFile and no items.
  auto moved_shortcuts = r.shortcuts;
  target = std::move(r);
  EXPECT_EQ(target.shortcuts, moved_shortcuts);
  EXPECT_EQ(r.shortcuts, old_target_shortcuts);
  EXPECT_TRUE(r.externalFile.empty());
  EXPECT_FALSE(r.items);
  EXPECT_TRUE(target.find_item("a/b"));
}
