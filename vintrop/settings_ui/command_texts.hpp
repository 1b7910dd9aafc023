// The texts and numbers the keyboard and toolbar pages derive from commands: the one-line text a
// command is listed by, the accelerator a hot-key field's value stands for, which keys may be a
// shortcut without Ctrl or Alt, and the button-size trackbar's mapping both ways.
#pragma once

#include <string>

#include "platform/window/accelerators.hpp"
#include "vintrop/commands/command.hpp"

namespace vorn::settings {

// "Category » Text (Name)": the mnemonic markers of the text removed, the name cut to 98
// characters.
std::u16string command_display_text(const vorn::commands::command& command);
std::u16string command_display_text(std::u16string_view name, std::u16string_view category,
                                    std::u16string_view text);

// The accelerator of a hot-key value (virtual key in the low byte, HOTKEYF_* bits in the high
// byte; the extended-key bit is ignored); command 0.
ACCEL accel_from_hot_key(WORD hot_key) noexcept;

// Whether the accelerator may be assigned: F-keys, navigation keys and the keys the hot-key field
// takes itself (Backspace, Tab, Enter, Esc, Space, Delete) alone, every other key only with Ctrl
// or Alt, so that typing in panes keeps its letters.
bool is_assignable_shortcut(const ACCEL& accel) noexcept;

// The toolbar scale at a trackbar position (0..100) and the position that shows a scale.
float button_scale_at(int position) noexcept;
int button_position_of(float scale) noexcept;

}  // namespace vorn::settings
