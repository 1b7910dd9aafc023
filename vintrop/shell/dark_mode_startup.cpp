/*
 * Decides whether the system version has the dark-mode entry points, fetches them by ordinal and
 * sets the application's preferred mode. The decision code takes version, lookup and high contrast
 * as parameters, so it runs without touching the system; the last function supplies the real ones.
 * An unlisted version returns an empty state before any lookup, so the theme library is not loaded
 * for it.
 */
#include "vintrop/shell/dark_mode_startup.hpp"

#include "platform/base/library.hpp"
#include "platform/window/monitors.hpp"

namespace vintrop::shell {

bool dark_mode_version(const std::optional<nt_version>& v) noexcept {
  if (!v || v->major != 10 || v->minor != 0) return false;
  return v->build == 17763 || v->build == 18362 || v->build == 18363 || v->build >= 19041;
}

dark_mode_state start_dark_mode(const std::optional<nt_version>& version,
                                const std::function<void*(int)>& lookup, int theming_mode,
                                const std::function<bool()>& high_contrast) {
  dark_mode_state state;
  if (!dark_mode_version(version)) return state;
  auto& f = state.functions;
  f.refresh_color_policy = reinterpret_cast<void (*)()>(lookup(104));
  (void)lookup(106);
  f.should_apps_use_dark_mode = reinterpret_cast<bool (*)()>(lookup(132));
  f.allow_dark_mode_for_window = reinterpret_cast<bool (*)(HWND, bool)>(lookup(133));
  // Ordinal 135 has two signatures: a bool argument before build 18362, a mode value from there
  // on. Exactly one of the two pointers is assigned, and calling through the wrong type would be
  // undefined behaviour.
  void* ordinal_135 = lookup(135);
  if (version->build < 18362)
    f.allow_dark_mode_for_app = reinterpret_cast<bool (*)(bool)>(ordinal_135);
  else
    f.set_preferred_app_mode = reinterpret_cast<PreferredAppMode (*)(PreferredAppMode)>(ordinal_135);
  f.is_dark_mode_allowed_for_window = lookup(137);
  state.supported = f.refresh_color_policy && f.should_apps_use_dark_mode && f.allow_dark_mode_for_window &&
                    f.is_dark_mode_allowed_for_window && ordinal_135;
  if (state.supported) f.refresh_color_policy();

  // The bool entry has no way to express a forced mode, so on build 17763 theming_mode plays no
  // part and active stays false.
  if (f.allow_dark_mode_for_app) {
    f.allow_dark_mode_for_app(true);
  } else if (f.set_preferred_app_mode) {
    PreferredAppMode mode = PreferredAppMode::AllowDark;
    if (theming_mode == 1) {
      mode = PreferredAppMode::ForceLight;
    } else if (theming_mode == 2) {
      mode = PreferredAppMode::ForceDark;
      state.active = true;
    } else {
      // With mode 0 on build 19045, active becomes true only if the system asks for dark and high
      // contrast is off; the mode stays AllowDark either way.
      state.active = f.should_apps_use_dark_mode && f.should_apps_use_dark_mode() && !high_contrast();
    }
    f.set_preferred_app_mode(mode);
  }
  return state;
}

namespace {

std::optional<nt_version> system_version() {
  HMODULE ntdll = LoadLibraryExW(u"ntdll.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  using version_fn = void (*)(DWORD*, DWORD*, DWORD*);
  auto read = ntdll ? reinterpret_cast<version_fn>(GetProcAddress(ntdll, "RtlGetNtVersionNumbers")) : nullptr;
  if (!read) return std::nullopt;
  nt_version v;
  read(&v.major, &v.minor, &v.build);
  // The top four bits are not part of the build number: 0xF0004A65 becomes 0x4A65, which is 19045.
  // Unmasked, it would fail the exact comparisons in dark_mode_version.
  v.build &= 0x0FFFFFFF;
  return v;
}

bool high_contrast_on() {
  HIGHCONTRASTW hc{};
  hc.cbSize = sizeof hc;
  if (!SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof hc, &hc, 0)) return false;
  return (hc.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

}  // namespace

dark_mode_state start_dark_mode_from_system(int theming_mode) {
  HMODULE theme_library = nullptr;
  // Loads the library at the first lookup and reuses the handle for the others.
  auto lookup = [&theme_library](int ordinal) -> void* {
    if (!theme_library) theme_library = LoadLibraryExW(u"uxtheme.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!theme_library) return nullptr;
    // GetProcAddress takes an ordinal as a pointer value whose low word is the number and whose
    // high bits are zero.
    return reinterpret_cast<void*>(
        GetProcAddress(theme_library, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(ordinal))));
  };
  return start_dark_mode(system_version(), lookup, theming_mode, &high_contrast_on);
}

}  // namespace vintrop::shell
