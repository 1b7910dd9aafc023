// IUnknown: the root of every COM-style interface (QueryInterface, AddRef, Release). Each
// interface declares its IID with it as `static constexpr IID iid`.
#pragma once

#include "platform/base/unknown.hpp"

namespace vorn::com {

// The IID of interface I.
template <class I>
inline constexpr IID iid_of = I::iid;

}  // namespace vorn::com
