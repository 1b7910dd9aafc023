/*
 * Hangs four newly created components into the tree under fixed paths; making the two props
 * components also points general_settings and notification_settings at their records, so both are
 * set once add_foundation_components returns.
 */
#include "vorn/core/settings/foundation_components.hpp"

#include "vorn/core/settings/general_props.hpp"
#include "vorn/core/settings/lru_component.hpp"
#include "vorn/core/settings/ui_configuration.hpp"

namespace vorn::settings {

void add_foundation_components(root_component& root) {
  root.set_item("Props settings/root/General", create_general_props());
  root.set_item("Props settings/root/Notifications", create_notification_props());
  root.set_item("Settings group.User Interface/LRU", create_lru_component());
  root.set_item("Settings group.User Interface/uiConfig", create_ui_configuration());
}

}  // namespace vorn::settings
