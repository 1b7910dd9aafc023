// Turning outside text (device names, translations, file names, server data, user input) into
// markup that shows it literally: nothing inside it can open, close or parametrise a command.
#pragma once

#include <string>
#include <string_view>

namespace vorn {

// Appends `text` to `markup` so that parsing shows exactly `text`, wherever it is placed in
// command content: every "[" and "]" is wrapped in a command of the inert letter "[", and a
// leading ":" or "#" is preceded by an empty inert command so it cannot become a number or an
// argument of the command that encloses it.
void append_markup_literal(std::u16string& markup, std::u16string_view text);
std::u16string escape_markup(std::u16string_view text);

// True when `text` can stand between "#[" and "]#" as a command's text argument (it holds no
// "]#"). Arguments are read raw, so they cannot be escaped; callers drop or refuse others.
bool is_safe_markup_argument(std::u16string_view text) noexcept;

}  // namespace vorn
