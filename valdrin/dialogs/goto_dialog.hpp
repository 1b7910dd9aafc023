// The Go to dialog (resource 213): asks for one unsigned number within bounds; an entry out of
// range or not a plain decimal number keeps the dialog open with an error balloon on the field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/types.hpp"

namespace valdrin {

inline constexpr int goto_dialog_id = 213;

// The value of `text` when it is a plain decimal number (digits only, leading zeros allowed)
// that fits 64 bits and lies within lower..upper; none otherwise.
std::optional<std::uint64_t> parse_line_number(std::u16string_view text, std::uint64_t lower,
                                               std::uint64_t upper);

// The prompt: `pattern` (or the default text) with {0} the lower and {1} the upper bound. A
// pattern that does not format gives the default prompt.
std::u16string goto_prompt(const char16_t* pattern, std::uint64_t lower, std::uint64_t upper);

// Runs the dialog owned by `owner`; the accepted number, or none when it was cancelled.
std::optional<std::uint64_t> run_goto_dialog(HWND owner, const std::u16string& prompt, std::uint64_t lower,
                                             std::uint64_t upper);

}  // namespace valdrin
