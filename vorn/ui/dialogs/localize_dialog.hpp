// Translating a dialog written in English: its caption and the texts of its static and button
// controls are looked up in the string catalog by their English text.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/types.hpp"
#include "vorn/core/text/string_catalog.hpp"

namespace vorn::ui {

// The translation of `source`: looked up as it is, else with trailing ':' removed one at a
// time (the translation then ends with ':'); empty when nothing is found.
std::u16string translate_label(const string_catalog& catalog, std::u16string_view source);

// Translates the caption (ampersands removed) and every STATIC and BUTTON descendant.
void localize_dialog(HWND dialog, const string_catalog& catalog);

}  // namespace vorn::ui
