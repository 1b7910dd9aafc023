/*
 * Connects features of the shell to the site's state table: registration fills the index array,
 * predicates read the table through it, and publishing writes what the owner offers. Registration
 * has to come before publishing, which uses the indices at once.
 */
#include "vintrop/builtins/feature_states.hpp"

#include <utility>

#include "vintrop/builtins/builtin_owner.hpp"

namespace vintrop::builtins {

using vorn::commands::state_table;
using vorn::commands::state_value;

std::array<std::uint64_t, 3> shell_feature_slots{};

namespace {

std::size_t slot_of(shell_feature feature) noexcept {
  return std::size_t(shell_feature_slots[static_cast<std::size_t>(feature)]);
}

}  // namespace

void register_feature_states(vorn::commands::ICommandSiteEx& site) {
  site.RegisterStates(shell_feature_identifiers, shell_feature_slots.data());
}

vorn::commands::predicate feature_available(shell_feature feature) {
  // The index is looked up when the predicate runs, not when it is made, so a predicate may be
  // built before registration.
  return vorn::commands::predicate_function(
      [feature](const state_table& t) -> state_value { return t[slot_of(feature)] != 0; });
}

void publish_features(vorn::commands::ICommandSiteEx& site, builtin_owner& owner) {
  const std::pair<std::size_t, state_value> values[] = {
      {slot_of(shell_feature::settings_dialog), owner.has_settings_dialog()},
      {slot_of(shell_feature::keyboard_map), owner.has_keyboard_map()},
      {slot_of(shell_feature::document_types), !owner.document_file_types().empty()},
  };
  site.SetStateValues(values);
}

}  // namespace vintrop::builtins
