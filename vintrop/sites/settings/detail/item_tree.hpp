// The walks of the settings site over the root record's item tree: placing a component at a
// path, finding one, listing a folder's components, and collecting every component with its
// path (so that a failed load can put the live objects back).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/settings/root_component.hpp"

namespace vorn::nsm::detail {

using vorn::settings::items_map;
using vorn::settings::settings_item;
using component_ptr = vorn::nsm::details::com_ptr<vorn::nsm::details::IComponent>;

// Places `component` at `path` below `root` (made when missing). An empty node or a missing
// segment becomes a folder; a component in the middle of the path takes the rest of the path
// and the component as its own child; the last segment's entry is replaced.
void place_component(std::unique_ptr<items_map>& root, std::string_view path, component_ptr component);

// The component at `path`, or null: a missing segment, a path that ends at a folder and a
// component in the middle that keeps no child all give null.
component_ptr find_component(const items_map* root, std::string_view path);

// The components of the folder at `path` (recursively those of its sub-folders too).
std::vector<component_ptr> folder_components(const items_map* root, std::string_view path, bool recursive);

// Every component of the tree with its full path.
void collect_components(const items_map* root, std::string& prefix,
                        std::vector<std::pair<std::string, component_ptr>>& out);

}  // namespace vorn::nsm::detail
