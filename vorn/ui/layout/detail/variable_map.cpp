/*
 * Keeps the vector of ids and the hash index in step, so that looking an id up and walking the
 * registration order agree.
 */
#include "vorn/ui/layout/detail/variable_map.hpp"

#include <stdexcept>

namespace vorn::layout::detail {

std::uint32_t variable_map::position_of(std::uint32_t control) {
  // The size before the push is the index a new id will occupy; a known id leaves both containers
  // unchanged.
  const auto [it, inserted] = positions_.try_emplace(control, std::uint32_t(ids_.size()));
  if (inserted) ids_.push_back(control);
  return it->second;
}

void variable_map::reset() {
  ids_.clear();
  positions_.clear();
  position_of(parent_id);
}

void variable_map::check_invariants() const {
  if (ids_.size() != positions_.size())
    throw std::logic_error("variable map: index and order differ in size");
  if (ids_.empty() || ids_[0] != parent_id) throw std::logic_error("variable map: the parent is not first");
  for (std::uint32_t p = 0; p < ids_.size(); ++p) {
    const auto it = positions_.find(ids_[p]);
    if (it == positions_.end() || it->second != p)
      throw std::logic_error("variable map: index does not match order");
  }
}

}  // namespace vorn::layout::detail
