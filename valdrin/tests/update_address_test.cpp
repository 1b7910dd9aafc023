// The update check valdrin starts: the manifest address from the user's setting or the build.
#include "valdrin/update_address.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "valdrin/commands.hpp"
#include "valdrin/extension.hpp"
#include "valdrin/module.hpp"
#include "valdrin/tests/fake_host.hpp"
#include "valdrin/tests/ui_host.hpp"
#include "vintrop/commands/command_site_impl.hpp"
#include "vorn/core/settings/registry_ex.hpp"
#include "vorn/core/settings/settings_store.hpp"

namespace {

using vorn::com::details::com_ptr;
using vorn::com::details::make_value;

constexpr char16_t settings_key[] = u"Software\\QVX Software\\Update Address Test\\0\\Settings";
// Where a user sets the address: the product's key, above the settings of each major version.
constexpr char16_t product_key[] = u"Software\\QVX Software\\Update Address Test";
constexpr char16_t settings_path[] = u"Software\\QVX Software\\Update Address Test\\0\\";

// HKEY_CURRENT_USER of this process lives in a folder of the test's own.
class UpdateAddress : public ::testing::Test {
 protected:
  UpdateAddress() {
    char folder[] = "/tmp/tess-update-address-XXXXXX";
    if (::mkdtemp(folder)) config_ = folder;
    ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  }
  ~UpdateAddress() override {
    ::unsetenv("XDG_CONFIG_HOME");
    std::error_code ec;
    std::filesystem::remove_all(config_, ec);
  }
  static vorn::registry_ex::registry_value setting(const std::u16string& key = settings_key) {
    return {HKEY_CURRENT_USER, key, std::u16string(valdrin::update_address_value)};
  }

  std::string config_;
};

TEST_F(UpdateAddress, TheUsersTextWinsEvenEmptyElseTheBuildsAddress) {
  enum class stored { none, text, dword };
  const struct {
    stored kind;
    std::u16string text;
    std::u16string_view build;
    std::u16string expected;
  } cases[] = {
      {stored::none, u"", u"https://build.example/manifest.json", u"https://build.example/manifest.json"},
      {stored::none, u"", u"", u""},
      {stored::text, u"https://user.example/m.json", u"https://build.example/manifest.json",
       u"https://user.example/m.json"},
      {stored::text, u"https://user.example/m.json", u"", u"https://user.example/m.json"},
      {stored::text, u"", u"https://build.example/manifest.json", u""},  // the user turned it off
      {stored::dword, u"", u"https://build.example/manifest.json", u"https://build.example/manifest.json"},
  };
  char16_t number = u'a';
  for (const auto& c : cases) {
    const std::u16string key = settings_key + std::u16string(1, number++);  // a key of each case's own
    if (c.kind == stored::text) {
      ASSERT_EQ(setting(key).set_string(c.text), ERROR_SUCCESS);
    } else if (c.kind == stored::dword) {
      ASSERT_EQ(setting(key).set_dword(1), ERROR_SUCCESS);
    }
    EXPECT_EQ(valdrin::update_manifest_address(key, c.build), c.expected)
        << int(c.kind) << " " << c.text.size() << " " << c.build.size();
  }
}

// The check starts when the shell subscribes the extension's states (the settings are loaded by
// then), once, with the address of the site's settings key; an empty address starts none.
TEST_F(UpdateAddress, TheExtensionStartsTheCheckOnceAfterTheSettingsAreLoaded) {
  valdrin_test::mutex_folders folders;
  com_ptr<valdrin_test::ui_host> host{make_value<valdrin_test::ui_host>()};
  host->key_path = settings_path;
  valdrin::set_host(host.get());
  for (const std::u16string address : {u"https://user.example/m.json", u""}) {
    ASSERT_EQ(setting(product_key).set_string(address), ERROR_SUCCESS);
    host->update_checks.clear();
    com_ptr<valdrin::extension_t> extension(make_value<valdrin::extension_t>().get());
    extension->initialise(host.get(), nullptr, {}, nullptr);
    EXPECT_TRUE(host->update_checks.empty());
    com_ptr<vorn::commands::CommandSiteExImpl> site{make_value<vorn::commands::CommandSiteExImpl>().get()};
    valdrin::register_state_keys(*site);
    extension->SubscribeStates(site.get());
    extension->SubscribeStates(site.get());
    EXPECT_EQ(host->update_checks,
              address.empty() ? std::vector<std::u16string>{} : std::vector<std::u16string>{address});
    extension->shutdown();
  }
  valdrin::set_host(nullptr);
}

// The shell's save replaces the settings key of its major version whole; the user's address
// stays and the next start's check uses it.
TEST_F(UpdateAddress, TheUsersAddressSurvivesTheShellsSave) {
  valdrin_test::mutex_folders folders;
  const std::u16string address = u"https://user.example/m.json";
  ASSERT_EQ(setting(product_key).set_string(address), ERROR_SUCCESS);
  vorn::settings::settings_store store;
  store.configure(u"Update Address Test", {}, config_);
  store.run_in_background = [](const std::function<void()>& work) { work(); };
  store.load_app_settings(false);
  store.save_app_settings();
  store.save_app_settings();  // the first save's key has become the backup

  com_ptr<valdrin_test::ui_host> host{make_value<valdrin_test::ui_host>()};
  host->key_path = store.full_key_path();
  ASSERT_EQ(host->key_path, settings_path);
  valdrin::start_update_check(*host);
  EXPECT_EQ(host->update_checks, std::vector<std::u16string>{address});
}

}  // namespace
