// The keys a terminal sends as escape sequences: Windows virtual-key codes to libvterm's keys.
#pragma once

namespace vuvurizo {

// libvterm's VTermKey for a virtual-key code, or 0 (VTERM_KEY_NONE) for keys that send text or
// nothing.
int vterm_key_for(unsigned virtual_key);

}  // namespace vuvurizo
