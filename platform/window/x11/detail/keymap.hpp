// Virtual-key codes for X key codes under the current XKB keyboard layout.
#pragma once

#include <xkbcommon/xkbcommon.h>

namespace tess::x11::detail {

// The VK_* code of a key: named keys by their key symbol, letters by the unshifted symbol of
// the layout (so a German layout's Z key is VK_Z), letters of other scripts by the Latin letter
// of the key in the keymap's first layout that has one there, else on a US keyboard (so that a
// Russian layout's Ф key is VK_A), digits and punctuation by their position on a US keyboard.
// The modifiers come as their left/right codes (VK_LSHIFT...); the key that selects the layout's
// third level (AltGr) is none of them: its characters are no Ctrl or Alt chords. 0: unknown key.
int virtual_key(xkb_state* state, xkb_keycode_t key);

// The same for a key that shows `sym` without modifiers, apart from any keymap.
int virtual_key_showing(xkb_keysym_t sym, xkb_keycode_t key);

// The virtual key of a key press that gives a character but is no key of its own.
constexpr int vk_packet = 0xE7;

}  // namespace tess::x11::detail
