/*
 * Describes the extension's commands in one constant table and turns it into what the shell's
 * command site takes: a batch of command objects, state slots, shortcut texts, menus and a toolbar
 * list. The rules in the table are plain functions over sixteen slot values, and predicate_of
 * wraps them so that they can run on the site's own state table. Registering the state keys fills
 * the slot numbers that gather reads at evaluation time, so it must come before a rule is
 * evaluated. Commands, shortcuts and list entries are tied together by the atom of their name, so
 * a name must be spelled alike wherever it is used.
 */
#include "valdrin/commands.hpp"

#include <stdexcept>
#include <string>

#include "platform/window/atoms.hpp"
#include "valdrin/module.hpp"
#include "valdrin/strings.hpp"
#include "vintrop/commands/command_list.hpp"
#include "vintrop/commands/command_site.hpp"
#include "vorn/core/text/string_catalog.hpp"

namespace valdrin {
namespace {

using vorn::commands::command;
using vorn::commands::command_list_base_ex;
using vorn::commands::list_item;
using vorn::commands::state_table;
using vorn::commands::state_value;
using slot_values = std::array<std::uintptr_t, 16>;
using rule = bool (*)(const slot_values&);

// Rules read the slots by key index.
bool always(const slot_values&) { return true; }
// Cut and copy share one slot and also have one each, so a view can switch on both together or
// either alone.
bool cut_rule(const slot_values& s) { return s[cut_copy_state] || s[cut_state]; }
bool copy_rule(const slot_values& s) { return s[cut_copy_state] || s[copy_state]; }
// Paste needs both slots: with `paste_state` 1 and `clipboard_state` 0 the command stays disabled.
bool paste_rule(const slot_values& s) { return s[paste_state] && s[clipboard_state]; }
bool find_next_rule(const slot_values& s) { return s[find_state] && s[find_next_state]; }
// Start hides only while a selected device has a running session, the same condition that makes
// SessionEdit visible, so the two take turns. With no device selected (0, 0) Start is visible but
// start_enabled returns false, so it shows greyed.
bool start_visible(const slot_values& s) { return !(s[device_selected_state] && s[session_running_state]); }
bool start_enabled(const slot_values& s) { return s[device_selected_state] && !s[session_running_state]; }
bool running_rule(const slot_values& s) { return s[device_selected_state] && s[session_running_state]; }
// Each key gives its own instantiation, a plain function whose address fits the `rule` pointer; a
// lambda capturing the key would not.
template <std::size_t Key>
bool slot_rule(const slot_values& s) {
  return s[Key] != 0;
}

struct command_definition {
  std::u16string_view name;
  std::u16string_view category;
  std::uint32_t icon;
  rule visible;
  rule enabled;
  bool handled;  // runs a handler of the module object
};

constexpr std::u16string_view file = u"File", edit = u"Edit", help = u"Help", sessions = u"Sessions",
                              tools = u"Tools";

// The array size must follow the number of entries. With a larger size the extra elements would be
// value-initialized, with empty names and null rule pointers that predicate_of would later call.
constexpr std::array<command_definition, 27> definitions = {{
    {u"FileSave", file, 0x8A7951B0u, always, slot_rule<save_state>, false},
    {u"FileSaveAs", file, 0xB362D450u, always, slot_rule<save_as_state>, false},
    {u"EditUndo", edit, 0x5E31EE51u, always, slot_rule<undo_state>, false},
    {u"EditRedo", edit, 0x20D72933u, always, slot_rule<redo_state>, false},
    {u"EditCut", edit, 0x6B622A9Du, always, cut_rule, false},
    {u"EditCopy", edit, 0x904AFF76u, always, copy_rule, false},
    {u"EditPaste", edit, 0x1E71566Au, always, paste_rule, false},
    {u"EditClear", edit, 0x2C10CF78u, always, slot_rule<clear_state>, false},
    {u"EditGotoLine", edit, 0x5B382E0Cu, always, slot_rule<goto_line_state>, false},
    {u"EditSelectAll", edit, 0x1AEB47C2u, always, always, false},
    {u"EditSelectNone", edit, 0x92368AF9u, always, always, false},
    {u"EditSelectPacket", edit, 0, always, always, false},
    {u"EditFind", edit, 0xA3DB934Cu, always, slot_rule<find_state>, true},
    {u"EditFindNext", edit, 0xF1E5D485u, always, find_next_rule, false},
    {u"EditExport", edit, 0x10B281F5u, always, always, false},
    {u"EditClearView", edit, 0x2C10CF78u, always, always, false},
    {u"EditColors", edit, 0x1238545Au, always, always, true},
    {u"FilteringX", edit, 0, always, always, false},
    {u"HelpContents", help, 0x76F8107Cu, always, always, true},
    {u"HelpAbout", help, 0x926FC25Fu, always, always, true},
    {u"SessionStart", sessions, 0xE6A390FFu, start_visible, start_enabled, false},
    {u"SessionStop", sessions, 0x6534EA05u, always, running_rule, false},
    {u"SessionEdit", sessions, 0xDC7CDFB1u, running_rule, always, false},
    {u"ConnectRemotePort", tools, 0xC1E54397u, always, always, true},
    {u"CreateVirtualPort", tools, 0xFE6BEECCu, always, always, true},
    {u"MonitorPort", tools, 0x42E21BF0u, always, always, true},
    {u"SplitPort", tools, 0xF687AA42u, always, always, true},
}};

// The slot values of the site's table by key index.
slot_values gather(const state_table& table) {
  // The site chooses the slot numbers, so `slots[key]` translates a key index into a position in
  // its table. If `slots[find_state]` is 40, `values[find_state]` gets `table[40]`, and the rules
  // can keep indexing by enumerator.
  slot_values values{};
  const auto& slots = command_state_slots();
  for (std::size_t key = 0; key < values.size(); ++key) values[key] = table[slots[key]];
  return values;
}

// A predicate over the site's table; the function pointer is all it holds.
vorn::commands::predicate predicate_of(rule r) {
  // The constant case is recognised by its function address and becomes a fixed value, so these
  // commands do not gather sixteen slots at each evaluation.
  if (r == always) return state_value(1);
  return vorn::commands::predicate_function([r](const state_table& t) { return state_value(r(gather(t))); });
}

const command_definition& definition_of(std::u16string_view name) {
  for (const auto& d : definitions)
    if (d.name == name) return d;
  throw std::out_of_range("no such command");
}

WORD id_of(std::u16string_view name) { return command_id(name); }
// An empty first field and zero flags make a plain command entry. The MenuEdit entry in add_menus
// fills both, with its list and `entry_has_sublist`.
list_item item(std::u16string_view name) { return {{}, {}, id_of(name), 0}; }
list_item separator() { return {}; }

// Lists are changed through their interface: the shell owns their code.
command_list_base_ex& list_of(vorn::commands::ICommandSiteEx& site, std::u16string_view name, bool create,
                              std::uint32_t kind) {
  // `create` is true for the Edit menu and the devices toolbar, which this module adds, and false
  // for lists expected from the shell. A list the site does not return becomes an exception, which
  // ends add_menus at that point.
  auto list = site.GetCommandList(id_of(name), create, kind);
  if (!list) throw std::runtime_error("command list missing");
  return *list;
}

}  // namespace

// The copy into a string supplies the terminating null that a view need not have. Adding the same
// name again yields the same atom, and atom names ignore case, so ids can be computed afresh
// wherever they are needed.
WORD command_id(std::u16string_view name) { return AddAtomW(std::u16string(name).c_str()); }

// A comma separates alternative key combinations for one command. The text is handed to the site
// unsplit.
const std::array<default_shortcut, 10> default_shortcuts = {{
    {u"F1", u"HelpContents"},
    {u"Ctrl+F", u"EditFind"},
    {u"F3", u"EditFindNext"},
    {u"Ctrl+G", u"EditGotoLine"},
    {u"Ctrl+C,Ctrl+Ins", u"EditCopy"},
    {u"Ctrl+X,Shift+Del", u"EditCut"},
    {u"Ctrl+V,Shift+Ins", u"EditPaste"},
    {u"Ctrl+Z", u"EditUndo"},
    {u"Ctrl+Y", u"EditRedo"},
    {u"Ctrl+S", u"FileSave"},
}};

std::vector<command> make_command_batch(const vorn::string_catalog& catalog, const command_action& action) {
  std::vector<command> batch;
  // Room for the 27 table entries and the two commands appended after the loop, 29 in all.
  batch.reserve(definitions.size() + 2);
  for (const auto& d : definitions) {
    command c;
    c.text = text_of_key(catalog, d.name, 0);
    c.description = text_of_key(catalog, d.name, 1);
    c.category = d.category;
    c.visible = predicate_of(d.visible);
    c.enabled = predicate_of(d.enabled);
    c.icon = d.icon;
    c.id = id_of(d.name);
    // The handler outlives this call, so it holds its own copy of `action`. Keeping `name` as a
    // view is fine because it points into a string literal of the table. With an empty `action` no
    // command gets a handler.
    if (d.handled && action) c.handler = [action, name = d.name](WORD) { return action(name); };
    batch.push_back(std::move(c));
  }
  command placeholder;
  // The placeholder has no text, so nothing is looked up in the catalog for it.
  placeholder.id = id_of(u"_EditMenuPlaceholder");
  placeholder.flags = vorn::commands::command_placeholder;
  batch.push_back(std::move(placeholder));
  command menu_group;
  menu_group.text = text_of_key(catalog, u"MenuEdit", 0);
  menu_group.description = text_of_key(catalog, u"MenuEdit", 1);
  menu_group.visible = state_value(1);
  menu_group.enabled = state_value(1);
  // The id equals that of the list add_menus creates under the same name, which ties this text to
  // the Edit entry in the root menu.
  menu_group.id = id_of(u"MenuEdit");
  batch.push_back(std::move(menu_group));
  return batch;
}

void register_state_keys(vorn::commands::ICommandSiteEx& site) {
  // The call takes the keys in enumerator order and the slot array as its output, so position i in
  // both belongs to the same state. Reordering one side alone would make the rules read the wrong
  // states.
  site.RegisterStates(state_keys, command_state_slots().data());
}

void register_commands(vorn::commands::ICommandSiteEx& site, std::vector<command>& batch) {
  site.RegisterCommands(batch);
  // The views point into `default_shortcuts`, which has static storage, and the ids are the same
  // atoms that the batch uses.
  std::vector<std::pair<std::u16string_view, WORD>> texts;
  for (const auto& s : default_shortcuts) texts.emplace_back(s.text, id_of(s.command));
  site.AddShortcutTexts(texts);
}

void add_menus(vorn::commands::ICommandSiteEx& site, std::u16string toolbar_name) {
  list_of(site, u"MenuEdit", true, 0)
      .insert_items({item(u"EditUndo"), item(u"EditRedo"), separator(), item(u"EditCut"), item(u"EditCopy"),
                     item(u"EditPaste"), item(u"EditClear"), separator(), item(u"EditFind"),
                     item(u"EditFindNext"), separator(), item(u"EditGotoLine")},
                    0, true);
  auto& help_menu = list_of(site, u"MenuHelp", false, 0);
  help_menu.insert_items({item(u"HelpContents"), separator()}, id_of(u"_HelpMenuBeginningPlaceholder"), true);
  help_menu.insert_items({separator(), item(u"HelpAbout")}, 0, true);
  // The terminal component's command, when it registered one (its commands come before the
  // menus): an unknown id would fail the insertion and every one after it.
  if (vorn::commands::has_command(site, id_of(u"VuvurizoNewSession")))
    list_of(site, u"MenuNew", false, 0)
        .insert_items({item(u"VuvurizoNewSession")}, id_of(u"_NewMenuItemsPlaceholder"), false);
  // The Edit list must exist by now: the lookup below passes false for `create` and would not make
  // one, leaving the root entry without its submenu.
  const WORD edit_menu = id_of(u"MenuEdit");
  list_of(site, u"MenuRoot", false, 0)
      .insert_items(
          {{site.GetCommandList(edit_menu, false, 0), {}, edit_menu, vorn::commands::entry_has_sublist}},
          id_of(u"MenuFile"), true);
  list_of(site, u"MenuFile", false, 0)
      .insert_items({item(u"FileSave"), item(u"FileSaveAs")}, id_of(u"_FileMenuPlaceholder"), false);
  auto& toolbar = list_of(site, devices_toolbar_name, true, devices_toolbar_kind);
  toolbar.insert_items(
      {item(u"SessionStart"), item(u"SessionStop"), item(u"SessionEdit"), separator(), item(u"MonitorPort"),
       item(u"CreateVirtualPort"), item(u"ConnectRemotePort"), item(u"SplitPort")},
      0, true);
  toolbar.set_name(std::move(toolbar_name), 0);
  // The toolbar was created above, so this lookup with `create` false finds it, and the menu is
  // built on the same list instead of a second copy of the items.
  site.CreateMenuSharingList(id_of(devices_menu_name),
                             site.GetCommandList(id_of(devices_toolbar_name), false, 0));
}

// Calls the table's rule directly, without the slot translation in gather. For EditCut, an array
// with just `values[cut_state]` set to 1 gives true.
bool command_enabled(std::u16string_view name, const std::array<std::uintptr_t, 16>& values) {
  return definition_of(name).enabled(values);
}

bool command_visible(std::u16string_view name, const std::array<std::uintptr_t, 16>& values) {
  return definition_of(name).visible(values);
}

}  // namespace valdrin
