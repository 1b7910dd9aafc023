// The shell's own commands: the File, View, Tools, Window, Languages and Help commands, the
// commands that name the menus, the placeholders where components put their items, and the
// language combo box; and their default shortcuts.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/cancellation.hpp"
#include "quarn/future.hpp"
#include "vintrop/commands/command_site.hpp"

namespace vorn {
class string_catalog;
}

namespace vintrop::builtins {

// How a built-in command's visible, enabled or checked state is decided: constant, from the
// frame slots, or from a feature slot (the settings dialog, the keyboard map, document types).
enum class rule : std::uint8_t {
  never,
  always,
  any_frame,
  document_frame,
  docked,
  tabbed,
  settings_dialog,
  keyboard_map,
  document_types
};

struct builtin_definition {
  std::u16string_view name;
  std::u16string_view category;
  std::uint32_t icon;
  rule visible;
  rule enabled;
  rule checked;
  std::uint32_t flags;
};

// The definitions in registration order.
std::span<const builtin_definition> builtin_definitions() noexcept;

// The default shortcuts: (shortcut list text, command name) in the order they are given.
std::span<const std::pair<std::u16string_view, std::u16string_view>> default_shortcuts() noexcept;

inline constexpr std::uint64_t language_combo_width = 110;

// The batch of commands: texts and descriptions from the catalog under the name (without a
// catalog: the program's built-in English table; the name itself when the table lacks it); `language_combo`
// is the factory of "LangCombo".
std::vector<vorn::commands::command> make_builtin_commands(const vorn::string_catalog* catalog,
                                                           vorn::commands::control_factory language_combo);

// Registers the shell's state slots and feature slots, then its commands, then their default shortcuts.
void add_default_commands(vorn::commands::ICommandSiteEx& site, const vorn::string_catalog* catalog,
                          vorn::commands::control_factory language_combo);

// The same as the start-up work runs it: the slots at once, then (unless `cancel` was cancelled by
// then: operation_cancelled, nothing registered) the commands and shortcuts on a pool thread.
quarn::details::future<> start_default_commands(vorn::commands::ICommandSiteEx& site,
                                                const vorn::string_catalog* catalog,
                                                vorn::commands::control_factory language_combo,
                                                quarn::details::cancellation_source cancel);

// A catalog text looked up by its source text, or `fallback` when no table has it.
std::u16string catalog_text(const vorn::string_catalog* catalog, std::u16string_view key, std::size_t variant,
                            std::u16string_view fallback);
// A catalog text looked up by id, or `fallback`.
std::u16string catalog_text(const vorn::string_catalog* catalog, std::uint32_t id,
                            std::u16string_view fallback);

}  // namespace vintrop::builtins
