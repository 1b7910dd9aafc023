// What each real page answers through the page contract before it has a window: its id, its
// group with the group's order and the page's catalog, and the switches it allows.
#include <gtest/gtest.h>

#include <string_view>

#include "platform/base/utf.hpp"
#include "vintrop/settings_ui/commands_page.hpp"
#include "vintrop/settings_ui/general_page.hpp"
#include "vintrop/settings_ui/keyboard_page.hpp"
#include "vintrop/settings_ui/language_page.hpp"
#include "vintrop/settings_ui/storage_page.hpp"
#include "vintrop/settings_ui/tests/page_host_fixture.hpp"
#include "vorn/core/base/com/creator.hpp"

namespace {

using namespace settings_test;
using vorn::com::details::make_value;
using vorn::settings::page_ptr;

class SettingsPages : public PageHostFixture {};

TEST_F(SettingsPages, EachPageAnswersItsIdGroupAndOrder) {
  auto* catalog = &environment().catalog();
  struct expected {
    page_ptr page;
    std::u16string_view id;
    std::string_view group;
    std::int32_t order;
  };
  const expected pages[] = {
      {page_ptr(make_value<vorn::settings::language_page>(catalog, *store, host).get()), u"Language",
       "Settings group.User Interface", 200},
      {page_ptr(make_value<vorn::settings::keyboard_page>(nullptr, catalog).get()), u"Keyboard",
       "Settings group.User Interface", 200},
      {page_ptr(make_value<vorn::settings::commands_page>(nullptr, catalog).get()), u"Commands",
       "Settings group.User Interface", 200},
      {page_ptr(make_value<vorn::settings::general_page>(catalog, nullptr).get()), u"General",
       "Settings group.Misc", 500},
      {page_ptr(make_value<vorn::settings::storage_page>(catalog, *store, host).get()), u"Settings Page",
       "Settings group.Misc", 500},
  };
  for (const expected& e : pages) {
    SCOPED_TRACE(tess::utf16_to_utf8(e.id));
    EXPECT_EQ(e.page->get_id(), e.id);
    const vorn::settings::page_group group = e.page->get_group();
    EXPECT_EQ(group.key, e.group);
    EXPECT_EQ(group.order, e.order);
    EXPECT_EQ(group.catalog, catalog);
    EXPECT_TRUE(e.page->validate());
    EXPECT_TRUE(e.page->activate(true));
    EXPECT_TRUE(e.page->activate(false));
  }
}

}  // namespace
