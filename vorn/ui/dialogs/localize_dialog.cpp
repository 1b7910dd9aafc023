/*
 * Replaces a dialog's English texts with catalog translations, trying a label without its trailing
 * colons when the full text is unknown. The dialog pass attaches a helper object to the window and
 * hands it the caption first, then the static and button controls one by one.
 */
#include "vorn/ui/dialogs/localize_dialog.hpp"

#include <algorithm>

#include "platform/window/windows.hpp"
#include "vorn/core/text/language_pack.hpp"
#include "vorn/ui/dialogs/detail/control_tooltips.hpp"
#include "vorn/ui/dialogs/win32_utils.hpp"

namespace vorn::ui {

// The returned key is a view into `source`, which must therefore outlive the result.
std::optional<found_translation> find_translation(const string_catalog& catalog, std::u16string_view source) {
  std::u16string_view key = source;
  for (;;) {
    try {
      found_translation found{std::u16string(lookup_source_text(catalog, key).text), key};
      // One colon is put back however many were removed: "Name::" found as "Name" with the
      // translation "Nom" gives "Nom:".
      if (key.size() != source.size() && (found.text.empty() || found.text.back() != u':'))
        found.text += u':';
      return found;
    } catch (const no_string_exception&) {
      // With no colon left to remove the search ends.
      if (key.empty() || key.back() != u':') return std::nullopt;
      key.remove_suffix(1);
    }
  }
}

std::u16string translate_label(const string_catalog& catalog, std::u16string_view source) {
  auto found = find_translation(catalog, source);
  return found ? std::move(found->text) : std::u16string();
}

void localize_dialog(HWND dialog, string_catalog& catalog) {
  detail::control_tooltips* tips = detail::control_tooltips::attach(dialog, catalog);
  if (tips == nullptr) return;
  tips->localize_window_text(dialog, false, true);
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM lp) -> BOOL {
        auto* tips = reinterpret_cast<detail::control_tooltips*>(lp);
        if (windows::class_name_is(child, u"STATIC"))
          tips->localize_window_text(child, true, false);
        else if (windows::class_name_is(child, u"BUTTON"))
          tips->localize_window_text(child, false, false);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(tips));
}

}  // namespace vorn::ui
