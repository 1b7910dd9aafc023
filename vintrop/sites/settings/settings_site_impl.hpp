// vorn::settings::SettingsSiteImpl<Owner>: the main window's ISettingsSite part. Settings are
// found through the owner's INsmSite; the Settings dialog runs at most once in the process, and
// while it runs two services are answered: "settings_dialog_open_query" (sets the caller's bool)
// and "theme_colors_changed" (the owner's DPI and theme refresh).
//
// The owner provides:
//   QueryInterface answering vorn::nsm::INsmSite;
//   HWND main_window_handle();                                 the dialog's default owner
//   void run_settings_dialog(HWND owner, std::u16string_view page, bool flag);   modal
//   void refresh_dpi_and_theme();                              for "theme_colors_changed"
#pragma once

#include <atomic>

#include "vintrop/sites/settings/nsm_site.hpp"
#include "vintrop/sites/settings/settings_site.hpp"
#include "vorn/core/base/com/com_ptr.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/base/services/scoped_registration.hpp"
#include "vorn/core/settings/props_component.hpp"

namespace vorn::settings {

inline constexpr vorn::services::service_id settings_dialog_open_query = 0xCDD05E11;
inline constexpr vorn::services::service_id theme_colors_changed = 0x1C86C0BA;

// Set while a Settings dialog runs, in the whole process.
std::atomic<bool>& settings_dialog_running() noexcept;

namespace detail {
// The live field of the boolean (integer) property `key` of the first component under `path`
// whose group is `group` and that offers one; null when none does.
bool* find_bool_field(vorn::nsm::INsmSite& site, std::string_view group, std::string_view key,
                      std::string_view path);
std::int32_t* find_int_field(vorn::nsm::INsmSite& site, std::string_view group, std::string_view key,
                             std::string_view path);
}  // namespace detail

template <class Owner>
class SettingsSiteImpl : public vorn::com::details::intermediate<Owner, ISettingsSite> {
 public:
  bool* find_bool_setting(std::string_view group, std::string_view key, std::string_view path) override {
    auto site = nsm_site();
    return site ? detail::find_bool_field(*site, group, key, path) : nullptr;
  }

  std::int32_t* find_int_setting(std::string_view group, std::string_view key,
                                 std::string_view path) override {
    auto site = nsm_site();
    return site ? detail::find_int_field(*site, group, key, path) : nullptr;
  }

  void show_settings_dialog(HWND owner, std::u16string_view page, bool flag) override {
    auto& running = settings_dialog_running();
    if (running.exchange(true)) return;
    struct clear_flag {
      std::atomic<bool>& flag;
      ~clear_flag() { flag = false; }
    } clear{running};
    vorn::services::scoped_registration open_query, colors_changed;
    if (auto* services = vorn::services::process_services) {
      open_query = {*services, settings_dialog_open_query, [](void*, void* out) {
                      if (out) *static_cast<bool*>(out) = true;
                      return false;
                    }};
      colors_changed = {*services, theme_colors_changed, [this](void*, void*) {
                          this->self().refresh_dpi_and_theme();
                          return false;
                        }};
    }
    this->self().run_settings_dialog(owner ? owner : this->self().main_window_handle(), page, flag);
  }

 protected:
  ~SettingsSiteImpl() = default;

 private:
  vorn::com::details::com_ptr<vorn::nsm::INsmSite> nsm_site() {
    void* out = nullptr;
    IUnknown* self_unknown = static_cast<ISettingsSite*>(this);
    if (FAILED(self_unknown->QueryInterface(vorn::nsm::INsmSite::iid, &out))) return {};
    return vorn::com::details::com_ptr<vorn::nsm::INsmSite>::adopt(static_cast<vorn::nsm::INsmSite*>(out));
  }
};

}  // namespace vorn::settings
