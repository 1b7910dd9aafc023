/*
 * Keeps the shell's activation state in slots of the site's table and builds predicates over them.
 * Registration stores the site's index for each slot in a shared array, and both the setters and
 * the predicates go through that array. It must therefore run before a setter is called or a
 * predicate is evaluated.
 */
#include "vintrop/builtins/state_slots.hpp"

#include <utility>

namespace vintrop::builtins {

using vorn::commands::predicate;
using vorn::commands::predicate_function;
using vorn::commands::state_table;

std::array<std::uint64_t, 5> shell_state_slots{};

std::size_t slot_index(shell_slot slot) noexcept {
  return std::size_t(shell_state_slots[static_cast<std::size_t>(slot)]);
}

void register_shell_states(vorn::commands::ICommandSiteEx& site) {
  site.RegisterStates(shell_state_identifiers, shell_state_slots.data());
}

// The indices are read on each evaluation, so the predicate can be made before the slots are
// registered.
predicate any_frame() {
  return predicate_function([](const state_table& t) -> state_value {
    return t[slot_index(shell_slot::document_frame_held)] != 0 ||
           t[slot_index(shell_slot::tool_frame_held)] != 0;
  });
}

predicate document_frame() {
  return predicate_function(
      [](const state_table& t) { return t[slot_index(shell_slot::document_frame_held)]; });
}

predicate presentation_is(state_value value) {
  return predicate_function([value](const state_table& t) -> state_value {
    return t[slot_index(shell_slot::presentation)] == value;
  });
}

// For example, (1, 1) gives 2, (1, 0) gives 1 and (0, 1) gives 0: a zero query wins over the
// container's flags.
state_value tool_presentation(std::uint32_t presentation_query, std::uint32_t container_flags) noexcept {
  if (presentation_query == 0) return 0;
  return (container_flags & container_in_main_area) ? 2 : 1;
}

void view_activated(vorn::commands::ICommandSiteEx& site, bool tool_frame_held, bool presentation_query,
                    bool several_documents) {
  // Grouped into one SetStateValues call because predicates such as any_frame() read more than one
  // of these slots.
  const std::pair<std::size_t, state_value> values[] = {
      {slot_index(shell_slot::tool_frame_held), tool_frame_held},
      {slot_index(shell_slot::document_frame_held), 1},
      {slot_index(shell_slot::presentation), presentation_query},
  };
  site.SetStateValues(values);
  site.SetState(slot_index(shell_slot::several_documents), several_documents);
}

void tool_window_activated(vorn::commands::ICommandSiteEx& site, bool document_frame_held,
                           state_value presentation) {
  const std::pair<std::size_t, state_value> values[] = {
      {slot_index(shell_slot::tool_frame_held), 1},
      {slot_index(shell_slot::document_frame_held), document_frame_held},
      {slot_index(shell_slot::presentation), presentation},
  };
  site.SetStateValues(values);
}

// Leaves the tool frame and presentation slots alone, so any_frame() still holds if a tool frame
// was held before.
void view_deactivated(vorn::commands::ICommandSiteEx& site) {
  site.SetState(slot_index(shell_slot::document_frame_held), 0);
  site.SetState(slot_index(shell_slot::several_documents), 0);
}

void clipboard_changed(vorn::commands::ICommandSiteEx& site, bool not_empty) {
  site.SetState(slot_index(shell_slot::clipboard_not_empty), not_empty);
}

}  // namespace vintrop::builtins
