// Reading the feature tree and the feature sets.
#include "setup/engine/feature.hpp"

#include <algorithm>
#include <cassert>
#include <set>

#include "quarn/error.hpp"

namespace setup {
namespace {

// Builds the feature tree of a package from its ini sections and lets callers look up features and
// save or restore which are requested. Reading starts at the section of the root and descends
// depth first. One reader carries the current path and the names already read, which is how cycles
// are refused and shared children stay in one place. The feature sets come after the tree because
// their ids are resolved to pointers into it. Those pointers stay valid when the tree is moved,
// since each node is held by a unique_ptr.
constexpr HRESULT not_found = HRESULT_FROM_WIN32(1168);
constexpr std::size_t max_depth = 64;

struct tree_reader {
  const ini_file& config;
  const std::function<component_t*(std::u16string_view)>& find_component;
  std::vector<std::u16string> path;
  // Every feature read so far: one that a second parent names again stays where it was read first.
  std::set<std::u16string> read_once;

  const ini_file::section& section(std::u16string_view name) {
    const auto* s = config.find(u"Feature_" + std::u16string(name));
    if (!s) quarn::details::throw_hresult(not_found);
    return *s;
  }

  void read(feature_t& f, std::u16string_view name) {
    for (const auto& n : path)
      if (n == name) quarn::details::throw_hresult(E_INVALIDARG);
    // The root is checked with an empty path, so 64 nested sections pass and the 65th is refused.
    // This also bounds the recursion of the later walks.
    if (path.size() >= max_depth) quarn::details::throw_hresult(E_INVALIDARG);
    path.emplace_back(name);
    const auto& s = section(name);
    f.name = name;
    f.description = s.get(u"description");
    if (f.has_id) {
      f.required = s.get_number(u"required") != 0;
      const std::uint32_t selected = s.get_number(u"selected");
      f.requested = selected != 0;
      // A section without its own default takes the selected value: selected=1 alone gives a
      // default state of 1.
      f.default_state = s.get_number(u"default", selected) != 0;
      f.add_if_missing = s.get_number(u"addifmissing") != 0;
      f.start_menu = s.get_number(u"startmenu") != 0;
      f.conditions = s.get_vector(u"conditions");
    } else {
      // Only the root gets here, because the loop below sets has_id on each child before reading
      // it.
      f.required = f.default_state = f.requested = 1;
    }
    // Names for which the callback returns null are left out, so the list holds no null pointers.
    for (const auto& c : s.get_vector(u"components"))
      if (component_t* comp = find_component(c)) f.components.push_back(comp);
    for (const auto& c : s.get_vector(u"children")) {
      const auto id = section(c).get(u"id");
      // A child without an id is dropped with its whole subtree, yet its section must exist, as
      // the lookup above throws otherwise.
      if (id.empty()) continue;
      const bool in_path = std::find(path.begin(), path.end(), c) != path.end();  // a cycle: refused below
      // If A and B both name C and A is read first, C stays under A. A name on the current path
      // goes on to read, which throws; without that test a cycle would be skipped silently.
      if (!in_path && !read_once.insert(c).second) continue;
      auto child = std::make_unique<feature_t>();
      child->id = parse_feature_id(id);
      child->has_id = true;
      child->parent = &f;
      read(*child, c);
      f.children.push_back(std::move(child));
    }
    // Siblings must not see this section as an ancestor, so the path shrinks again once the
    // children are read.
    path.pop_back();
  }
};

}  // namespace

GUID parse_feature_id(std::u16string_view text) { return parse_guid(text).value_or(GUID{}); }

void feature_t::for_each(const std::function<void(feature_t&)>& fn) {
  fn(*this);
  for (auto& c : children) c->for_each(fn);
}

bool feature_t::check() const {
  for (const auto& c : children)
    if (c->parent != this || !c->check()) return false;
  return true;
}

feature_tree feature_tree::read(const ini_file& config, std::uint32_t set_count,
                                const std::function<component_t*(std::u16string_view)>& find_component) {
  feature_tree tree;
  tree.root = std::make_unique<feature_t>();
  tree_reader reader{config, find_component, {}, {}};
  reader.read(*tree.root, u"root");
  assert(tree.root->check());
  for (std::uint32_t i = 1; i <= set_count; ++i) {
    std::u16string name = u"FeatureSet_";
    for (char c : std::to_string(i)) name.push_back(char16_t(c));
    const auto* s = config.find(name);
    if (!s) quarn::details::throw_hresult(not_found);
    feature_set set;
    set.name = s->get(u"name");
    set.description = s->get(u"description");
    for (const auto& text : s->get_vector(u"disable")) {
      // A malformed id would name the root (the zero id) and deselect everything: skipped.
      const auto id = parse_guid(text);
      if (!id || *id == GUID{}) continue;
      set.disable.push_back(tree.find(*id));
    }
    tree.sets.push_back(std::move(set));
  }
  return tree;
}

feature_t* feature_tree::find(const GUID& id) const {
  if (!root) return nullptr;
  if (id == GUID{}) return root.get();
  feature_t* found = nullptr;
  root->for_each([&](feature_t& f) {
    // The walk cannot be stopped early, so the test on found keeps the first match.
    if (!found && f.has_id && f.id == id) found = &f;
  });
  return found;
}

std::vector<std::pair<GUID, std::uint8_t>> feature_tree::collect_selection() const {
  std::vector<std::pair<GUID, std::uint8_t>> selection;
  if (root)
    root->for_each([&](feature_t& f) {
      if (f.has_id) selection.emplace_back(f.id, f.requested);
    });
  return selection;
}

void feature_tree::apply_selection(const std::vector<std::pair<GUID, std::uint8_t>>& selection) {
  if (!root) return;
  root->for_each([&](feature_t& f) {
    if (!f.has_id) return;
    // The first matching record wins: {X,0} followed by {X,1} leaves X at 0. A feature without a
    // record keeps its state.
    for (const auto& [id, state] : selection) {
      if (id != f.id) continue;
      f.requested = state != 0;
      break;
    }
  });
}

}  // namespace setup
