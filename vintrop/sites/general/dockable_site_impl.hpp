// dockable_site_impl<T>: the main window's part that implements IDockableSite: tool panes in the
// docking frames and the named layout schemes. It keeps the current scheme name ("Default" from
// the start).
//
// The owner T (the main window) provides, on the context its `sites()` returns:
//   HWND site_hwnd();
//   vorn::docframe::ISite* site_docking_host();            null before the host exists
//   vorn::settings::ui_configuration& site_ui_configuration();
//   vorn::settings::com_ptr<vorn::settings::IComponent> site_save_toolbars();  the command
//                                                          site's current toolbars record
//   void site_load_toolbars(vorn::settings::IComponent* toolbars);
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "vintrop/sites/general/dockable_site.hpp"
#include "vintrop/sites/general/docking_client.hpp"
#include "vorn/core/settings/ui_configuration.hpp"

namespace vintrop::sites {

template <class T>
class dockable_site_impl : public vorn::com::details::intermediate<T, IDockableSite> {
 public:
  const std::string& current_layout_scheme() const noexcept { return scheme_; }

  HWND main_hwnd() override { return this->self().sites().site_hwnd(); }

  void create_dockable_client(HWND window, std::u16string name, std::u16string title,
                              std::uint32_t icon) override {
    auto* host = this->self().sites().site_docking_host();
    if (!host) return;
    std::u16string tooltip = title;
    auto* client = host->create_client(std::move(name), std::move(title), std::move(tooltip), window,
                                       vorn::docframe::icon_source::from_hash(icon), 1, true);
    if (!client) return;
    if (auto frame = host->get_or_create_frame(u"default", tool_frame_type, false).first)
      frame->add_client(client, -1);
  }

  int show_client(HWND window, bool show) override {
    auto* client = client_of(window);
    if (!client) return 0;
    client->set_visible(show);
    return 1;
  }
  int float_client(HWND window) override {
    auto* client = client_of(window);
    if (!client) return 0;
    client->toggle_floating();
    return 1;
  }
  bool is_client_shown(HWND window) override {
    auto* client = client_of(window);
    return client && client->is_visible();
  }

  std::string layout_scheme() override { return scheme_; }

  bool switch_layout_scheme(std::string_view name, bool save_current) override {
    if (name == scheme_) return false;
    auto& owner = this->self();
    auto& schemes = owner.sites().site_ui_configuration().standard_schemes;
    auto* host = owner.sites().site_docking_host();
    if (save_current && !scheme_.empty()) {
      vorn::settings::layout current;
      current.commands = owner.sites().site_save_toolbars();
      if (host) current.docframe = host->save_layout();
      schemes[scheme_] = std::move(current);
    }
    scheme_ = std::string(name);
    auto it = schemes.find(scheme_);
    if (it == schemes.end()) return false;
    if (it->second.commands) owner.sites().site_load_toolbars(it->second.commands.get());
    if (host && it->second.docframe) host->load_layout(it->second.docframe.get());
    return true;
  }

 private:
  static constexpr std::uint32_t tool_frame_type = 2;

  vorn::docframe::client_base* client_of(HWND window) {
    return find_docking_client(this->self().sites().site_docking_host(), window,
                               this->self().sites().site_hwnd());
  }

  std::string scheme_ = "Default";
};

}  // namespace vintrop::sites
