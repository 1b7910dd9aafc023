// The headless backend and its test harness: a clock the tests drive, configurable monitors
// and system parameters, scripted mouse and keyboard input, running a thread's message loop
// until it is idle, and window pixels as cairo surfaces or PNG files.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/api.hpp"
#include "platform/base/clock.hpp"
#include "platform/base/display_units.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

namespace tess::headless {

// --- clock ---
// A manual process clock for a test's scope: message times, window timers and double-click
// timing (and the platform's other timers) move only when advance() is called.
class driven_clock {
 public:
  driven_clock() : scope_(clock_) {}
  // Moves the clock and wakes every thread waiting for messages.
  void advance(std::uint64_t ms) { clock_.advance_ms(static_cast<std::int64_t>(ms)); }
  std::uint64_t now_ms() const { return static_cast<std::uint64_t>(clock_.steady_time() / 10000); }

 private:
  tess::manual_clock clock_;
  tess::scoped_clock scope_;
};

// --- display ---
struct monitor_config {
  RECT rect;
  RECT work;
  UINT dpi = default_dpi;
};
// Replaces the monitors; the first is the primary one.
void set_monitors(const std::vector<monitor_config>& monitors);
// Changes a monitor's DPI; every top-level window on it gets the DPI-change messages.
void set_monitor_dpi(std::size_t index, UINT dpi);
// System parameters; each change is broadcast as WM_SETTINGCHANGE.
void set_keyboard_cues(bool on);
void set_high_contrast(bool on);
void set_double_click_time(UINT ms);
// The distance the mouse moves before a drag starts (SM_CXDRAG/SM_CYDRAG); 0: the default.
void set_drag_threshold(int pixels);
// How long (real time) a broadcast waits for a thread that takes no messages; 5000 ms.
void set_hung_thread_time(unsigned ms);
// Broadcasts WM_SETTINGCHANGE with the given parameter and section name.
void broadcast_setting_change(UINT action, const char16_t* section);

// --- input (screen coordinates); `extra` becomes GetMessageExtraInfo ---
enum class button { left, right, middle };
void mouse_move(POINT pt, LPARAM extra = 0);
// The mouse went to a window of another program at `pt`: no window of ours is under it.
void mouse_leave(POINT pt);
void mouse_down(button b, POINT pt, LPARAM extra = 0);
void mouse_up(button b, POINT pt, LPARAM extra = 0);
void click(button b, POINT pt);
void double_click(button b, POINT pt);
void wheel(int delta, POINT pt);
void key_down(int vk, LPARAM extra = 0);
void key_up(int vk, LPARAM extra = 0);
// Down and up; with modifiers held down around it (VK_CONTROL, VK_SHIFT, VK_MENU).
void key_press(int vk, std::vector<int> modifiers = {});
// WM_CHAR messages to the focus window.
void type_text(std::u16string_view text);

// --- message loop ---
// Takes and dispatches (with TranslateMessage) the calling thread's messages until none is
// left, at most `limit`; a WM_QUIT ends the run and is put back. Returns the count.
std::size_t run_until_idle(std::size_t limit = 100000);

// --- pixels ---
// The window with its children as painted so far (a new ARGB32 surface; the caller destroys
// it), or null.
cairo_surface_t* snapshot(HWND hwnd);
bool save_png(HWND hwnd, const std::string& path);
// The screen area with the visible top-level windows composed in z-order, layered windows
// with their alpha.
cairo_surface_t* compose_screen(RECT area);

// Back to defaults: one 1920x1080 monitor at 96 DPI, default parameters, no keys
// or buttons down, no capture. Windows are left alone.
void reset();

}  // namespace tess::headless

TESS_API_END
