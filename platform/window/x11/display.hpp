// The X11 display backend: top-level windows of the window system shown as X windows, X input
// fed to the window system, monitors and desktop settings from RandR and XSETTINGS, and the
// CLIPBOARD selection behind the clipboard's text. XCB underneath: requests may come from any
// thread; one backend thread reads the connection's events, another makes the window-system
// calls they lead to.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

namespace tess::x11 {

// Connects to $DISPLAY and makes it the window system's display. False (the window system
// stays headless) when no display can be opened. Starting twice is harmless.
bool start() noexcept;
bool running() noexcept;
// The display whose connection the process lost (its name), none while it has it or had none.
// The loss ends the session; a program then ends with a failure once it has closed.
std::optional<std::string> lost_display() noexcept;
// Whether a compositing manager runs: layered windows then blend with what is below;
// otherwise they are cut to their pixels' shape and fades jump to their end state.
bool compositing() noexcept;
// The X window that shows a top-level window, 0 when none.
std::uint32_t x_window_of(HWND hwnd) noexcept;
// The screen area of the window's X window as the display shows it (a new ARGB32 surface the
// caller destroys), or null. Framed windows show their client area; the window manager draws
// the frame.
cairo_surface_t* screenshot(HWND hwnd) noexcept;
bool save_screenshot(HWND hwnd, const std::string& path) noexcept;

}  // namespace tess::x11

TESS_API_END
