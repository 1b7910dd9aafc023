/*
 * Refills a combo box from a list of languages, selecting the current one during the adding, then
 * measures the names to size the drop-down list. The shorter overload gets the installed languages
 * and passes them on.
 */
#include "vintrop/sites/settings/language_combo.hpp"

#include <algorithm>

#include "platform/controls/combobox.hpp"
#include "platform/gdi/text.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/paint.hpp"

namespace vorn::settings {

void fill_language_combo(HWND combo, std::span<const vorn::language_entry> languages,
                         std::u16string_view current_language) {
  if (!combo) return;
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  for (const auto& language : languages) {
    const LRESULT index =
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(language.display_name.c_str()));
    // The index is the combo box's own answer, not the loop position; a negative one means the add
    // failed.
    if (index >= 0 && language.language_code == current_language)
      SendMessageW(combo, CB_SETCURSEL, WPARAM(index), 0);
  }
  HDC dc = GetDC(combo);
  if (!dc) return;
  HGDIOBJ previous = nullptr;
  // A null font means the control uses the system font, so the DC keeps its own.
  if (auto font = reinterpret_cast<HGDIOBJ>(SendMessageW(combo, WM_GETFONT, 0, 0)))
    previous = SelectObject(dc, font);
  LONG widest = 0;
  for (const auto& language : languages) {
    SIZE size{};
    if (GetTextExtentPoint32W(dc, language.display_name.c_str(), int(language.display_name.size()), &size))
      widest = std::max(widest, size.cx);
  }
  if (previous) SelectObject(dc, previous);
  ReleaseDC(combo, dc);
  // A widest name of 120 pixels gives a width of 130.
  SendMessageW(combo, CB_SETDROPPEDWIDTH, WPARAM(widest + 10), 0);
}

void fill_language_combo(HWND combo, std::u16string_view current_language) {
  const auto languages = vorn::get_installed_languages();
  fill_language_combo(combo, languages, current_language);
}

}  // namespace vorn::settings
