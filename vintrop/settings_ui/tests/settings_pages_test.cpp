// What each real page answers through the page contract before it has a window: its id, its
// group with the group's order and the page's catalog, and the switches it allows.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/utf.hpp"
#include "platform/comctl/notify.hpp"
#include "platform/shell/shell_execute.hpp"
#include "platform/window/dialogs.hpp"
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

// The fixture supplies the environment, store and host that are passed to the page constructors
// below.
class SettingsPages : public PageHostFixture {};

// The pages are constructed directly and never opened, so each answer has to come from a page
// without a window. Two of the five use group Misc with order 500, the other three User Interface
// with order 200.
TEST_F(SettingsPages, EachPageAnswersItsIdGroupAndOrder) {
  auto* catalog = &environment().catalog();
  struct expected {
    page_ptr page;
    std::u16string_view id;
    std::string_view group;
    std::int32_t order;
  };
  // Keyboard, Commands and General get a null argument here, so none of the calls in the loop may
  // depend on it.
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
    // The trace names the page in a failure, since the expectations are the same lines for each
    // row.
    SCOPED_TRACE(tess::utf16_to_utf8(e.id));
    EXPECT_EQ(e.page->get_id(), e.id);
    const vorn::settings::page_group group = e.page->get_group();
    EXPECT_EQ(group.key, e.group);
    EXPECT_EQ(group.order, e.order);
    // The group must hand back the very catalog the page was built with, compared by address.
    EXPECT_EQ(group.catalog, catalog);
    EXPECT_TRUE(e.page->validate());
    // Both directions are asked, because a page may refuse to be entered or to be left.
    EXPECT_TRUE(e.page->activate(true));
    EXPECT_TRUE(e.page->activate(false));
  }
}

// The Help button and PSN_HELP open each page's topic in the local help pages.
TEST_F(SettingsPages, HelpOpensTheTopicOfEachPage) {
  auto* catalog = &environment().catalog();
  // The pages sit in a subfolder named after the running executable, without its extension, so the
  // name is taken from the process itself and still fits if the test binary is renamed.
  const auto pages = folder / "help" / std::filesystem::read_symlink("/proc/self/exe").stem();
  std::filesystem::create_directories(pages);
  // Only redirect.html is written; the topic travels in the fragment of the address, so no file
  // per topic is needed.
  write_text(pages / "redirect.html", "x");
  tess::shell::set_help_folder(folder / "help");
  std::vector<std::string> launched;
  // This launcher records the last argument, the address, and reports success, so no browser
  // starts.
  auto previous = tess::shell::set_launcher([&](const std::vector<std::string>& argv) {
    launched.push_back(argv.back());
    return true;
  });
  struct row {
    // A factory rather than a finished page, so that a page is made for the dialog that open() is
    // about to show.
    std::function<page_ptr()> make;
    std::string topic;  // as the address carries it
  };
  const row rows[] = {
      {[&] { return page_ptr(make_value<vorn::settings::language_page>(catalog, *store, host).get()); },
       "Languages"},
      {[&] { return page_ptr(make_value<vorn::settings::storage_page>(catalog, *store, host).get()); },
       "Settings%20Storage"},
      {[&] { return page_ptr(make_value<vorn::settings::general_page>(catalog, nullptr).get()); },
       "General%20Settings"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.topic);
    launched.clear();
    open<void>(r.make);
    press(IDHELP);
    // PSN_HELP is sent straight to the page window, as a property sheet would send it.
    NMHDR help{page, 0, PSN_HELP};
    SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&help));
    const std::string address =
        "file://" + std::filesystem::canonical(pages).string() + "/redirect.html#" + r.topic;
    // Two equal entries are expected, the first from the IDHELP press and the second from
    // PSN_HELP. For the storage page the address ends in redirect.html#Settings%20Storage, with
    // the space escaped.
    EXPECT_EQ(launched, (std::vector<std::string>{address, address}));
    close_dialog();
  }
  // The recording launcher refers to the local vector launched, so it must be replaced before this
  // test returns.
  tess::shell::set_launcher(previous);
  tess::shell::set_help_folder({});
}

}  // namespace
