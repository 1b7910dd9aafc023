// The built-in module "uxtheme.dll": the dark-mode entry points by ordinal, for start-up code
// that looks them up at run time.
#include <atomic>

#include "platform/base/library.hpp"
#include "platform/comctl/app_properties.hpp"
#include "platform/comctl/dark_mode.hpp"

namespace {

// Holds the flags that SetThemeAppProperties stores and GetThemeAppProperties loads; the three
// STAP_ALLOW bits start set. Being atomic, it needs no lock between threads.
std::atomic<DWORD> app_properties{STAP_ALLOW_NONCLIENT | STAP_ALLOW_CONTROLS | STAP_ALLOW_WEBCONTENT};

[[maybe_unused]] const bool registered = [] {
  // Runs during static initialisation. Entries with a null name carry an ordinal to look them up
  // by, and the one with a name carries 0 instead.
  tess::register_builtin_functions("uxtheme.dll",
                                   {
                                       {nullptr, 104, tess::as_farproc(&RefreshImmersiveColorPolicyState)},
                                       {nullptr, 132, tess::as_farproc(&ShouldAppsUseDarkMode)},
                                       {nullptr, 133, tess::as_farproc(&AllowDarkModeForWindow)},
                                       {nullptr, 135, tess::as_farproc(&SetPreferredAppMode)},
                                       {nullptr, 137, tess::as_farproc(&IsDarkModeAllowedForWindow)},
                                       {"SetThemeAppProperties", 0, tess::as_farproc(&SetThemeAppProperties)},
                                   });
  return true;
}();

}  // namespace

// Replaces the whole set, so a bit missing from flags is cleared.
void SetThemeAppProperties(DWORD flags) noexcept { app_properties.store(flags); }

DWORD GetThemeAppProperties() noexcept { return app_properties.load(); }
