// The keys a terminal sends as escape sequences or control characters: Windows virtual-key codes
// to libvterm's keys, and the Ctrl chords that send a C0 control.
#pragma once

namespace vuvurizo {

// libvterm's VTermKey for a virtual-key code, or 0 (VTERM_KEY_NONE) for keys that send text or
// nothing.
int vterm_key_for(unsigned virtual_key);

// The C0 control (0x00-0x1F) that Ctrl with the key sends, as terminals send it on a US keyboard
// (Ctrl+A..Z, Ctrl+Space, Ctrl+2..7, Ctrl+[ \ ] / -); -1 for a key without one. With Shift
// only the keys that are not letters keep their control (Ctrl+@, Ctrl+^, Ctrl+_, ...).
int control_code_for(unsigned virtual_key, bool shift);

}  // namespace vuvurizo
