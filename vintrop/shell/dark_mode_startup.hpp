// The application's dark-mode start-up: which entry points of the theme library are used on
// which system version, and how the theming mode turns into the application's preferred mode.
#pragma once

#include <functional>
#include <optional>

#include "platform/base/types.hpp"
#include "platform/comctl/dark_mode.hpp"

namespace vintrop::shell {

struct nt_version {
  DWORD major = 0, minor = 0, build = 0;  // build without its top four bits
};

// The entry points, by ordinal, of the theme library.
struct dark_mode_functions {
  void (*refresh_color_policy)() = nullptr;                                // 104
  bool (*should_apps_use_dark_mode)() = nullptr;                           // 132
  bool (*allow_dark_mode_for_window)(HWND, bool) = nullptr;                // 133
  bool (*allow_dark_mode_for_app)(bool) = nullptr;                         // 135, build 17763
  PreferredAppMode (*set_preferred_app_mode)(PreferredAppMode) = nullptr;  // 135, build 18362 on
  void* is_dark_mode_allowed_for_window = nullptr;                         // 137, kept only
};

struct dark_mode_state {
  bool supported = false;
  bool active = false;
  dark_mode_functions functions;
};

// True for the versions that have the entry points: 10.0 builds 17763, 18362, 18363, 19041 on.
bool dark_mode_version(const std::optional<nt_version>& version) noexcept;

// Looks the entry points up (only on a dark-mode version: `lookup` is then asked for ordinals
// 104, 106, 132, 133, 135 and 137) and applies `theming_mode` (0 follow the system, 1 light,
// 2 dark); `high_contrast` is read only when the mode follows the system.
dark_mode_state start_dark_mode(const std::optional<nt_version>& version,
                                const std::function<void*(int ordinal)>& lookup, int theming_mode,
                                const std::function<bool()>& high_contrast);

// The same with the system's version (RtlGetNtVersionNumbers of "ntdll.dll"), the theme
// library "uxtheme.dll" loaded from the system folder only (never freed) and the system's high
// contrast setting.
dark_mode_state start_dark_mode_from_system(int theming_mode);

}  // namespace vintrop::shell
