/*
 * Copies the current state of each list entry into a menu item, while a submenu is built only when
 * its callback runs.
 */
#include "vintrop/commands/menu_items.hpp"

#include "vintrop/commands/shortcuts.hpp"

namespace vorn::commands {

using vorn::menu::item_flags;

std::u16string shortcut_text(const detail::command_holder& holder) {
  std::u16string text;
  for (const ACCEL& a : holder.shortcuts) {
    if (!text.empty()) text += u", ";
    text += accel_to_text(a);
  }
  return text;
}

std::optional<vorn::menu::item> make_menu_item(const list_entry& entry) {
  if (!entry.command) return std::nullopt;
  const auto& h = *entry.command;
  vorn::menu::item it;
  // An icon handle wins over the icon number; with neither, the item has no icon.
  if (h.icon_handle)
    it.icon = h.icon_handle;
  else if (h.cmd.icon)
    it.icon = svg::imagehash_t(h.cmd.icon);
  it.id = h.cmd.id;
  it.text = h.cmd.text;
  it.shortcut = shortcut_text(h);
  auto bit = [](item_flags f) { return static_cast<std::uint32_t>(f); };
  if (entry.flags & entry_emphasised) it.flags |= bit(item_flags::default_item);
  if (!h.enabled) it.flags |= bit(item_flags::disabled);
  if (h.checked) it.flags |= bit(item_flags::checked);
  if (entry.sublist) {
    it.flags |= bit(item_flags::has_submenu);
    // Captures the sublist and not the entry, which may be gone by then. The shown entries are
    // read on each call, so later changes to commands appear.
    it.submenu = [sublist = entry.sublist] { return get_items(shown_entries(*sublist)); };
  }
  return it;
}

vorn::menu::item_list get_items(const std::vector<list_entry>& entries) {
  vorn::menu::item_list items;
  items.reserve(entries.size());
  for (const auto& e : entries) items.push_back(make_menu_item(e));
  return items;
}

}  // namespace vorn::commands
