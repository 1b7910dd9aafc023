/*
 * Holds the table of the shell's built-in commands and turns it into registered commands with
 * default shortcuts. Each row names rules that make_predicate converts into the visible, enabled
 * and checked predicates, while catalog_text supplies the texts. Registration has a fixed order:
 * state and feature slots, then commands, then shortcuts. add_default_commands does all of it in
 * one call; start_default_commands moves the commands and shortcuts to a pool thread.
 */
#include "vintrop/builtins/builtin_commands.hpp"

#include <array>

#include "quarn/thread_pool.hpp"
#include "vintrop/builtins/feature_states.hpp"
#include "vintrop/builtins/state_slots.hpp"
#include "vorn/core/text/builtin_strings.hpp"
#include "vorn/core/text/string_catalog.hpp"

namespace vintrop::builtins {

using vorn::commands::command;
using vorn::commands::command_control_item;
using vorn::commands::command_placeholder;
using vorn::commands::predicate;

namespace {

constexpr std::uint32_t placeholder = command_placeholder;

// Columns after the name are category, icon, visible, enabled, checked and flags. WindowDock, for
// example, is visible while there is any frame, is enabled whenever visible, and is checked when
// docked. The array size must follow the number of rows: a larger size would leave rows with empty
// names at the end, and a smaller one does not compile. Ids come from the names, so renaming a row
// also means changing the shortcuts and the ids in builtin_actions.cpp.
constexpr std::array<builtin_definition, 33> definitions = {{
    {u"FileOpen", u"File", 0x795E4351, rule::always, rule::document_types, rule::never, 0},
    {u"FileExit", u"File", 0x409CDAAD, rule::always, rule::always, rule::never, 0},
    {u"_FileMenuPlaceholder", u"", 0, rule::never, rule::always, rule::never, placeholder},
    {u"ViewImportConfiguration", u"View", 0xFB94135D, rule::always, rule::always, rule::never, 0},
    {u"ViewExportConfiguration", u"View", 0xF7EFF9C8, rule::always, rule::always, rule::never, 0},
    {u"ViewResetConfiguration", u"View", 0x71C76323, rule::always, rule::always, rule::never, 0},
    {u"ViewLayouts", u"", 0, rule::always, rule::always, rule::never, 0},
    {u"_ViewMenuPlaceholder", u"", 0, rule::never, rule::always, rule::never, placeholder},
    {u"ToolsSettings", u"Tools", 0x425678BD, rule::always, rule::settings_dialog, rule::never, 0},
    {u"WindowPrev", u"Window", 0x8DE8A106, rule::always, rule::any_frame, rule::never, 0},
    {u"WindowNext", u"Window", 0x0E1FB2DA, rule::always, rule::any_frame, rule::never, 0},
    {u"WindowClose", u"Window", 0x94CF8799, rule::any_frame, rule::always, rule::never, 0},
    {u"WindowWindows", u"Window", 0x12BF5998, rule::document_frame, rule::always, rule::never, 0},
    {u"WindowDock", u"Window", 0xA37D4324, rule::any_frame, rule::always, rule::docked, 0},
    {u"WindowTabbed", u"Window", 0x2859DE69, rule::any_frame, rule::always, rule::tabbed, 0},
    {u"LangMore", u"Languages", 0xD39850EA, rule::always, rule::settings_dialog, rule::never, 0},
    {u"LangOnline", u"Languages", 0x5F751DF8, rule::always, rule::always, rule::never, 0},
    {u"HelpKeyboardMap", u"Help", 0x1C44CD63, rule::always, rule::keyboard_map, rule::never, 0},
    {u"_WindowMenuPlaceholder", u"", 0, rule::never, rule::always, rule::never, placeholder},
    {u"_RootToolbarPlaceholder", u"", 0, rule::never, rule::always, rule::never, placeholder},
    {u"_NewMenuItemsPlaceholder", u"", 0, rule::never, rule::always, rule::never, placeholder},
    {u"_ToolsSeparatedPlaceholder", u"", 0, rule::never, rule::always, rule::never, placeholder},
    {u"_ToolsPlaceholder", u"", 0, rule::never, rule::always, rule::never, placeholder},
    {u"MenuFile", u"", 0, rule::always, rule::always, rule::never, 0},
    {u"MenuNew", u"", 0, rule::always, rule::always, rule::never, 0},
    {u"MenuView", u"", 0, rule::always, rule::always, rule::never, 0},
    {u"MenuTools", u"", 0, rule::always, rule::always, rule::never, 0},
    {u"MenuWindow", u"", 0, rule::always, rule::always, rule::never, 0},
    {u"MenuToolWindows", u"", 0, rule::always, rule::always, rule::never, 0},
    {u"MenuHelp", u"", 0, rule::always, rule::always, rule::never, 0},
    {u"_HelpMenuBeginningPlaceholder", u"", 0, rule::never, rule::always, rule::never, placeholder},
    {u"_HelpMenuEndPlaceholder", u"", 0, rule::never, rule::always, rule::never, placeholder},
    {u"LangCombo", u"Languages", 0, rule::always, rule::always, rule::never, command_control_item},
}};

// Each command name here must also be in the definitions, since the shortcut finds its command
// only through the id made from that name.
constexpr std::array<std::pair<std::u16string_view, std::u16string_view>, 5> shortcuts = {{
    {u"Ctrl+O", u"FileOpen"},
    {u"Alt+F4", u"FileExit"},
    {u"Ctrl+Tab", u"WindowNext"},
    {u"Ctrl+Shift+Tab", u"WindowPrev"},
    {u"Ctrl+F4", u"WindowClose"},
}};

// Builds the predicate once, when the command is made; the constant rules become fixed values, and
// the others ask about frames, presentation or features. A new rule needs a case here, or it falls
// through to the final return and acts like never.
predicate make_predicate(rule r) {
  switch (r) {
    case rule::never:
      return state_value(0);
    case rule::always:
      return state_value(1);
    case rule::any_frame:
      return any_frame();
    case rule::document_frame:
      return document_frame();
    case rule::docked:
      return presentation_is(1);
    case rule::tabbed:
      return presentation_is(2);
    case rule::settings_dialog:
      return feature_available(shell_feature::settings_dialog);
    case rule::keyboard_map:
      return feature_available(shell_feature::keyboard_map);
    case rule::document_types:
      return feature_available(shell_feature::document_types);
  }
  return state_value(0);
}

}  // namespace

// The span refers to a constant array with static lifetime, so callers may keep it.
std::span<const builtin_definition> builtin_definitions() noexcept { return definitions; }

std::span<const std::pair<std::u16string_view, std::u16string_view>> default_shortcuts() noexcept {
  return shortcuts;
}

std::u16string catalog_text(const vorn::string_catalog* catalog, std::u16string_view key, std::size_t variant,
                            std::u16string_view fallback) {
  if (!catalog) return std::u16string(fallback);
  try {
    const auto& entry = vorn::lookup_source_text(*catalog, key);
    // An entry without variants serves its whole text as variant 0; other requests go to
    // variant(). A command label asks for variant 0 and its description for variant 1. The result
    // is a copy, so it does not depend on the catalog's lifetime.
    return std::u16string(entry.variants.empty() && variant == 0 ? entry.text : entry.variant(variant));
  } catch (const vorn::no_string_exception&) {
    // Only a missing string leads to the fallback; other exceptions pass on to the caller.
    return std::u16string(fallback);
  }
}

std::u16string catalog_text(const vorn::string_catalog* catalog, std::uint32_t id,
                            std::u16string_view fallback) {
  if (!catalog) return std::u16string(fallback);
  try {
    return std::u16string(vorn::get_string(*catalog, id).text);
  } catch (const vorn::no_string_exception&) {
    return std::u16string(fallback);
  }
}

namespace {

// The program's own English table: the texts of a run without a catalog (null when the program
// carries none).
const vorn::string_catalog* builtin_english() {
  static vorn::string_catalog english;
  // The table is loaded on the first call and reused afterwards. Initialization of a local static
  // is guarded by the language, which matters because start_default_commands can arrive here on a
  // pool thread.
  static const bool installed = vorn::install_string_table(english, vorn::load_builtin_strings(), true);
  return installed ? &english : nullptr;
}

}  // namespace

std::vector<command> make_builtin_commands(const vorn::string_catalog* catalog,
                                           vorn::commands::control_factory language_combo) {
  // This may still leave catalog null, in which case catalog_text returns the fallbacks below.
  if (!catalog) catalog = builtin_english();
  std::vector<command> batch;
  batch.reserve(definitions.size());
  for (const auto& d : definitions) {
    command c;
    // Placeholders and the control item have no texts.
    if (!(d.flags & (command_placeholder | command_control_item))) {
      // The label falls back to the command name and the description to an empty text: without a
      // table, FileExit is shown as "FileExit" with no description.
      c.text = catalog_text(catalog, d.name, 0, d.name);
      c.description = catalog_text(catalog, d.name, 1, u"");
    }
    c.category = d.category;
    c.visible = make_predicate(d.visible);
    c.enabled = make_predicate(d.enabled);
    c.checked = make_predicate(d.checked);
    c.icon = d.icon;
    c.id = vorn::commands::make_command_id(d.name);
    c.flags = d.flags;
    if (d.flags & command_control_item) {
      // Copied, not moved, because the loop may not give up the caller's factory while rows
      // remain.
      c.factory = language_combo;
      c.control_width = language_combo_width;
    }
    batch.push_back(std::move(c));
  }
  return batch;
}

namespace {

void register_commands_and_shortcuts(vorn::commands::ICommandSiteEx& site,
                                     const vorn::string_catalog* catalog,
                                     vorn::commands::control_factory language_combo) {
  auto batch = make_builtin_commands(catalog, std::move(language_combo));
  site.RegisterCommands(batch);
  std::vector<std::pair<std::u16string_view, WORD>> texts;
  // The same function makes the ids of the commands, so "Ctrl+O" gets the id registered for
  // FileOpen. The text views point into the constant shortcuts array and need no copies.
  for (const auto& [text, name] : shortcuts) texts.emplace_back(text, vorn::commands::make_command_id(name));
  site.AddShortcutTexts(texts);
}

}  // namespace

void add_default_commands(vorn::commands::ICommandSiteEx& site, const vorn::string_catalog* catalog,
                          vorn::commands::control_factory language_combo) {
  // The slots come first because the predicates of the commands registered below depend on them.
  register_shell_states(site);
  register_feature_states(site);
  register_commands_and_shortcuts(site, catalog, std::move(language_combo));
}

// As a coroutine this keeps only the reference to the site and the pointer to the catalog, so both
// must stay alive until the returned future has finished. The factory and the cancellation source
// are taken by value.
quarn::details::future<> start_default_commands(vorn::commands::ICommandSiteEx& site,
                                                const vorn::string_catalog* catalog,
                                                vorn::commands::control_factory language_combo,
                                                quarn::details::cancellation_source cancel) {
  register_shell_states(site);
  register_feature_states(site);
  // The last point at which cancelling has an effect: once past it, the commands and shortcuts are
  // registered regardless.
  if (cancel.is_cancelled()) throw quarn::details::operation_cancelled();
  // What follows runs on a pool thread, so looking up the texts and registering the commands do
  // not hold up the thread that began the work.
  co_await quarn::details::resume_on_thread_pool{};
  register_commands_and_shortcuts(site, catalog, std::move(language_combo));
}

}  // namespace vintrop::builtins
