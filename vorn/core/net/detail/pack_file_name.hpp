// File names of downloaded language packs, built from manifest data as
// "<code>.<name>.<version>.lpack" and checked so that no server text can leave the pack
// folder or read back as a different pack.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/core/text/localization.hpp"

namespace vorn::net::detail {

// "de", "pt-BR", "zh-Hans": two or three lower-case letters, optionally "-" and letters or digits.
bool valid_language_code(std::u16string_view code) noexcept;
// A display name that can stand as one part of a file name: no dots, separators or control
// characters, at most 64 units.
bool valid_pack_display_name(std::u16string_view name) noexcept;

// The pack's path inside `folder`, or nothing with `why` set when the entry is refused.
std::optional<std::filesystem::path> pack_file_path(const std::filesystem::path& folder,
                                                    const language_entry& entry, std::string& why);

}  // namespace vorn::net::detail
