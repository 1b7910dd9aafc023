// What the valdrin module keeps for the whole process: the host's activator and service
// registry (stored by the entry), its two string catalogs, the command-state slots its rules
// read, the Find history, and the module object that command and service handlers may reach.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>

#include "platform/base/types.hpp"
#include "vorn/core/base/services/services.hpp"

namespace vorn {
struct IActivator;
class string_catalog;
}  // namespace vorn

namespace valdrin {

class extension_t;

// Stored by every call of the entry: the activator (no reference) and its service registry,
// which also becomes this module's vorn::services::process_services.
void set_host(vorn::IActivator* activator) noexcept;
vorn::IActivator* host_activator() noexcept;
vorn::services::IServices* host_services() noexcept;

// The module this code is linked into (its resources).
HMODULE module_handle() noexcept;

// The catalog of the extension's own texts (pack block -> "STRINGS" 101 -> the shell's chain)
// and the catalog of the common words ("STRINGS" 111 and the pack's "common" block).
vorn::string_catalog& module_catalog() noexcept;
vorn::string_catalog& common_catalog() noexcept;

// The command site's slot of each of the sixteen state keys, filled by AddCommands.
inline constexpr std::size_t state_slot_count = 16;
using state_slot_table = std::array<std::uint64_t, state_slot_count>;
state_slot_table& command_state_slots() noexcept;

// The module object that handlers may call: set by initialise, cleared by shutdown. Handlers
// capture their object and act only while it is this one.
void set_live_extension(extension_t* object) noexcept;
bool is_live_extension(const extension_t* object) noexcept;

// One entry of the Find history.
struct find_history_entry {
  std::u16string display;
  std::u16string key;
  std::uint32_t value = 0;
};
inline constexpr std::size_t find_history_limit = 10;
// Oldest first; at most find_history_limit entries. UI thread only.
std::deque<find_history_entry>& find_history() noexcept;

}  // namespace valdrin
