/*
 * Builds the menu bar from the list "MenuRoot", makes it known to the site and places it in the
 * rebar. A view that is no toolbar is returned without a band.
 */
#include "vintrop/builtins/menu_bar.hpp"

#include "platform/window/geometry.hpp"
#include "platform/window/windows.hpp"
#include "vorn/ui/rebar/rebar.hpp"
#include "vorn/ui/toolbar/toolbar.hpp"

namespace vintrop::builtins {

std::shared_ptr<vorn::commands::vis_list> create_main_menu_bar(vorn::commands::CommandSiteExImpl& site,
                                                               vorn::rebar::rebar& rebar) {
  const WORD id = vorn::commands::make_command_id(u"MenuRoot");
  auto list = site.GetCommandList(id, false, 0);
  HWND parent = GetParent(rebar.window());
  auto menu_bar = site.CreateToolbarFromList(parent, id, std::move(list), menu_bar_options);
  site.set_menu_bar(menu_bar);
  const auto control = menu_bar->as_toolbar();
  if (!control) return menu_bar;
  // The callback holds the rebar by reference, so the rebar must outlive it. It is added before
  // the band, so a resize caused by add_band can already reach it.
  control->resized.push_back([&rebar](vorn::toolbar::toolbar*, std::pair<int, int>) {
    RECT client{};
    if (GetClientRect(GetParent(rebar.window()), &client)) rebar.layout(client.right - client.left, true);
  });
  rebar.add_band(u"", control->window(), true);
  return menu_bar;
}

}  // namespace vintrop::builtins
