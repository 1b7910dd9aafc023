// Rows of the property model: begin, revert, commit, images and texts per kind, names from the
// component's catalog with fallbacks for missing entries.
#include "vintrop/settings_ui/property_model.hpp"

#include <gtest/gtest.h>

#include "vintrop/settings_ui/tests/settings_fixture.hpp"

namespace {

using namespace settings_test;
using vorn::settings::SetBoolean;
using vorn::settings::SetEnum;
using vorn::settings::SetGroup;
using vorn::settings::SetInteger;

// Checks how rows in a SetGroup stand between the user and a plain variable. Each add_ call ties a
// row to a member by pointer, begin_edit() loads the value to edit, and edits stay in the row
// until commit() writes them out. The later tests check what a row derives when it is added: its
// name, its range and its list of value names, including what it falls back to when the catalog
// has nothing to offer.
class PropertyModel : public SettingsFixture {};

TEST_F(PropertyModel, RowsEditCommitAndRevertTheirMember) {
  SetGroup group;
  group.catalog = &environment().catalog();
  bool flag = true;
  std::int32_t number = 5;
  std::int32_t choice = 2;
  group.add_bool("restoreWindowPosition", &flag, true);
  group.add_int("documentsToRemember", &number, 10, vorn::settings::IPropsEnumerator::range{0, 16});
  group.add_enum("themingMode", &choice, 0, 3);
  ASSERT_EQ(group.size(), 3u);
  // Every row must begin its edit before its image, text or pending value is read.
  for (const auto& row : group.rows()) row->begin_edit();

  // The cast is unchecked, so the index must match the order of the add_ calls above.
  auto& boolean = static_cast<SetBoolean&>(*group.rows()[0]);
  EXPECT_EQ(boolean.image_index(), 3);
  boolean.activate({});
  EXPECT_EQ(boolean.image_index(), 2);
  // The image already shows the switched value, but the member keeps its old one until commit().
  EXPECT_TRUE(flag);
  boolean.commit();
  EXPECT_FALSE(flag);
  // revert(false) writes the starting value straight back to the member, with no second commit().
  boolean.revert(false);
  EXPECT_TRUE(flag);

  auto& integer = static_cast<SetInteger&>(*group.rows()[1]);
  EXPECT_EQ(integer.text(), u"Number of recent documents to remember: 5");
  EXPECT_EQ(integer.minimum, 0);
  EXPECT_EQ(integer.maximum, 16);
  // revert(true) only loads the default 10 into the row, so number stays 5 until commit(). The
  // later revert(false) gives 5 and not 10, which shows that it goes back to the starting value
  // and not to the default.
  integer.revert(true);
  EXPECT_EQ(integer.text(), u"Number of recent documents to remember: 10");
  EXPECT_EQ(number, 5);
  integer.commit();
  EXPECT_EQ(number, 10);
  integer.revert(false);
  EXPECT_EQ(number, 5);

  auto& enumeration = static_cast<SetEnum&>(*group.rows()[2]);
  // An enumeration's text is its name alone, while an integer's text also carries the value.
  EXPECT_EQ(enumeration.text(), u"Color Theme Mode (requires restart)");
  EXPECT_EQ(enumeration.values, (std::vector<std::u16string>{u"Use System", u"Always use Light Theme",
                                                             u"Always use Dark Theme"}));
  EXPECT_EQ(enumeration.image_index(), 6);
  EXPECT_EQ(integer.image_index(), 6);
}

TEST_F(PropertyModel, IntegersWithoutRangeTakeTheWholeThirtyTwoBitRange) {
  SetGroup group;
  std::int32_t number = 0;
  group.add_int("x", &number, 0, std::nullopt);
  const auto& row = static_cast<const SetInteger&>(*group.rows()[0]);
  EXPECT_EQ(row.minimum, INT32_MIN);
  EXPECT_EQ(row.maximum, INT32_MAX);
}

TEST_F(PropertyModel, MissingCatalogEntriesFallBackToTheKeyAndNumberedValues) {
  struct fallback_case {
    vorn::string_catalog* catalog;
    const char* key;
    std::int32_t count;
    std::u16string name;
    std::vector<std::u16string> values;
  };
  const fallback_case cases[] = {
      {nullptr, "themingMode", 2, u"themingMode", {u"#0", u"#1"}},
      {&environment().catalog(), "notInTheCatalog", 1, u"notInTheCatalog", {u"#0"}},
      // More values than the entry has forms.
      {&environment().catalog(),
       "cfuMode",
       5,
       u"Check for Updates",
       {u"Never", u"Every launch", u"Once a week", u"#3", u"#4"}},
      {&environment().catalog(), "cfuMode", -4, u"Check for Updates", {}},
  };
  // The fallback names count from zero and fill only the gaps: cfuMode has three forms, so five
  // values end in #3 and #4. A negative count gives an empty list.
  for (const auto& c : cases) {
    SetGroup group;
    group.catalog = c.catalog;
    std::int32_t value = 0;
    group.add_enum(c.key, &value, 0, c.count);
    const auto& row = static_cast<const SetEnum&>(*group.rows()[0]);
    EXPECT_EQ(row.display_name, c.name) << c.key;
    EXPECT_EQ(row.values, c.values) << c.key;
  }
}

TEST_F(PropertyModel, EnumerationsCapTheirValuesBelowTheRowData) {
  SetGroup group;
  std::int32_t value = 0;
  group.add_enum("many", &value, 0, 5000);
  // A count of 5000 is cut to max_values when the row is added.
  EXPECT_EQ(static_cast<const SetEnum&>(*group.rows()[0]).count(), std::uint32_t(SetGroup::max_values));
}

TEST_F(PropertyModel, RowsOfTwoComponentsInOneGroupKeepTheirOrderAndTheirOwnCatalog) {
  SetGroup group;
  bool a = false, b = false;
  group.catalog = &environment().catalog();
  group.add_bool("yourLanguage", &a, true);
  // A row keeps the catalog that was set when it was added, so clearing it here changes the second
  // row only.
  group.catalog = nullptr;
  group.add_bool("yourLanguage", &b, true);
  EXPECT_EQ(group.rows()[0]->display_name, u"User language available on-line");
  EXPECT_EQ(group.rows()[1]->display_name, u"yourLanguage");
}

}  // namespace
