// Class properties of a creatable class, read by an extension library's class table: its class
// id (`static constexpr CLSID clsid`) and optional programmatic id (`static constexpr
// const char16_t* progid`).
#pragma once

#include <type_traits>

#include "platform/base/guid.hpp"

namespace vorn::com::details::properties {

namespace tag {
struct clsid {};
struct progid {};
}  // namespace tag

template <class Tag, class T>
constexpr auto get() noexcept {
  if constexpr (std::is_same_v<Tag, tag::clsid>) {
    return T::clsid;
  } else {
    static_assert(std::is_same_v<Tag, tag::progid>);
    if constexpr (requires { T::progid; })
      return static_cast<const char16_t*>(T::progid);
    else
      return static_cast<const char16_t*>(nullptr);
  }
}

}  // namespace vorn::com::details::properties
