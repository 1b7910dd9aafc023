// The desktop's appearance preference: light or dark applications, high contrast and the
// accent colour. The headless harness and the desktop backend set it through
// set_system_appearance, the single entry point; a change is announced to every window with
// WM_SETTINGCHANGE ("ImmersiveColorSet") and WM_THEMECHANGED.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

namespace tess {

struct system_appearance {
  bool dark_apps = false;      // applications should use dark colours
  bool high_contrast = false;  // the same flag as SPI_GETHIGHCONTRAST
  DWORD accent = 0x00D77800;   // COLORREF of the accent colour
  friend bool operator==(const system_appearance&, const system_appearance&) = default;
};

// Stores the preference; when it differs from the current one, every window of the process is
// told (windows of the calling thread by a sent message, others by a posted one). Returns
// whether anything changed.
bool set_system_appearance(const system_appearance& appearance) noexcept;
system_appearance current_system_appearance() noexcept;

// Sends WM_THEMECHANGED to every window of the process (top-level windows and their
// descendants) as above.
void broadcast_theme_changed() noexcept;

}  // namespace tess

TESS_API_END
