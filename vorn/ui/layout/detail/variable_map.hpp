// The controls a layout has registered, in registration order, with a hash index from control
// id to position. Position 0 is always the parent (the host's client area).
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "vorn/ui/layout/edge_ref.hpp"

namespace vorn::layout::detail {

class variable_map {
 public:
  variable_map() { position_of(parent_id); }

  // The control's position, registering it at the end when new.
  std::uint32_t position_of(std::uint32_t control);
  std::uint32_t size() const noexcept { return std::uint32_t(ids_.size()); }
  std::uint32_t control_at(std::uint32_t position) const { return ids_.at(position); }
  void reset();
  void check_invariants() const;

 private:
  std::vector<std::uint32_t> ids_;
  std::unordered_map<std::uint32_t, std::uint32_t> positions_;
};

}  // namespace vorn::layout::detail
