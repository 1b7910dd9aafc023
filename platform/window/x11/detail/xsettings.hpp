// The desktop's XSETTINGS (the _XSETTINGS_SETTINGS property of the settings manager) and the
// Xft.dpi resource, as far as the window system uses them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/api.hpp"

namespace tess::x11::detail {

struct desktop_settings {
  std::optional<int> double_click_ms;  // Net/DoubleClickTime
  std::optional<int> drag_threshold;   // Net/DndDragThreshold, pixels
  std::optional<int> dpi_1024;         // Xft/DPI, in 1/1024 dot per inch
  std::optional<std::string> theme;    // Net/ThemeName
};

// Reads a settings blob; every length is checked against the bytes there. False when the blob
// is malformed (what was read before the fault is kept).
TESS_API bool parse_xsettings(std::span<const std::uint8_t> blob, desktop_settings& out);

// The "Xft.dpi" value of a resource-manager string ("name:\tvalue" lines), or none.
TESS_API std::optional<int> xft_dpi(std::string_view resources);

// The DPI the screen's size gives (as a virtual server's -dpi sets it) when the desktop names
// none, in steps of 25 %, at least 96.
TESS_API int screen_dpi(int width_pixels, int width_millimetres);

enum class theme_preference { light, dark, high_contrast };
// What a theme name asks for: "HighContrast…" names high contrast, "…-dark"/"…Dark" dark.
TESS_API theme_preference preference_of_theme(std::string_view theme);

}  // namespace tess::x11::detail
