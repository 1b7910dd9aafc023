/*
 * Binds a terminal view to the shell's Edit commands through callbacks that `attach` installs on
 * the view. A key goes through `runs_command`, which only decides whether the shell keeps it; a
 * command routed to the view goes through `command`, which acts on it. Both compare ids made once
 * in the constructor. The commands object holds no state of a view, so one object can serve
 * several: what a view's searches must remember lives in a `search_scope` made by `attach` and
 * shared by its callbacks. The shell is reached through the functions of `environment_`.
 */
#include "vuvurizo/sessions/view_commands.hpp"

#include <filesystem>
#include <system_error>

#include "platform/base/atomic_file.hpp"
#include "platform/base/utf.hpp"
#include "platform/window/accelerators.hpp"
#include "platform/window/atoms.hpp"
#include "platform/window/clipboard.hpp"
#include "platform/window/input.hpp"
#include "vuvurizo/terminal/terminal_view.hpp"

namespace vuvurizo {
namespace {

// A command's id is the atom of its name, as the shell's command site makes it.
WORD command_id(const char16_t* name) { return AddAtomW(name); }

}  // namespace

// Adding a name that already has an atom gives the same atom again, so these ids equal the ones
// view_menu.cpp makes from the same names. The spelling must agree in both places.
view_commands::view_commands(edit_commands_environment environment)
    : environment_(std::move(environment)),
      copy_id_(command_id(u"EditCopy")),
      paste_id_(command_id(u"EditPaste")),
      find_id_(command_id(u"EditFind")),
      find_next_id_(command_id(u"EditFindNext")),
      goto_line_id_(command_id(u"EditGotoLine")),
      select_all_id_(command_id(u"EditSelectAll")),
      select_none_id_(command_id(u"EditSelectNone")),
      clear_view_id_(command_id(u"EditClearView")),
      export_id_(command_id(u"EditExport")) {}

// The object must already be owned by a `shared_ptr`, or `shared_from_this` throws. The callbacks
// hold the view by reference, so they must not outlive it.
void view_commands::attach(terminal_view& view) {
  auto scope = std::make_shared<search_scope>();
  // The view's callbacks keep the commands alive as long as the view.
  view.on_edit_state([self = shared_from_this(), &view](bool focused) { self->states_of(view, focused); });
  view.on_command(
      [self = shared_from_this(), &view, scope](WORD id) { return self->command(view, *scope, id); });
  // Shares `scope` with the command callback, so searching backward stays within the selection the
  // last new search took. False when there is no pattern to search for.
  view.on_find_previous([self = shared_from_this(), &view, scope] {
    if (!self->find_pending()) return false;
    self->find_next(view, *scope, true);
    return true;
  });
  view.on_key_command([self = shared_from_this(), &view](unsigned virtual_key, key_modifiers modifiers) {
    return self->runs_command(view, virtual_key, modifiers);
  });
  view.on_context_menu(environment_.show_context_menu);
}

bool view_commands::find_pending() const {
  const valdrin::find_parameters* parameters =
      environment_.find_parameters ? environment_.find_parameters() : nullptr;
  return parameters && !parameters->pattern.empty();
}

bool view_commands::runs_command(terminal_view& view, unsigned virtual_key, key_modifiers modifiers) const {
  // Virtual-key codes fit in a byte; a larger value cannot be a shortcut.
  if (!environment_.command_for_key || virtual_key > 0xFF) return false;
  // Builds the modifier byte of an ACCEL: Ctrl+Shift+C gives FVIRTKEY | FSHIFT | FCONTROL = 1 | 4
  // | 8 = 13, with key 0x43.
  BYTE flags = FVIRTKEY;
  if (has(modifiers, key_modifiers::shift)) flags |= FSHIFT;
  if (has(modifiers, key_modifiers::ctrl)) flags |= FCONTROL;
  if (has(modifiers, key_modifiers::alt)) flags |= FALT;
  const WORD id = environment_.command_for_key(flags, static_cast<WORD>(virtual_key));
  if (id == 0) return false;
  const bool function_key =
      virtual_key >= static_cast<unsigned>(VK_F1) && virtual_key <= static_cast<unsigned>(VK_F12);
  // Must come before the id checks, since the id may belong to a command this class does not know.
  if (function_key && (has(modifiers, key_modifiers::ctrl) || has(modifiers, key_modifiers::alt)))
    return true;
  if (id == copy_id_) return view.selection().has_value();
  // With nothing to paste the key is the device's (Ctrl+V sends its control character).
  if (id == paste_id_) return !view.closed_message() && IsClipboardFormatAvailable(CF_UNICODETEXT);
  if (id == find_next_id_) return find_pending();
  return id == find_id_ || id == goto_line_id_ || id == select_all_id_ || id == select_none_id_ ||
         id == clear_view_id_ || id == export_id_;
}

void view_commands::states_of(terminal_view& view, bool focused) {
  if (!environment_.set_states) return;
  namespace keys = valdrin::view_state_keys;
  // Without the focus every value is 0, so the same call that enables the slots also clears them.
  const std::pair<std::uint32_t, std::uintptr_t> values[] = {
      {keys::copy, focused && view.selection()},
      {keys::paste, focused && !view.closed_message()},
      {keys::goto_line, focused},
      {keys::find, focused},
  };
  environment_.set_states(values);
}

// False for an id not carried out here. That includes Find, although `runs_command` leaves its key
// to the shell.
bool view_commands::command(terminal_view& view, search_scope& scope, WORD id) {
  if (id == find_next_id_)
    find_next(view, scope, false);
  else if (id == goto_line_id_)
    go_to_line(view);
  else if (id == copy_id_)
    view.copy_selection();
  else if (id == paste_id_)
    view.paste_clipboard();
  else if (id == select_all_id_)
    view.select_all();
  else if (id == select_none_id_)
    view.select_none();
  else if (id == clear_view_id_)
    view.clear_text();
  else if (id == export_id_)
    export_text(view);
  else
    return false;
  return true;
}

void view_commands::find_next(terminal_view& view, search_scope& scope, bool backward) {
  const valdrin::find_parameters* parameters =
      environment_.find_parameters ? environment_.find_parameters() : nullptr;
  if (!parameters) return;
  const bool fresh = parameters->flags & valdrin::find_parameters::new_search;
  // Taken only at a new search and kept for the following ones, which stay in that range even if
  // the view's selection changes. Without a selection the scope is the whole text.
  if (fresh) scope.selection = parameters->scope == 1 ? view.selection() : std::nullopt;
  const text_range within = scope.selection.value_or(whole_text(view.screen()));
  search_options options;
  options.match_case = parameters->flags & valdrin::find_parameters::match_case;
  options.whole_word = parameters->flags & valdrin::find_parameters::whole_word;
  options.backward = backward;
  // Within a selection the search ends at its end; the whole text goes round.
  options.wrap = !scope.selection;
  // A new search within a selection starts at its near edge for the direction. Otherwise it goes
  // on from the caret, or, going backward, from the start of the selected text.
  terminal_position start = view.caret();
  if (fresh && scope.selection)
    start = backward ? within.to : within.from;
  else if (auto selected = view.selection(); backward && selected)
    start = selected->from;
  const auto found = find_text(view.screen(), parameters->pattern, start, within, options);
  if (found) view.show_found(*found);
  if (environment_.report_found) environment_.report_found(found.has_value());
}

void view_commands::go_to_line(terminal_view& view) {
  const std::uint64_t count = view.screen().line_count();
  const std::uint64_t line = environment_.ask_line ? environment_.ask_line(1, count) : 0;
  // Lines are asked for from 1 but the view counts from 0: of 5 lines, answer 5 goes to index 4,
  // while 0 (cancelled) and 6 do nothing.
  if (line >= 1 && line <= count) view.go_to_line(static_cast<size_t>(line - 1));
}

void view_commands::export_text(terminal_view& view) {
  // The text as it is when the user asks: the device may write on while the dialog is open.
  std::string text = view.selection() ? view.selected_text() : view.all_text();
  // Ends the last line; empty text stays empty and still gives a file.
  if (!text.empty() && text.back() != '\n') text += '\n';
  const auto path = environment_.choose_export_file ? environment_.choose_export_file() : std::nullopt;
  if (!path || path->empty()) return;
  const std::error_code error =
      tess::write_file_atomically(std::filesystem::path(tess::utf16_to_utf8(*path)), text);
  if (error && environment_.show_error)
    environment_.show_error(u"The text could not be exported to " + *path + u": " +
                            tess::utf8_to_utf16(error.message(), u'\uFFFD') + u".");
}

}  // namespace vuvurizo
