// Compile-time options of the layout templates: a tag, a type and a value, looked up by tag.
#pragma once

#include <cstdint>
#include <type_traits>

namespace vorn::params {

template <class Tag, class T, T Value>
struct value_impl {
  using tag = Tag;
  using type = T;
  static constexpr T value = Value;
};

namespace detail {
template <class Tag, class T, T Default, class... Options>
struct find_value {
  static constexpr T value = Default;
};
template <class Tag, class T, T Default, class First, class... Rest>
struct find_value<Tag, T, Default, First, Rest...> {
  static constexpr T value = [] {
    if constexpr (std::is_same_v<typename First::tag, Tag>) {
      return T(First::value);
    } else {
      return find_value<Tag, T, Default, Rest...>::value;
    }
  }();
};
}  // namespace detail

// The value given for `Tag` among `Options`, or `Default` when none is given.
template <class Tag, class T, T Default, class... Options>
inline constexpr T get = detail::find_value<Tag, T, Default, Options...>::value;

}  // namespace vorn::params

namespace vorn::layout::tags {
struct variable_count {};  // number of user variables (std::uint64_t, default 0)
struct fit_to_content {};  // the host window takes the solved size (bool, default false)
}  // namespace vorn::layout::tags
