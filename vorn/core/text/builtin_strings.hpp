// The built-in English string table of a module: its "STRINGS" resource 129 (US English),
// generated at build time from resources/strings/strings.toml.
#pragma once

#include <cstdint>
#include <span>

#include "platform/base/types.hpp"

namespace vorn {

inline constexpr WORD builtin_strings_id = 129;

// The resource's bytes (valid while the module is loaded), or an empty span with a null data
// pointer when the module has none. A null module is the program. Extensions keep their tables
// under other ids.
std::span<const std::uint8_t> load_builtin_strings(HMODULE module = nullptr,
                                                   WORD resource_id = builtin_strings_id) noexcept;

}  // namespace vorn
