// The command site's toolbars, rebar bands, toolbar scale and context menus.
#include <cmath>

#include "platform/window/input.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"
#include "vintrop/commands/command_site_impl.hpp"
#include "vintrop/commands/menu_items.hpp"
#include "vintrop/commands/toolbar_list.hpp"
#include "vorn/core/base/window_messages.hpp"
#include "vorn/ui/menu/menu_window.hpp"
#include "vorn/ui/rebar/rebar.hpp"

namespace vorn::commands {

namespace {

HWND band_window(vis_list& toolbar) {
  const auto control = toolbar.as_toolbar();
  return control ? control->window() : nullptr;
}

}  // namespace

// ---- toolbars -----------------------------------------------------------------------------------

std::shared_ptr<vorn::toolbar::toolbar> CommandSiteExImpl::make_toolbar_control(std::uint32_t style) {
  if (!bars_) throw std::logic_error("the command site has no toolbar site");
  return bars_->create_toolbar(style);
}

std::shared_ptr<vis_list> CommandSiteExImpl::add_toolbar(HWND parent, WORD id,
                                                         std::shared_ptr<command_list_impl> list,
                                                         std::uint32_t options) {
  if (id == 0) id = NewCommandId();
  if (vis_lists_.count(id)) throw item_already_exists();
  auto toolbar = std::make_shared<toolbar_list>(static_cast<detail::toolbar_host&>(*this), parent, id,
                                                std::move(list), options);
  toolbar->register_with_lists();
  vis_lists_.emplace(id, toolbar);
  return toolbar;
}

std::shared_ptr<vis_list> CommandSiteExImpl::CreateToolbarFromItems(HWND parent, WORD id,
                                                                    const std::vector<list_item>& items,
                                                                    std::uint32_t options) {
  if (id != 0 && vis_lists_.count(id)) throw item_already_exists();
  auto list = std::make_shared<command_list_impl>(lookup(), 0, 0);
  list->insert_items(items, 0, true);
  return add_toolbar(parent, id, std::move(list), options);
}

std::shared_ptr<vis_list> CommandSiteExImpl::CreateToolbarFromList(HWND parent, WORD id,
                                                                   std::shared_ptr<command_list_impl>&& list,
                                                                   std::uint32_t options) {
  return add_toolbar(parent, id, std::move(list), options);
}

std::shared_ptr<vis_list> CommandSiteExImpl::CreateToolbarSharingList(
    HWND parent, WORD id, const std::shared_ptr<command_list_impl>& list, std::uint32_t options) {
  return add_toolbar(parent, id, list, options);
}

void CommandSiteExImpl::RemoveVisList(WORD id) {
  const auto it = vis_lists_.find(id);
  if (it == vis_lists_.end()) return;
  const auto v = it->second;
  if (v->kind() == 2 && bars_)
    if (auto* rebar = bars_->rebar()) rebar->remove_band(band_window(*v));
  vis_lists_.erase(id);
}

std::vector<std::shared_ptr<vis_list>> CommandSiteExImpl::user_toolbars() const {
  std::vector<std::shared_ptr<vis_list>> out;
  for (const auto& [id, v] : vis_lists_)
    if (v->kind() == 2 && v->is_user_toolbar()) out.push_back(v);
  return out;
}

void CommandSiteExImpl::run_clicked_command(WORD id, HWND toolbar_parent) {
  if (dispatch_command(id, 0, reinterpret_cast<LPARAM>(toolbar_parent))) return;
  if (SendMessageW(main_window_, vorn::QVX_WM_PROCESSCOMMAND, id, 0) == 0)
    SendMessageW(main_window_, WM_COMMAND, id, 0);
}

// ---- rebar bands ----------------------------------------------------------------------------------

int CommandSiteExImpl::GetRebarMode() const {
  auto* rebar = bars_ ? bars_->rebar() : nullptr;
  return rebar ? rebar->get_row_mode() : 0;
}

void CommandSiteExImpl::SetRebarMode(int mode) {
  if (auto* rebar = bars_ ? bars_->rebar() : nullptr) rebar->set_row_mode(mode);
}

void CommandSiteExImpl::watch_band(vis_list& toolbar) {
  const auto control = toolbar.as_toolbar();
  if (!control) return;
  SetWindowLongW(control->window(), GWL_ID, LONG(toolbar.get_list_id()));
  control->resized.push_back([this](vorn::toolbar::toolbar*, std::pair<int, int>) {
    auto* rebar = bars_ ? bars_->rebar() : nullptr;
    if (!rebar) return;
    RECT client{};
    if (!GetClientRect(GetParent(rebar->window()), &client)) return;
    rebar->layout(client.right - client.left, true);
  });
}

void CommandSiteExImpl::AddToolbarBand(const std::shared_ptr<vis_list>& toolbar) {
  watch_band(*toolbar);
  if (auto* rebar = bars_ ? bars_->rebar() : nullptr)
    rebar->add_band(id_name(toolbar->get_list_id()), band_window(*toolbar), true);
  Relayout();
}

void CommandSiteExImpl::ShowToolbarBand(const std::shared_ptr<vis_list>& toolbar, bool show) {
  if (auto* rebar = bars_ ? bars_->rebar() : nullptr) rebar->show_band(band_window(*toolbar), show);
  Relayout();
}

bool CommandSiteExImpl::IsToolbarBandVisible(const std::shared_ptr<vis_list>& toolbar) const {
  auto* rebar = bars_ ? bars_->rebar() : nullptr;
  return rebar && rebar->is_band_visible(band_window(*toolbar));
}

void CommandSiteExImpl::DeleteToolbar(const std::shared_ptr<vis_list>& toolbar) {
  const auto keep = toolbar;  // the caller's reference may live in the map
  if (auto* rebar = bars_ ? bars_->rebar() : nullptr) rebar->remove_band(band_window(*keep));
  RemoveVisList(keep->get_list_id());
  if (const auto list = keep->get_list()) RemoveCommandList(list->get_list_id());
}

void CommandSiteExImpl::Relayout() {
  auto* rebar = bars_ ? bars_->rebar() : nullptr;
  if (!rebar) return;
  RECT client{};
  if (!GetClientRect(main_window_, &client)) client = {};
  bars_->place_below_rebar(rebar->layout(client.right - client.left, false));
}

// ---- scale ----------------------------------------------------------------------------------------

void CommandSiteExImpl::SetToolbarScale(float scale) {
  if (std::isnan(scale) || scale <= 0)
    scale = default_toolbar_scale;
  else
    scale = std::clamp(scale, min_toolbar_scale, max_toolbar_scale);
  if (scale != toolbar_scale_) {
    toolbar_scale_ = scale;
    auto* rebar = bars_ ? bars_->rebar() : nullptr;
    for (const auto& v : user_toolbars()) {
      // The old control lives until its band shows the new one: the rebar drops bands of
      // destroyed windows when it lays out.
      const auto old_control = v->as_toolbar();
      v->recreate();
      v->refresh(true);
      if (rebar && old_control) rebar->replace_window(old_control->window(), band_window(*v));
      watch_band(*v);
    }
  }
  Relayout();
}

// ---- context menus --------------------------------------------------------------------------------

WORD CommandSiteExImpl::ShowContextMenu(const std::shared_ptr<vis_list>& menu, int x, int y,
                                        std::uint32_t flags, std::uint32_t alignment) {
  const auto list = menu ? menu->get_list() : nullptr;
  if (!list) return 0;
  auto items = get_items(shown_entries(*list));
  const bool keyboard = GetKeyState(VK_SHIFT) < 0 && GetKeyState(VK_F10) < 0;
  const auto chosen =
      vorn::menu::show_popup_menu(main_window_, std::move(items), {x, y},
                                  keyboard ? vorn::ui::click_mode::keyboard : vorn::ui::click_mode::mouse,
                                  vorn::menu::alignment(alignment));
  if (!chosen) return 0;
  if (!(flags & 0x01)) ExecuteCommand(*chosen);
  return *chosen;
}

}  // namespace vorn::commands
