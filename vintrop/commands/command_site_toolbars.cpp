// The command site's toolbar lists (made from items or lists, removed, clicked) and its context
// menus; their bands in the rebar belong to the command bar manager.
#include "platform/window/input.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"
#include "vintrop/commands/command_site_impl.hpp"
#include "vintrop/commands/menu_items.hpp"
#include "vintrop/commands/toolbar_list.hpp"
#include "vorn/core/base/window_messages.hpp"
#include "vorn/ui/menu/menu_window.hpp"

namespace vorn::commands {

// ---- toolbars -----------------------------------------------------------------------------------

std::shared_ptr<vorn::toolbar::toolbar> CommandSiteExImpl::make_toolbar_control(std::uint32_t style) {
  return command_bars_.make_toolbar_control(style);
}

std::shared_ptr<vis_list> CommandSiteExImpl::add_toolbar(HWND parent, WORD id,
                                                         std::shared_ptr<command_list_impl> list,
                                                         std::uint32_t options) {
  // Id 0 asks for a fresh id. The result still has to pass the check below, just like an id chosen
  // by the caller.
  if (id == 0) id = NewCommandId();
  if (vis_lists_.count(id)) throw item_already_exists();
  auto toolbar = std::make_shared<toolbar_list>(static_cast<detail::toolbar_host&>(*this), parent, id,
                                                std::move(list), options);
  // A separate step on the finished toolbar, since no shared_ptr to it exists until make_shared
  // has returned. It also comes before the emplace: if it throws, the site's map has no entry for
  // the toolbar.
  toolbar->register_with_lists();
  vis_lists_.emplace(id, toolbar);
  return toolbar;
}

std::shared_ptr<vis_list> CommandSiteExImpl::CreateToolbarFromItems(HWND parent, WORD id,
                                                                    const std::vector<list_item>& items,
                                                                    std::uint32_t options) {
  // Checked before any list is built, so a taken id fails without wasted work. Id 0 is let through
  // because add_toolbar picks the real id later.
  if (id != 0 && vis_lists_.count(id)) throw item_already_exists();
  // This list is not entered in lists_ here; it is moved into the toolbar, which then holds it.
  auto list = std::make_shared<command_list_impl>(lookup(), 0, 0);
  list->insert_items(items, 0, true);
  return add_toolbar(parent, id, std::move(list), options);
}

std::shared_ptr<vis_list> CommandSiteExImpl::CreateToolbarFromList(HWND parent, WORD id,
                                                                   std::shared_ptr<command_list_impl>&& list,
                                                                   std::uint32_t options) {
  // The caller's pointer is emptied before add_toolbar runs, so it is gone even when the id turns
  // out to be taken.
  return add_toolbar(parent, id, std::move(list), options);
}

std::shared_ptr<vis_list> CommandSiteExImpl::CreateToolbarSharingList(
    HWND parent, WORD id, const std::shared_ptr<command_list_impl>& list, std::uint32_t options) {
  // Copies the pointer, so the caller and the toolbar work on the same list and a change to it
  // concerns both.
  return add_toolbar(parent, id, list, options);
}

void CommandSiteExImpl::RemoveVisList(WORD id) {
  const auto it = vis_lists_.find(id);
  if (it == vis_lists_.end()) return;
  // The copy keeps the object alive while its band is removed and its entry erased.
  const auto v = it->second;
  // Kind 2 marks the toolbars, and only they are taken out of the rebar.
  if (v->kind() == 2) command_bars_.remove_band(*v);
  // Erases by id and not through the iterator, which stays correct even if removing the band has
  // touched the map.
  vis_lists_.erase(id);
}

std::vector<std::shared_ptr<vis_list>> CommandSiteExImpl::user_toolbars() const {
  std::vector<std::shared_ptr<vis_list>> out;
  // The map is ordered by id, so the toolbars come out by ascending id and not in the order they
  // were made.
  for (const auto& [id, v] : vis_lists_)
    if (v->kind() == 2 && v->is_user_toolbar()) out.push_back(v);
  return out;
}

void CommandSiteExImpl::run_clicked_command(WORD id, HWND toolbar_parent) {
  if (dispatch_command(id, 0, reinterpret_cast<LPARAM>(toolbar_parent))) return;
  // A result of 0 means that the main window did not take the command, and only then is it sent
  // again as a plain WM_COMMAND. Swapping or joining the two sends could run a command twice.
  if (SendMessageW(main_window_, vorn::QVX_WM_PROCESSCOMMAND, id, 0) == 0)
    SendMessageW(main_window_, WM_COMMAND, id, 0);
}

// ---- context menus --------------------------------------------------------------------------------

WORD CommandSiteExImpl::ShowContextMenu(const std::shared_ptr<vis_list>& menu, int x, int y,
                                        std::uint32_t flags, std::uint32_t alignment) {
  const auto list = menu ? menu->get_list() : nullptr;
  if (!list) return 0;
  auto items = get_items(shown_entries(*list));
  // GetKeyState sets the top bit of its SHORT for a key that is down, hence the test for a
  // negative value. Both keys must be down for the menu to open in keyboard mode.
  const bool keyboard = GetKeyState(VK_SHIFT) < 0 && GetKeyState(VK_F10) < 0;
  const auto chosen =
      vorn::menu::show_popup_menu(main_window_, std::move(items), {x, y},
                                  keyboard ? vorn::ui::click_mode::keyboard : vorn::ui::click_mode::mouse,
                                  vorn::menu::alignment(alignment));
  if (!chosen) return 0;
  // With bit 0x01 set the choice is only returned and the caller has to run it. Without the bit it
  // has already run on return, so the caller must not run it again.
  if (!(flags & 0x01)) ExecuteCommand(*chosen);
  return *chosen;
}

}  // namespace vorn::commands
