// The foundation's own settings components at their places in the item tree: the general and
// notification settings ("Props settings/root/General", ".../Notifications"), the recent files
// ("Settings group.User Interface/LRU") and the UI configuration (".../uiConfig").
#pragma once

#include "vorn/core/settings/root_component.hpp"

namespace vorn::settings {

void add_foundation_components(root_component& root);

}  // namespace vorn::settings
