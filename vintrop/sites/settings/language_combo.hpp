// Fills the language selector (a COMBOBOX) with the installed languages, selects the current one
// and widens its drop-down list to the widest name.
#pragma once

#include <span>
#include <string_view>

#include "platform/base/types.hpp"
#include "vorn/core/text/localization.hpp"

namespace vorn::settings {

// Resets the combo box and adds each language's display name in list order; the one whose code
// equals `current_language` is selected (none when it is missing). The drop-down width becomes
// the widest name in the combo box's font plus 10.
void fill_language_combo(HWND combo, std::span<const vorn::language_entry> languages,
                         std::u16string_view current_language);

// The same with the process's installed languages.
void fill_language_combo(HWND combo, std::u16string_view current_language);

}  // namespace vorn::settings
