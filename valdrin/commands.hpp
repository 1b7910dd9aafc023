// The extension's commands for the shell's command site: the sixteen state keys, the command
// table with icons, rules and handlers, the default shortcuts, and the menus and the
// "DevicesToolbar" list merged into the shell's default lists.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "valdrin/outside/interfaces.hpp"
#include "vintrop/commands/command.hpp"

namespace vorn {
class string_catalog;
}
namespace vorn::commands {
struct ICommandSiteEx;
}

namespace valdrin {

// The state keys, registered in this order; the index is the slot's position in
// command_state_slots().
enum state_key_index : std::size_t {
  cut_copy_state,
  undo_state,
  redo_state,
  copy_state,
  cut_state,
  paste_state,
  clipboard_state,
  clear_state,
  goto_line_state,
  find_state,
  find_next_state,
  save_state,
  save_as_state,
  debug_state,
  device_selected_state,
  session_running_state,
};
inline constexpr std::array<std::uint32_t, 16> state_keys = {
    0x8FB80DA5u, 0xE1CCE27Fu, 0xE3E27D99u, 0x972F2AC8u, 0x8AE40C27u, 0x2F201E2Cu, 0x3EDD619Fu, 0x2E125096u,
    0x8F281FD2u, 0x0B51D5AEu, 0x55E54123u, 0x55C4C811u, 0xF14DFC3Cu, 0xE6F014CEu, 0x872F6392u, 0x596441E4u};
// The terminal views set these by key.
static_assert(state_keys[copy_state] == view_state_keys::copy &&
              state_keys[paste_state] == view_state_keys::paste &&
              state_keys[goto_line_state] == view_state_keys::goto_line &&
              state_keys[find_state] == view_state_keys::find);

// A command's or list's id: the atom of its name, as the shell's command site makes it.
WORD command_id(std::u16string_view name);

// The handler of each command that has one, by command name; returns whether it ran.
using command_action = std::function<bool(std::u16string_view name)>;

// The batch of the table, texts (menu and description) looked up by command name in `catalog`.
// Throws vorn::no_string_exception for a missing text.
std::vector<vorn::commands::command> make_command_batch(const vorn::string_catalog& catalog,
                                                        const command_action& action);

// Registers the state keys into command_state_slots(), on the calling thread.
void register_state_keys(vorn::commands::ICommandSiteEx& site);
// Registers the batch and then the default shortcuts, each in one call.
void register_commands(vorn::commands::ICommandSiteEx& site, std::vector<vorn::commands::command>& batch);
// The Edit menu, the File and Help items, the New-menu entry, the "DevicesToolbar" list named
// `toolbar_name` and the "DevicesMenu" sharing it. Exceptions of the site end it.
void add_menus(vorn::commands::ICommandSiteEx& site, std::u16string toolbar_name);

// The enable rule (or visibility rule) of a command for slot values given by key index, as
// the site evaluates it; for tests and the host tool. Throws std::out_of_range for a name that
// is not in the table.
bool command_enabled(std::u16string_view name, const std::array<std::uintptr_t, 16>& values);
bool command_visible(std::u16string_view name, const std::array<std::uintptr_t, 16>& values);

// The default shortcuts as (text, command name), in registration order.
struct default_shortcut {
  std::u16string_view text;
  std::u16string_view command;
};
extern const std::array<default_shortcut, 10> default_shortcuts;

inline constexpr std::u16string_view devices_toolbar_name = u"DevicesToolbar";
inline constexpr std::u16string_view devices_menu_name = u"DevicesMenu";
inline constexpr std::uint32_t devices_toolbar_kind = 11;

}  // namespace valdrin
