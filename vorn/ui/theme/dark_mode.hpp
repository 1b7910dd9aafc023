// Dark mode for the standard controls: a CBT hook subclasses every dialog of the UI thread so
// that its controls get the colour table's background and text colours and, in dark mode, the
// dark visual styles; list and tree views are prepared the same way; button text drawn by a
// visual style takes the table's colour through the thread's forced text colour. Three services
// give other components the same functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/types.hpp"
#include "platform/gdi/dc.hpp"
#include "vorn/ui/host/color_table.hpp"

namespace vorn::theme {

// Service ids and their arguments.
constexpr std::uint32_t allow_dark_mode_for_window_service = 0x1856608F;  // allow_dark_request*, bool*
constexpr std::uint32_t is_dark_mode_for_window_service = 0xEC208079;     // HWND*, bool*
constexpr std::uint32_t apply_dark_list_view_service = 0x8B56F9F5;        // HWND*, unused

struct allow_dark_request {
  bool allow = false;
  HWND window = nullptr;
};

// The table whose colours dialogs take (the shell's current table) and the theme mode
// (vorn/ui/theme/system_colors.hpp); the built-in light table and "follow the system" by default.
void set_dark_mode_colors(const details::color_table* table) noexcept;
// The table the standard dialogs are painted from: the one set above, or the built-in light one.
const details::color_table& dark_mode_colors() noexcept;
void set_dark_mode_theme_mode(int theme_mode) noexcept;

// Registers the three services with the process's registry (when there is one) and hooks window
// creation on the calling thread; once per thread.
void install_dark_mode_hook();

// The window may use dark mode, the theme mode or the system asks for it, and high contrast is
// off.
bool is_dark_window(HWND hwnd) noexcept;

// Prepares a list view: header colours by custom draw, extended styles, hidden focus cues, and
// the dark styles when the window is dark.
void apply_dark_list_view(HWND hwnd) noexcept;

// SetTextColor through the calling thread's forced text colour.
COLORREF set_text_color_hook(HDC dc, COLORREF color) noexcept;

// Brushes the dialogs' colour answers keep alive (bounded by the colour roles).
std::size_t dark_mode_brush_count() noexcept;

}  // namespace vorn::theme
