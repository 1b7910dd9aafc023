#include "vorn/ui/dialogs/localize_dialog.hpp"

#include <algorithm>

#include "platform/window/windows.hpp"
#include "vorn/core/text/language_pack.hpp"
#include "vorn/ui/dialogs/win32_utils.hpp"

namespace vorn::ui {
namespace {

void localize_window_text(const string_catalog& catalog, HWND hwnd, bool is_dialog) {
  const std::u16string text = windows::window_text(hwnd);
  if (text.empty()) return;
  std::u16string translation = translate_label(catalog, text);
  if (translation.empty()) return;
  if (is_dialog) std::erase(translation, u'&');
  SetWindowTextW(hwnd, translation.c_str());
}

}  // namespace

std::u16string translate_label(const string_catalog& catalog, std::u16string_view source) {
  std::u16string_view key = source;
  for (;;) {
    try {
      std::u16string translation(lookup_source_text(catalog, key).text);
      if (key.size() != source.size() && (translation.empty() || translation.back() != u':'))
        translation += u':';
      return translation;
    } catch (const no_string_exception&) {
      if (key.empty() || key.back() != u':') return {};
      key.remove_suffix(1);
    }
  }
}

void localize_dialog(HWND dialog, const string_catalog& catalog) {
  localize_window_text(catalog, dialog, true);
  struct context {
    const string_catalog* catalog;
  } c{&catalog};
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM lp) -> BOOL {
        const auto* c = reinterpret_cast<const context*>(lp);
        if (windows::class_name_is(child, u"STATIC") || windows::class_name_is(child, u"BUTTON"))
          localize_window_text(*c->catalog, child, false);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&c));
}

}  // namespace vorn::ui
