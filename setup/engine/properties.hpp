// Package properties: named texts with case-insensitive names (stored with A–Z lower-cased),
// whose values may refer to other properties as "$(name)". An absent property reads as empty.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace setup {

using property_map = std::map<std::u16string, std::u16string, std::less<>>;

inline constexpr std::u16string_view invalid_property_syntax = u"{Invalid property syntax}";

// The name as stored: A–Z lower-cased, everything else unchanged.
std::u16string property_name(std::u16string_view name);

// `text` with every "$(name)" replaced by the expanded value of that property. "$$(" keeps the
// reference as written; a reference without its ")" or with an empty name makes the whole result
// "{Invalid property syntax}", as does a reference cycle or nesting deeper than 32. With `path`
// the result is a path: "\" becomes "/" and "//" pairs after the first character become "/".
std::u16string expand_properties(const property_map& map, std::u16string_view text, bool path);

// The path rule alone.
std::u16string collapse_path(std::u16string_view text);

}  // namespace setup
