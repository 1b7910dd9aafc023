// The translation corrections file: at the end of the process every catalog's corrections
// (source text -> corrected text) are written to one XML file, one block per module, for the
// translators.
#pragma once

#include <string>
#include <string_view>

namespace vorn {

class string_catalog;

// Escapes a text for an attribute value of the corrections file: "&", quotation mark, "<" and
// ">" become entities; CR, LF and TAB become "\r", "\n" and "\t"; other control characters
// become "\x" and two hexadecimal digits.
std::u16string escape_correction_text(std::u16string_view text);

// The module block of one catalog's corrections (UTF-8), or an empty text when it has none.
std::string corrections_module_block(const string_catalog& catalog);

// Runs first when a catalog is destroyed: does nothing unless the corrections mode is on.
// An extension's catalog hands its blocks to its parent catalog; the main catalog writes the
// file named "<prefix>.<local time %Y%m%d-%H%M%S>.xml". Every failure is dropped.
void export_corrections(string_catalog& catalog) noexcept;

}  // namespace vorn
