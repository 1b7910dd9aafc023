// Computes the effective colours of a colour table from the system's colours (background,
// foreground, the accent and its shades, grey text), the light or dark mode, high contrast and
// the user's custom colours; the same helpers give the default balloon tint.
#pragma once

#include "vorn/ui/host/color_table.hpp"

namespace vorn::theme {

// Theme modes the shell passes.
constexpr int theme_mode_system = 0;
constexpr int theme_mode_light = 1;
constexpr int theme_mode_dark = 2;

// The colours the desktop's UI settings report.
struct system_color_set {
  D2D1_COLOR_F colors[details::system_color_count]{};
  D2D1_COLOR_F gray_text{};
};

// A source of the UI-settings colours; read() throws when the colours cannot be had.
class ui_settings_source {
 public:
  virtual ~ui_settings_source() = default;
  virtual system_color_set read() = 0;
};

// The desktop appearance (light or dark, accent colour) as UI-settings colours.
ui_settings_source& desktop_ui_settings() noexcept;
// The source refresh_system_colors reads: the desktop's by default; null means none is
// available and the plain system colours are used.
void set_ui_settings_source(ui_settings_source* source) noexcept;
ui_settings_source* current_ui_settings_source() noexcept;

// Whether controls take the Windows 11 look (accent shades one step closer to the accent);
// on unless switched off.
bool windows11_look() noexcept;
void set_windows11_look(bool on) noexcept;

// The plain system colours: window, window text, the highlight colour as the accent and its
// shades derived in HSL, grey text.
system_color_set plain_system_colors() noexcept;
// The six accent shades around `accent`, derived in HSL.
void derive_accent_shades(system_color_set& set) noexcept;

// Recomputes the system colours, the dark and high-contrast flags and every effective colour
// of `table`; custom colours and their flags are never changed. A failing UI-settings source
// falls back to the plain system colours; the table is written only once everything is known.
void refresh_system_colors(details::color_table* table, int theme_mode);

// The default balloon fill: the hover fill with its hue rotated, a little less saturated and
// moved away from the background's lightness; alpha 0.96.
D2D1_COLOR_F balloon_tint(const details::color_table& table) noexcept;

}  // namespace vorn::theme
