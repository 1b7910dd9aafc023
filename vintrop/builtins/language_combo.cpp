/*
 * Makes the language combo box for a toolbar and reacts when its selection changes. The maker
 * creates the window, gives it a font and then hands it to the owner. A later selection is turned
 * into a locale by the owner, and a restart is offered only if the owner accepts the change.
 */
#include "vintrop/builtins/language_combo.hpp"

#include "platform/controls/combobox.hpp"
#include "platform/controls/controls.hpp"
#include "platform/gdi/dc.hpp"
#include "platform/gdi/font.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/monitors.hpp"
#include "platform/window/windows.hpp"
#include "vintrop/builtins/builtin_commands.hpp"
#include "vorn/core/text/format.hpp"

namespace vintrop::builtins {

language_combo_maker::~language_combo_maker() {
  if (font_) DeleteObject(font_);
}

HWND language_combo_maker::operator()(HWND window, std::uint64_t width, std::int32_t mode) {
  if (mode != 0) return window;
  tess::register_standard_controls();
  // For a drop-down combo box the height passed here includes the opened list, not just the closed
  // field.
  HWND combo = CreateWindowExW(
      0, WC_COMBOBOXW, u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 0, 0, int(width), language_combo_height,
      window, reinterpret_cast<HMENU>(UINT_PTR(vorn::commands::make_command_id(u"LangCombo"))), nullptr,
      nullptr);
  if (!combo) return nullptr;
  NONCLIENTMETRICSW metrics;
  if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0,
                                 GetDpiForWindow(combo))) {
    if (HFONT font = CreateFontIndirectW(&metrics.lfMessageFont)) {
      // The new font is set before the previous one is deleted and replaced as the member.
      SendMessageW(combo, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
      if (font_) DeleteObject(font_);
      font_ = font;
    }
  }
  owner_.language_combo_created(combo);
  return combo;
}

void language_selection_changed(builtin_owner& owner, HWND combo, const vorn::string_catalog* catalog) {
  // An accelerator of the command carries the same code without a combo box.
  if (!combo || !IsWindow(combo)) return;
  const LRESULT selection = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL answers CB_ERR, which is -1, when nothing is selected.
  if (selection < 0) return;
  const auto locale = owner.installed_language(int(selection));
  if (!locale || !owner.change_language(*locale)) return;
  const std::u16string text = catalog_text(
      catalog, 0xDAB0744Bu, u"{0} needs to be restarted to change the language. Do you want to restart now?");
  std::u16string confirmation;
  try {
    const ts_printf::compiled_format format(text);
    confirmation = ts_printf::format(format, owner.product_name());
  } catch (const std::exception&) {
    // A catalog text that is not a valid format is shown as it stands, so the restart is still
    // offered.
    confirmation = text;
  }
  owner.offer_restart(confirmation);
}

}  // namespace vintrop::builtins
