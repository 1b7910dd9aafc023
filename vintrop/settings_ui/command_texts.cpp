/*
 * Converts what commands and controls hold into what the settings pages show or store: one-line
 * list labels, accelerators built from hot-key values, and button scales to and from trackbar
 * positions.
 */
#include "vintrop/settings_ui/command_texts.hpp"

#include "platform/comctl/hot_key.hpp"
#include "platform/window/input.hpp"
#include "vorn/ui/menu/mnemonics.hpp"

namespace vorn::settings {

namespace {
// The atom name is read into 99 characters, one of them the terminator.
constexpr std::size_t max_name_length = 98;
}  // namespace

std::u16string command_display_text(std::u16string_view name, std::u16string_view category,
                                    std::u16string_view text) {
  std::u16string out(category);
  out += u" \u00BB ";
  out += vorn::menu::remove_mnemonics(text);
  out += u" (";
  out += name.substr(0, max_name_length);
  out += u')';
  return out;
}

std::u16string command_display_text(const vorn::commands::command& command) {
  return command_display_text(vorn::commands::id_name(command.id), command.category, command.text);
}

ACCEL accel_from_hot_key(WORD hot_key) noexcept {
  const BYTE modifiers = HIBYTE(hot_key);
  BYTE flags = FVIRTKEY;
  // The HOTKEYF_* and F* bits have different values (HOTKEYF_CONTROL is 2, FCONTROL is 8), so each
  // one is translated by itself.
  if (modifiers & HOTKEYF_CONTROL) flags |= FCONTROL;
  if (modifiers & HOTKEYF_ALT) flags |= FALT;
  if (modifiers & HOTKEYF_SHIFT) flags |= FSHIFT;
  return ACCEL{flags, WORD(LOBYTE(hot_key)), 0};
}

bool is_assignable_shortcut(const ACCEL& accel) noexcept {
  if (accel.key == 0) return false;
  if (accel.fVirt & (FCONTROL | FALT)) return true;
  const WORD key = accel.key;
  // 0x70 to 0x87 are F1 to F24; below, 0x21 to 0x28 run from Page Up to the Down arrow, 0x2D is
  // Insert and 0x2E Delete.
  const bool function_key = key >= 0x70 && key <= 0x87;
  const bool navigation_key = (key >= 0x21 && key <= 0x28) || key == 0x2D || key == 0x2E;
  const bool field_key =
      key == VK_BACK || key == VK_TAB || key == VK_RETURN || key == VK_ESCAPE || key == VK_SPACE;
  return function_key || navigation_key || field_key;
}

float button_scale_at(int position) noexcept { return float(position) * 0.014f + 1.0f; }

// 71.42857 is 1 / 0.014, and the cast drops the fraction: scale 1.02 gives 1.43 and so position 1.
int button_position_of(float scale) noexcept { return int((scale - 1.0f) * 71.42857f); }

}  // namespace vorn::settings
