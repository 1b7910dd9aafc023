// The tree of a VERSIONINFO block: nodes of (length, value length, type, key, value, children).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

namespace tess::detail {

struct version_value {
  const std::byte* data = nullptr;
  UINT length = 0;  // characters (text, terminator included) or bytes
};

// Looks up a backslash-separated path ("\\" = the root's value) in the block; every length is
// checked against the block's bytes. False when missing or malformed.
TESS_API bool find_version_value(std::span<const std::byte> block, std::u16string_view path,
                                 version_value& out);

}  // namespace tess::detail
