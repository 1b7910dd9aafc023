// Access-key markers in command and menu texts: "&Open" has the key O, "&&" is one literal "&".
// The three operations read a text the same way, so they agree on the key and what is shown.
#pragma once

#include <string>
#include <string_view>

namespace vorn::menu {

// The visible characters: single markers dropped, "&&" reduced to "&".
std::u16string remove_mnemonics(std::u16string_view text);

// Worker of remove_mnemonics: writes the visible characters into `target` (sized to the source
// first, capacity grown only when smaller) and cuts it to the final length.
void copy_without_mnemonics(std::u16string_view source, std::u16string& target);

// The visible characters as markup, each key character wrapped in the underline command
// "[[[u" ... "]]]". Other characters, markup included, are copied unchanged; a key character that
// is itself a markup character is written so that it cannot break the surrounding markup.
std::u16string underline_mnemonics(std::u16string_view text);

// The first key character, upper-cased for a-z only; 0 when the text has none.
char16_t mnemonic_of(std::u16string_view text);

}  // namespace vorn::menu
