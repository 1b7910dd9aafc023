// The application dark-mode entry points (the functions the start-up looks up by ordinal on
// the desktop this layer stands in for), over the system appearance preference
// (platform/window/appearance.hpp) and per-window records.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

enum class PreferredAppMode : int { Default = 0, AllowDark = 1, ForceDark = 2, ForceLight = 3, Max = 4 };

// Re-reads the colour policy; the preference is always current here, so this does nothing.
void RefreshImmersiveColorPolicyState() noexcept;
// The system's preference for applications (dark or light), high contrast not considered.
bool ShouldAppsUseDarkMode() noexcept;
// Records whether the window may use dark mode; false for an invalid window.
bool AllowDarkModeForWindow(HWND hwnd, bool allow) noexcept;
// Process-wide; returns the mode before. Values outside Default..ForceLight are ignored.
PreferredAppMode SetPreferredAppMode(PreferredAppMode mode) noexcept;
// The window allows dark mode and the application mode lets it be dark (AllowDark following
// the system, or ForceDark).
bool IsDarkModeAllowedForWindow(HWND hwnd) noexcept;

namespace tess {
// Whether the application paints dark: ForceDark, or AllowDark while the system prefers
// dark; never under high contrast.
bool app_uses_dark_mode() noexcept;
}  // namespace tess

TESS_API_END
