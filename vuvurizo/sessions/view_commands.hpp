// The Edit commands of the terminal views. While a view has the focus it enables Copy (with a
// selection), Paste (while its port is open), Find, Find Next and Go to Line through the shell's
// command-state slots, and clears them when the focus leaves it; the commands the shell routes
// to the view are carried out on it, also Select All, Select None, Clear (the view and its
// scrollback) and Export (the selection, or else the whole text, to a file the user chooses). A
// right click, Shift+F10 or the Menu key opens the views' context menu.
// Find Next searches the view's lines with the last Find's parameters (Shift+F3 backward) and
// reports the outcome; Go to Line asks for a line, 1 being the oldest line of the scrollback. A
// shortcut of one of these commands stays the shell's while the command can act on the view (Paste
// while the clipboard holds text), and so does a function key with Ctrl or Alt that is any
// command's shortcut (Ctrl+F4, Alt+F4); any other key the view sends goes to the device. UI thread
// only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/types.hpp"
#include "valdrin/outside/interfaces.hpp"
#include "vuvurizo/terminal/terminal_search.hpp"

namespace vuvurizo {

class terminal_view;

// What the commands need of the shell; a missing function does nothing (or finds nothing).
struct edit_commands_environment {
  // Sets command-state slots by key (valdrin::view_state_keys).
  std::function<void(std::span<const std::pair<std::uint32_t, std::uintptr_t>> values)> set_states;
  // The parameters of the last accepted Find; null when nobody serves them.
  std::function<const valdrin::find_parameters*()> find_parameters;
  // The outcome of a search; the user is told of a miss.
  std::function<void(bool found)> report_found;
  // Asks the user for a number between the bounds; 0 when cancelled.
  std::function<std::uint64_t(std::uint64_t lower, std::uint64_t upper)> ask_line;
  // The command a shortcut runs (ACCEL's fVirt and key); 0 for none.
  std::function<WORD(BYTE modifiers, WORD key)> command_for_key;
  // Asks the user for the file to export to; nothing when cancelled.
  std::function<std::optional<std::u16string>()> choose_export_file;
  // Tells the user of a failure.
  std::function<void(std::u16string_view message)> show_error;
  // Shows the views' context menu at a screen point; the chosen command comes back to the view.
  std::function<void(POINT at)> show_context_menu;
};

class view_commands : public std::enable_shared_from_this<view_commands> {
 public:
  explicit view_commands(edit_commands_environment environment);

  // Takes the view's focus, selection and routed commands from now on.
  void attach(terminal_view& view);

 private:
  // Where one view's searches look: the selection at the new search, or every line.
  struct search_scope {
    std::optional<text_range> selection;
  };

  void states_of(terminal_view& view, bool focused);
  bool command(terminal_view& view, search_scope& scope, WORD id);
  // Whether the key runs one of these commands and it would act on the view now.
  bool runs_command(terminal_view& view, unsigned virtual_key, key_modifiers modifiers) const;
  bool find_pending() const;
  void find_next(terminal_view& view, search_scope& scope, bool backward);
  void go_to_line(terminal_view& view);
  void export_text(terminal_view& view);

  edit_commands_environment environment_;
  WORD copy_id_, paste_id_, find_id_, find_next_id_, goto_line_id_;
  WORD select_all_id_, select_none_id_, clear_view_id_, export_id_;
};

}  // namespace vuvurizo
