// child_frame_site_impl<T>: the main window's part that implements IChildFrameSite: document
// windows as clients of the docking frame "main".
//
// The owner T (the main window) provides, on the context its `sites()` returns:
//   HWND site_hwnd();
//   vorn::docframe::ISite* site_docking_host();            null before the host exists
//   void site_forget_active_document(vorn::docframe::client_base* client);  clears the active
//                                                          document mark when it is `client`
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"
#include "vintrop/sites/general/child_frame_site.hpp"
#include "vintrop/sites/general/detail/site_rules.hpp"
#include "vintrop/sites/general/docking_client.hpp"

namespace vintrop::sites {

template <class T>
class child_frame_site_impl : public vorn::com::details::intermediate<T, IChildFrameSite> {
 public:
  bool create_child_frame(std::u16string name, std::u16string title, std::u16string tooltip,
                          vorn::docframe::icon_source icon, HWND window) override {
    auto* host = this->self().sites().site_docking_host();
    if (!host) return true;
    auto* client = host->create_client(std::move(name), std::move(title), std::move(tooltip), window,
                                       std::move(icon), 0, true);
    if (!client) return true;
    if (auto frame = host->find_frame(u"main")) frame->add_client(client, -1);
    host->activate_client(client);
    return true;
  }

  void activate_child_frame(HWND window) override {
    if (auto* client = client_of(window)) {
      client->set_visible(true);
      this->self().sites().site_docking_host()->activate_client(client);
    }
  }

  void set_child_frame_texts(HWND window, std::optional<std::u16string> title,
                             std::optional<std::u16string> tooltip) override {
    if (auto* client = client_of(window)) client->set_texts(std::move(title), std::move(tooltip));
  }

  void destroy_child_frame(HWND window) override {
    auto* client = client_of(window);
    if (!client) return;
    this->self().sites().site_forget_active_document(client);
    client->destroy();
    DestroyWindow(window);
  }

  void close_child_frame(HWND window) override {
    auto* client = client_of(window);
    if (!client) return;
    this->self().sites().site_forget_active_document(client);
    // The close handler may remove the client itself: look it up again afterwards.
    HWND client_window = client->client_window;
    SendMessageW(client_window, WM_CLOSE, 0, 0);
    if (IsWindow(client_window)) return;
    if (auto* host = this->self().sites().site_docking_host())
      if (auto* remaining = host->client_from_window(client_window)) remaining->destroy();
  }

  void set_child_frame_modified(HWND window, bool modified) override {
    auto* client = client_of(window);
    if (!client) return;
    std::u16string title = detail::modified_title(client->title, modified);
    if (title != client->title) client->set_title(title);
  }

  std::u16string child_frame_name(HWND window) override {
    auto* client = client_of(window);
    return client ? client->name : std::u16string();
  }

  void set_child_frame_icon(HWND window, vorn::docframe::icon_source icon) override {
    if (auto* client = client_of(window)) client->set_icon(std::move(icon));
  }

 private:
  vorn::docframe::client_base* client_of(HWND window) {
    return find_docking_client(this->self().sites().site_docking_host(), window,
                               this->self().sites().site_hwnd());
  }
};

}  // namespace vintrop::sites
