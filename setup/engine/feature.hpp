// The feature tree of a package ("Feature_root" and its children) and its feature sets: which
// components each feature brings, and its installed and requested states.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/guid.hpp"
#include "platform/base/types.hpp"
#include "setup/engine/component.hpp"
#include "setup/engine/ini_file.hpp"

namespace setup {

struct feature_t {
  std::vector<std::unique_ptr<feature_t>> children;
  std::vector<component_t*> components;
  std::vector<std::u16string> conditions;
  std::u16string name;
  std::u16string description;
  GUID id{};
  bool has_id = false;  // features without an id are always taken and never recorded
  std::uint8_t required = 0;
  std::uint8_t installed = 0;
  std::uint8_t requested = 0;
  std::uint8_t default_state = 0;
  std::uint8_t add_if_missing = 0;
  std::uint8_t start_menu = 0;
  feature_t* parent = nullptr;

  // Pre-order walk over the subtree.
  void for_each(const std::function<void(feature_t&)>& fn);
  // Debug self-check: parents point up, ids of features with one are unique.
  bool check() const;
};

struct feature_set {
  std::u16string name;
  std::u16string description;
  std::vector<feature_t*> disable;
};

struct feature_tree {
  std::unique_ptr<feature_t> root;
  std::vector<feature_set> sets;

  // Reads "Feature_root" and its descendants, then "FeatureSet_1…N". `find_component` names
  // the components that apply. Throws 0x80070490 for a missing section, E_INVALIDARG for a
  // child that repeats a section of its own path or a tree deeper than 64.
  static feature_tree read(const ini_file& config, std::uint32_t set_count,
                           const std::function<component_t*(std::u16string_view)>& find_component);

  // The root for the zero id, else the first feature (pre-order) with that id.
  feature_t* find(const GUID& id) const;

  // {id, requested} of every feature with an id, in pre-order.
  std::vector<std::pair<GUID, std::uint8_t>> collect_selection() const;
  // Sets `requested` of each feature from the first record with its id; any nonzero state is
  // "selected" (1).
  void apply_selection(const std::vector<std::pair<GUID, std::uint8_t>>& selection);
};

// A feature id text: exactly the braced form, else the zero GUID.
GUID parse_feature_id(std::u16string_view text);

}  // namespace setup
