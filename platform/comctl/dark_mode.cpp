/*
 * Answers whether windows and the application may be dark, from three inputs: a process-wide mode
 * held in an atomic, a property set on each window, and the current system appearance. Setters
 * change only the first two, while the appearance is asked for at each query.
 */
#include "platform/comctl/dark_mode.hpp"

#include <atomic>

#include "platform/window/appearance.hpp"
#include "platform/window/windows.hpp"

namespace {
std::atomic<PreferredAppMode> app_mode{PreferredAppMode::Default};
constexpr const char16_t* allow_dark_property = u"tess.theme.allow_dark";
}  // namespace

void RefreshImmersiveColorPolicyState() noexcept {}

bool ShouldAppsUseDarkMode() noexcept { return tess::current_system_appearance().dark_apps; }

bool AllowDarkModeForWindow(HWND hwnd, bool allow) noexcept {
  if (!IsWindow(hwnd)) return false;
  // The stored 1 is only a non-null marker: GetPropW gives null for an absent property, which is
  // how IsDarkModeAllowedForWindow tells the two apart.
  if (allow) return SetPropW(hwnd, allow_dark_property, reinterpret_cast<HANDLE>(1)) != FALSE;
  RemovePropW(hwnd, allow_dark_property);
  return true;
}

PreferredAppMode SetPreferredAppMode(PreferredAppMode mode) noexcept {
  if (mode < PreferredAppMode::Default || mode >= PreferredAppMode::Max) return app_mode.load();
  // exchange stores and fetches in one step, so concurrent callers each get the mode they really
  // replaced.
  return app_mode.exchange(mode);
}

bool IsDarkModeAllowedForWindow(HWND hwnd) noexcept {
  const PreferredAppMode mode = app_mode.load();
  return GetPropW(hwnd, allow_dark_property) != nullptr &&
         (mode == PreferredAppMode::AllowDark || mode == PreferredAppMode::ForceDark);
}

bool tess::app_uses_dark_mode() noexcept {
  const auto appearance = current_system_appearance();
  if (appearance.high_contrast) return false;
  switch (app_mode.load()) {
    case PreferredAppMode::ForceDark:
      return true;
    case PreferredAppMode::AllowDark:
      return appearance.dark_apps;
    default:
      return false;
  }
}
