// The seam between the window system and a display. The headless backend (the default) needs
// nothing from it; a desktop backend is told about top-level windows and their pixels, and
// feeds input and monitor changes through the functions of headless.hpp (mouse_move,
// key_down, set_monitors...), which do not depend on the backend.
#pragma once

#include <cairo.h>

#include <optional>
#include <string>

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

namespace tess::winsys {

// Where the pointer is on the screen and whether its left button is down.
struct pointer_reading {
  POINT at{0, 0};
  bool left_down = false;
};

class display_backend {
 public:
  virtual ~display_backend() = default;
  // A top-level window was created, moved, resized, shown or hidden (screen rectangle).
  virtual void window_changed(HWND hwnd, const RECT& rect, bool visible) = 0;
  virtual void window_destroyed(HWND hwnd) = 0;
  // Painting changed `dirty` (window coordinates) of the window's pixels.
  virtual void window_painted(HWND hwnd, cairo_surface_t* pixels, const RECT& dirty) = 0;
  // Pixels for an opaque top-level window of this size that the display shows straight from,
  // without a copy (null: the window keeps pixels of its own). They are still given through
  // window_painted. Called with the window system's lock held: takes none of the backend's.
  virtual cairo_surface_t* make_window_pixels(int /*width*/, int /*height*/) { return nullptr; }
  // A scroll moves the pixels that land in `moved` (window coordinates) by `by`, and the window's
  // pixels outside the moved part did not change since they were last given. `unmoved` is null
  // when the window moved its pixels already; otherwise they are the window's pixels of
  // make_window_pixels, not moved yet. True when the display moved its pixels itself (and
  // `unmoved` too, before it returns); false: the window moves them and gives them again
  // through window_painted.
  virtual bool window_scrolled(HWND /*hwnd*/, const RECT& /*moved*/, POINT /*by*/,
                               cairo_surface_t* /*unmoved*/) {
    return false;
  }
  // A window was activated (null: the process lost the activation).
  virtual void window_activated(HWND /*hwnd*/) {}
  // The mouse capture moved to `hwnd` (null: released).
  virtual void capture_changed(HWND /*hwnd*/) {}
  // SetCursor changed the cursor shape.
  virtual void cursor_changed(HCURSOR /*cursor*/) {}
  // The text a key press produced, found by the extra information the backend gave its
  // key-down input; TranslateMessage posts it as WM_CHAR in place of its own key mapping.
  virtual bool key_text(LPARAM /*extra*/, std::u16string& /*text*/) { return false; }
  // The frame the display will draw around a top-level window that is about to be shown for
  // the first time (insets), when the display knows it; called on the window's thread.
  virtual std::optional<RECT> frame_before_showing(HWND /*hwnd*/) { return std::nullopt; }
  // The pointer as the display knows it now, also while another program (a window manager
  // moving a window) holds it; none when the display cannot tell.
  virtual std::optional<pointer_reading> read_pointer() { return std::nullopt; }
  // Hands the move of top-level window `hwnd`, dragged with the left button down, to the
  // display's window manager (move_with_window_manager); false where the program moves it.
  virtual bool move_by_manager(HWND /*hwnd*/, POINT /*pressed*/) { return false; }
  // The session ends (end_session): from now on the program closes, and a display that stops
  // answering must not hold it. Any thread; may come more than once.
  virtual void session_ending() {}
};

// Installs a backend (null: headless only). Not owned; calls come on the windows' threads,
// without the window system's lock held.
void set_display_backend(display_backend* backend) noexcept;

// The display backend's reading of the pointer (none headless). Any thread.
std::optional<pointer_reading> read_display_pointer() noexcept;

// The window manager draws the frame of a top-level window with these insets, in place of
// the window's own. The first frame a window gets takes the place of its own inside its
// window rectangle; later changes keep the client area where it is. Any thread.
void set_display_frame(HWND hwnd, const RECT& insets) noexcept;

// The display does not show top-level window `hwnd` though it is shown and not minimized (a
// window manager keeps it on another workspace), or shows it again: DwmGetWindowAttribute answers
// DWMWA_CLOAKED for it and its children meanwhile, and it paints again whole once it shows, for
// those that rest while they are not seen. Any thread.
void set_display_cloaked(HWND hwnd, bool cloaked) noexcept;

// The display chosen for the process: TESS_DISPLAY=x11 or TESS_DISPLAY=headless forces one,
// otherwise X11 when DISPLAY is set. Chosen once, when the first top-level window appears.
// When X11 is asked for and its display cannot be opened, or TESS_DISPLAY has another value, the
// process ends with exit code 1, naming the display or the value on standard error, unless
// open_display reported that already.
void choose_display_backend() noexcept;

// Chooses the display now (when not chosen yet) and reports instead of ending the process:
// "cannot open the X display \"…\"" when X11 was asked for and could not be opened, or
// "TESS_DISPLAY is \"…\", which names no display (x11 or headless)" (windows then stay
// headless), nothing otherwise.
std::optional<std::string> open_display() noexcept;

}  // namespace tess::winsys

TESS_API_END
