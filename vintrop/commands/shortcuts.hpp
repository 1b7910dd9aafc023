// Keyboard shortcuts of commands: the shortcut text grammar ("Ctrl+Shift+Tab", lists separated
// by ','), printing an accelerator back as text, and the key name table both use.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/accelerators.hpp"

namespace vorn::commands {

struct key_name {
  std::u16string_view name;
  WORD key;
};

// The named keys, in the order used to parse and to print.
std::span<const key_name> key_names() noexcept;

// One shortcut text ("Ctrl+O"). Every part before the last is a modifier ("Ctrl", "Alt",
// "Shift", case-sensitive; other parts are ignored); the last part is one character (its code is
// the key) or a name of the key table. A text whose key part is empty, unknown or outside
// 1..0xFE yields nothing.
std::optional<ACCEL> parse_shortcut(std::u16string_view text, WORD id);

// A list of shortcut texts separated by ','; blanks are kept as part of the next text.
std::vector<ACCEL> parse_shortcut_list(std::u16string_view list, WORD id);
// Each element is one shortcut text.
std::vector<ACCEL> parse_shortcuts(std::span<const std::u16string> texts, WORD id);

// "Ctrl+", "Alt+", "Shift+" in this order, then the key's table name or its character.
std::u16string accel_to_text(const ACCEL& accel);

// Whether a stored accelerator can be used: FVIRTKEY set and a key in 1..0xFE.
bool is_valid_accel(const ACCEL& accel) noexcept;
// Keeps only the modifier bits a shortcut can carry (FVIRTKEY, FSHIFT, FCONTROL, FALT).
BYTE shortcut_flags(BYTE fvirt) noexcept;

}  // namespace vorn::commands
