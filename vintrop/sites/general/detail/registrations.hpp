// Interfaces registered with the main window in registration order, one reference each.
#pragma once

#include <algorithm>

#include "vorn/core/base/com/interface_vector.hpp"

namespace vintrop::sites::detail {

template <class I>
class registrations {
 public:
  void add(I* object) { list_.emplace_back(object); }
  // Removes and releases the first registration of `object`; nothing when it has none.
  void remove(I* object) {
    auto it = std::find_if(list_.begin(), list_.end(), [&](const auto& p) { return p.get() == object; });
    if (it != list_.end()) list_.erase(it);
  }
  void clear() { list_.clear(); }
  const vorn::interface_vector<I>& list() const noexcept { return list_; }

 private:
  vorn::interface_vector<I> list_;
};

}  // namespace vintrop::sites::detail
