// The shell's five state slots (clipboard, documents in the active container, document frame
// held, tool frame held, presentation of the last activated client), the predicates the built-in
// commands read them with, and the rules that set them when frames are activated.
#pragma once

#include <array>
#include <cstdint>

#include "vintrop/commands/command_site.hpp"

namespace vintrop::builtins {

using vorn::commands::state_value;

// The slots in registration order.
enum class shell_slot : std::size_t {
  clipboard_not_empty = 0,
  several_documents = 1,
  document_frame_held = 2,
  tool_frame_held = 3,
  presentation = 4,
};

inline constexpr std::array<std::uint32_t, 5> shell_state_identifiers = {0x3EDD619F, 0xF3B5DA64, 0x9AEF4402,
                                                                         0x68954C79, 0x99F0AC7F};

// The site's index of each shell slot (process-wide; filled by register_shell_states).
extern std::array<std::uint64_t, 5> shell_state_slots;

std::size_t slot_index(shell_slot slot) noexcept;

// Registers the five identifiers in order and keeps their indices.
void register_shell_states(vorn::commands::ICommandSiteEx& site);

// Predicates over the table at the process-wide indices: a document or a tool frame is held;
// the document frame slot itself; the presentation slot equals `value`.
vorn::commands::predicate any_frame();
vorn::commands::predicate document_frame();
vorn::commands::predicate presentation_is(state_value value);

// The flag of a container (its type) that shows its clients as tabs of the main area.
inline constexpr std::uint32_t container_in_main_area = 1;

// The presentation value of a tool window: 0 when its frame's presentation query answers 0,
// otherwise 2 when its container is a tab of the main area (`container_in_main_area`), else 1.
state_value tool_presentation(std::uint32_t presentation_query, std::uint32_t container_flags) noexcept;

// Activation of a view: (tool frame held, 1, presentation) in one step, then the count slot.
void view_activated(vorn::commands::ICommandSiteEx& site, bool tool_frame_held, bool presentation_query,
                    bool several_documents);
// Activation of a tool window: (1, document frame held, presentation) in one step.
void tool_window_activated(vorn::commands::ICommandSiteEx& site, bool document_frame_held,
                           state_value presentation);
// Deactivation of a view: no document frame, count slot 0.
void view_deactivated(vorn::commands::ICommandSiteEx& site);
// The clipboard slot.
void clipboard_changed(vorn::commands::ICommandSiteEx& site, bool not_empty);

}  // namespace vintrop::builtins
