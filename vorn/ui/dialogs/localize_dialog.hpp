// Translating a dialog written in English: its caption and the texts of its static and button
// controls are looked up in the string catalog by their English text. Static texts cut off by
// a longer translation get a tooltip, and while the catalog's corrections mode is on a
// translator corrects any translated text in place with Ctrl+Shift+click; the corrections go
// into the catalog when the dialog is destroyed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/types.hpp"
#include "vorn/core/text/string_catalog.hpp"

namespace vorn::ui {

struct found_translation {
  std::u16string text;      // the translation, with the ':' put back
  std::u16string_view key;  // the source text it was found under (a prefix of the source)
};

// The translation of `source`: looked up as it is, else with trailing ':' removed one at a
// time (the translation then ends with ':'); none when nothing is found.
std::optional<found_translation> find_translation(const string_catalog& catalog, std::u16string_view source);
// The same, empty when nothing is found.
std::u16string translate_label(const string_catalog& catalog, std::u16string_view source);

// Translates the caption (ampersands removed) and every STATIC and BUTTON descendant, and
// attaches the tooltips and the corrections editor, which live until the dialog is destroyed.
void localize_dialog(HWND dialog, string_catalog& catalog);

}  // namespace vorn::ui
