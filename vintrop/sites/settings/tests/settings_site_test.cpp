/*
 * Tests the settings part of the fake shell: looking up live fields of registered components, and
 * running the Settings dialog. The fixture registers the general and the notification properties
 * in one folder, so a lookup has to tell them apart by group name. The dialog is the shell's
 * recording function; its during_dialog hook lets a test act at the moment the dialog counts as
 * open.
 */
#include <gtest/gtest.h>

#include "shell_fake.hpp"
#include "vorn/core/settings/general_props.hpp"

namespace {

using namespace sites_test;
using vorn::nsm::INsmSite;
using vorn::nsm::details::com_ptr;
using vorn::nsm::details::record_of;
using vorn::settings::general_props;
using vorn::settings::ISettingsSite;
using vorn::settings::notification_props;

struct settings_site : with_services {
  void SetUp() override {
    with_services::SetUp();
    shell.query<INsmSite>()->register_component("Props settings/General", general);
    shell.query<INsmSite>()->register_component("Props settings/Notifications", notifications);
  }
  com_ptr<ISettingsSite> site() { return shell.query<ISettingsSite>(); }

  vorn::com::details::com_ptr<vorn::com::details::value<fake_shell>> shell =
      vorn::com::details::make_value<fake_shell>();
  vorn::nsm::details::com_ptr<vorn::nsm::details::IComponent> general =
      vorn::settings::create_general_props();
  vorn::nsm::details::com_ptr<vorn::nsm::details::IComponent> notifications =
      vorn::settings::create_notification_props();
};

TEST_F(settings_site, FindsTheLiveFieldOfAPropertyByGroupKeyAndKind) {
  // These refer to the records inside the components. Comparing addresses with them proves that a
  // lookup returns the live field and not a copy.
  auto& g = record_of<general_props>(*general);
  auto& n = record_of<notification_props>(*notifications);
  EXPECT_EQ(site()->find_bool_setting("General", "restoreWindowPosition", "Props settings"),
            &g.restoreWindowPosition);
  EXPECT_EQ(site()->find_bool_setting("Notifications", "yourLanguage", "Props settings"), &n.yourLanguage);
  EXPECT_EQ(site()->find_int_setting("General", "documentsToRemember", "Props settings"),
            &g.documentsToRemember);
  const struct {
    const char* group;
    const char* key;
    const char* path;
  } misses[] = {
      {"General", "yourLanguage", "Props settings"},           // another group's key
      {"general", "documentsToRemember", "Props settings"},    // group names compare byte for byte
      {"General", "documentsToRemember", "Other settings"},    // no such folder
      {"General", "restoreWindowPosition", "Props settings"},  // a bool asked as an int
      {"General", "cfuMode", "Props settings"},                // an enumeration asked as an int
  };
  // Each row is asked for as an integer. The last two name existing properties, so there the null
  // comes from the kind alone.
  for (const auto& m : misses) {
    SCOPED_TRACE(m.key);
    EXPECT_EQ(site()->find_int_setting(m.group, m.key, m.path), nullptr);
  }
  EXPECT_EQ(site()->find_bool_setting("General", "cfuMode", "Props settings"), nullptr);
}

TEST_F(settings_site, TheSettingsDialogRunsOnceAndAnswersItsServicesOnlyWhileOpen) {
  // With no dialog open nobody answers the query, and the caller's false stays as it is.
  bool open = false;
  services->query_service(vorn::settings::settings_dialog_open_query, nullptr, &open);
  EXPECT_FALSE(open);
  // Runs inside run_settings_dialog, while both services are registered. The nested
  // show_settings_dialog finds the running flag set and returns, which is why a single dialog is
  // recorded below.
  shell->during_dialog = [&] {
    services->query_service(vorn::settings::settings_dialog_open_query, nullptr, &open);
    services->query_service(vorn::settings::theme_colors_changed, nullptr, nullptr);
    site()->show_settings_dialog(nullptr, u"Colors", false);  // returns at once
  };
  site()->show_settings_dialog(nullptr, u"Language", false);
  ASSERT_EQ(shell->dialogs.size(), 1u);
  // A null owner is replaced by the main window's handle.
  EXPECT_EQ(shell->dialogs[0].owner, shell->main_window_handle());
  EXPECT_EQ(shell->dialogs[0].page, u"Language");
  EXPECT_TRUE(open);
  EXPECT_EQ(shell->refreshes, 1);

  // The handler only ever writes true, so the variable must be cleared before asking again.
  open = false;
  services->query_service(vorn::settings::settings_dialog_open_query, nullptr, &open);
  services->query_service(vorn::settings::theme_colors_changed, nullptr, nullptr);
  EXPECT_FALSE(open);
  EXPECT_EQ(shell->refreshes, 1);

  // A dialog that ends with an exception leaves the site usable.
  shell->during_dialog = [] { throw std::runtime_error("dialog failed"); };
  // While the exception passes through show_settings_dialog, the destructors of its locals clear
  // the running flag and end the registrations. The next call would otherwise return without a
  // dialog.
  EXPECT_THROW(site()->show_settings_dialog(reinterpret_cast<HWND>(0x99), u"", true), std::runtime_error);
  shell->during_dialog = nullptr;
  site()->show_settings_dialog(nullptr, u"", false);
  // The three are "Language", the one that threw and the last one; the nested "Colors" call left
  // no entry.
  ASSERT_EQ(shell->dialogs.size(), 3u);
  EXPECT_EQ(shell->dialogs[1].owner, reinterpret_cast<HWND>(0x99));
  EXPECT_TRUE(shell->dialogs[1].flag);
}

}  // namespace
