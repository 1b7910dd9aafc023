/*
 * Walks a tree of name-to-item maps by a '/'-separated path, handling one segment per loop turn.
 * Each item holds either a component pointer or a folder with its own map, and a folder's map may
 * be null. Lookups and listings treat a null map as empty and change nothing; placing creates the
 * maps it needs. Listing first finds the folder and then gathers its components, while collecting
 * visits the whole tree and builds each path as it goes.
 */
#include "vintrop/sites/settings/detail/item_tree.hpp"

namespace vorn::nsm::detail {

namespace {

// The second part has a null data pointer only when there is no slash, and callers test that
// rather than emptiness. "A/B" gives "A" and "B"; "A/" gives "A" and an empty but non-null rest,
// so the walk goes on to an entry with an empty name.
std::pair<std::string_view, std::string_view> split_first(std::string_view path) {
  const std::size_t slash = path.find('/');
  if (slash == path.npos) return {path, {}};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

const settings_item* lookup(const items_map* map, std::string_view name) {
  if (!map) return nullptr;
  auto it = map->find(std::string(name));
  return it == map->end() ? nullptr : &it->second;
}

// The folder at `path` (the whole path names folders), or null.
const items_map* find_folder(const items_map* map, std::string_view path) {
  for (;;) {
    const auto [segment, rest] = split_first(path);
    const settings_item* item = lookup(map, segment);
    // A component has no map to descend into, so a path that reaches or crosses one names no
    // folder.
    if (!item || item->is_component()) return nullptr;
    map = std::get<settings_item::folder>(item->value).items.get();
    if (rest.data() == nullptr || !map) return map;
    path = rest;
  }
}

void append_components(const items_map* map, bool recursive, std::vector<component_ptr>& out) {
  if (!map) return;
  for (const auto& [name, item] : *map) {
    if (const auto* c = std::get_if<component_ptr>(&item.value)) {
      if (*c) out.push_back(*c);
    } else if (recursive) {
      append_components(std::get<settings_item::folder>(item.value).items.get(), true, out);
    }
  }
}

}  // namespace

void place_component(std::unique_ptr<items_map>& root, std::string_view path, component_ptr component) {
  if (!root) root = std::make_unique<items_map>();
  items_map* map = root.get();
  for (;;) {
    const auto [segment, rest] = split_first(path);
    settings_item& item = (*map)[std::string(segment)];
    if (rest.data() == nullptr) {
      item.value = std::move(component);
      return;
    }
    // A live component takes over the rest of the path. A null one counts as an unused node and is
    // turned into a folder below.
    if (auto* c = std::get_if<component_ptr>(&item.value)) {
      if (*c) {
        (*c)->set_child(rest, std::move(component));
        return;
      }
      item.value = settings_item::folder{};
    }
    auto& folder = std::get<settings_item::folder>(item.value);
    if (!folder.items) folder.items = std::make_unique<items_map>();
    map = folder.items.get();
    path = rest;
  }
}

component_ptr find_component(const items_map* map, std::string_view path) {
  for (;;) {
    const auto [segment, rest] = split_first(path);
    const settings_item* item = lookup(map, segment);
    if (!item) return {};
    if (const auto* c = std::get_if<component_ptr>(&item->value)) {
      // A null component ends the search even when path is left, since there is nothing to ask for
      // a child.
      if (rest.data() == nullptr || !*c) return *c;
      // The rest of the path belongs to the component; its child lookup answers for it.
      return (*c)->get_child();
    }
    if (rest.data() == nullptr) return {};  // the path ends at a folder
    map = std::get<settings_item::folder>(item->value).items.get();
    path = rest;
  }
}

std::vector<component_ptr> folder_components(const items_map* root, std::string_view path, bool recursive) {
  std::vector<component_ptr> out;
  append_components(find_folder(root, path), recursive, out);
  return out;
}

void collect_components(const items_map* map, std::string& prefix,
                        std::vector<std::pair<std::string, component_ptr>>& out) {
  if (!map) return;
  for (const auto& [name, item] : *map) {
    // One string serves the whole walk: from "A" it grows to "A/B" for the entry, and is cut back
    // to "A" before the next sibling.
    const std::size_t size = prefix.size();
    if (size) prefix += '/';
    prefix += name;
    if (const auto* c = std::get_if<component_ptr>(&item.value)) {
      if (*c) out.emplace_back(prefix, *c);
    } else {
      collect_components(std::get<settings_item::folder>(item.value).items.get(), prefix, out);
    }
    prefix.resize(size);
  }
}

}  // namespace vorn::nsm::detail
