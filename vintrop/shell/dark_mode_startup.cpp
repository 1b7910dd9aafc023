#include "vintrop/shell/dark_mode_startup.hpp"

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
  void* ordinal_135 = lookup(135);
  if (version->build < 18362)
    f.allow_dark_mode_for_app = reinterpret_cast<bool (*)(bool)>(ordinal_135);
  else
    f.set_preferred_app_mode = reinterpret_cast<PreferredAppMode (*)(PreferredAppMode)>(ordinal_135);
  f.is_dark_mode_allowed_for_window = lookup(137);
  state.supported = f.refresh_color_policy && f.should_apps_use_dark_mode && f.allow_dark_mode_for_window &&
                    f.is_dark_mode_allowed_for_window && ordinal_135;
  if (state.supported) f.refresh_color_policy();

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
      state.active = f.should_apps_use_dark_mode && f.should_apps_use_dark_mode() && !high_contrast();
    }
    f.set_preferred_app_mode(mode);
  }
  return state;
}

void* theme_library_ordinal(int ordinal) noexcept {
  switch (ordinal) {
    case 104:
      return reinterpret_cast<void*>(&RefreshImmersiveColorPolicyState);
    case 132:
      return reinterpret_cast<void*>(&ShouldAppsUseDarkMode);
    case 133:
      return reinterpret_cast<void*>(&AllowDarkModeForWindow);
    case 135:
      return reinterpret_cast<void*>(&SetPreferredAppMode);
    case 137:
      return reinterpret_cast<void*>(&IsDarkModeAllowedForWindow);
    default:
      return nullptr;
  }
}

}  // namespace vintrop::shell
