// A vector of owned interface pointers; destruction releases the elements first to last.
#pragma once

#include <vector>

#include "vorn/core/base/com/com_ptr.hpp"

namespace vorn {

template <class I>
class interface_vector : public std::vector<com::details::com_ptr<I>> {
 public:
  using std::vector<com::details::com_ptr<I>>::vector;
  interface_vector() = default;
  interface_vector(const interface_vector&) = default;
  interface_vector(interface_vector&&) noexcept = default;
  interface_vector& operator=(const interface_vector&) = default;
  interface_vector& operator=(interface_vector&&) noexcept = default;
  ~interface_vector() {
    for (auto& p : *this) p.reset();
  }
};

}  // namespace vorn
