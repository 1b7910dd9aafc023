// Interface pointers: `com_ptr<I>` owns one reference (copy adds one, destruction releases);
// `ref<I>` is a borrowed parameter that adds none.
#pragma once

#include <type_traits>

#include "platform/base/com_ptr.hpp"
#include "vorn/core/base/com/unknown.hpp"

namespace vorn::com::details {

// The platform's owning interface pointer under the name the vorn code uses.
template <class I>
using com_ptr = tess::com_ptr<I>;

// A borrowed interface parameter.
template <class I>
class ref {
 public:
  ref(I* p) noexcept : p_(p) {}
  template <class U>
  requires std::is_convertible_v<U*, I*> ref(const com_ptr<U>& p)
  noexcept : p_(p.get()) {}

  I* get() const noexcept { return p_; }
  I* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  // A new owning pointer, for a callee that keeps it.
  com_ptr<I> keep() const noexcept { return com_ptr<I>(p_); }

 private:
  I* p_;
};

}  // namespace vorn::com::details
