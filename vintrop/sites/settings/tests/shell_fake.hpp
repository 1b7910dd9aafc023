// The small owner the settings-site tests compose the parts into, as the main window does (with
// a root record of its own attached unless a test attaches another), and a process service
// registry for the services the parts invoke.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vintrop/sites/settings/nsm_site_impl.hpp"
#include "vintrop/sites/settings/settings_site_impl.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/services/services_impl.hpp"
#include "vorn/core/settings/root_component.hpp"

namespace sites_test {

class fake_shell
    : public vorn::com::details::object<fake_shell, vorn::nsm::site_impl<vorn::settings::root_component>,
                                        vorn::settings::SettingsSiteImpl<fake_shell>> {
 public:
  fake_shell() { attach_root(record); }

  HWND main_window_handle() { return reinterpret_cast<HWND>(0x1234); }
  void run_settings_dialog(HWND owner, std::u16string_view page, bool flag) {
    dialogs.push_back({owner, std::u16string(page), flag});
    if (during_dialog) during_dialog();
  }
  void refresh_dpi_and_theme() { ++refreshes; }

  struct dialog_run {
    HWND owner;
    std::u16string page;
    bool flag;
  };
  std::vector<dialog_run> dialogs;
  std::function<void()> during_dialog;
  int refreshes = 0;
  vorn::settings::root_component record;
};

// Points the process services at the test program's one registry (settings component types
// register themselves there once per process).
class with_services : public ::testing::Test {
 protected:
  void SetUp() override { vorn::services::process_services = services; }

  static vorn::services::IServices* registry() {
    static auto* one = vorn::com::details::make_value<vorn::services::ServicesImpl>().detach();
    return one;
  }
  vorn::services::IServices* services = registry();
};

}  // namespace sites_test
