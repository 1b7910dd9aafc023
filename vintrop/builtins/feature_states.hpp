// Features of the shell that some built-in commands need and that may be missing from a build:
// each has a state slot, set once the main window knows what it offers, and the commands that
// need a feature are enabled only while its slot is set.
#pragma once

#include <array>
#include <cstdint>

#include "vintrop/commands/command_site.hpp"

namespace vintrop::builtins {

class builtin_owner;

enum class shell_feature : std::size_t {
  settings_dialog = 0,
  keyboard_map = 1,
  document_types = 2,  // document objects that offer file types to open
};

inline constexpr std::array<std::uint32_t, 3> shell_feature_identifiers = {0x5E771B65, 0x4B3D7A11,
                                                                           0xD0C7F11E};

// The site's index of each feature slot (process-wide; filled by register_feature_states).
extern std::array<std::uint64_t, 3> shell_feature_slots;

// Registers the feature identifiers (after the shell's state slots, which keep their indices).
void register_feature_states(vorn::commands::ICommandSiteEx& site);

// The predicate of a command that needs `feature`.
vorn::commands::predicate feature_available(shell_feature feature);

// Sets every feature slot from what the owner offers.
void publish_features(vorn::commands::ICommandSiteEx& site, builtin_owner& owner);

}  // namespace vintrop::builtins
