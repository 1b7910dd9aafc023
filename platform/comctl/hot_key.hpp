// The hot key control ("msctls_hotkey32"): an edit-like field that shows the key combination
// typed into it ("Ctrl + Shift + A", "None" when empty). Modifiers alone show with no key;
// Backspace clears. Tab (without Alt) and Esc alone stay the dialog's keys: the field neither
// asks for nor records them. Every change reaches the parent as WM_COMMAND with EN_CHANGE.
#pragma once

#include <string>

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"
#include "platform/window/messages.hpp"

TESS_API_BEGIN

inline constexpr const char16_t* HOTKEY_CLASSW = u"msctls_hotkey32";

constexpr UINT HKM_SETHOTKEY = WM_USER + 1;
constexpr UINT HKM_GETHOTKEY = WM_USER + 2;
constexpr UINT HKM_SETRULES = WM_USER + 3;

constexpr BYTE HOTKEYF_SHIFT = 0x01;
constexpr BYTE HOTKEYF_CONTROL = 0x02;
constexpr BYTE HOTKEYF_ALT = 0x04;
constexpr BYTE HOTKEYF_EXT = 0x08;

namespace tess::comctl {
// Registers the class (once per process); InitCommonControlsEx calls it.
bool register_hot_key_class() noexcept;
// The text the control shows for a HKM_GETHOTKEY value: "Ctrl + Alt + Del", "None" for 0.
std::u16string hot_key_text(WORD hot_key);
// True for a key the field leaves to the dialog, with the modifiers held now.
bool hot_key_leaves_to_dialog(WPARAM vk) noexcept;
}  // namespace tess::comctl

TESS_API_END
