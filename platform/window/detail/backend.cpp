#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/environment.hpp"
#include "platform/base/thread.hpp"
#include "platform/window/detail/backend_events.hpp"
#include "platform/window/detail/painting.hpp"
#include "platform/window/detail/state.hpp"
#include "platform/window/detail/tree.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"
#include "platform/window/manager_move.hpp"
#include "platform/window/session.hpp"
#include "platform/window/x11/display.hpp"

namespace tess::winsys {

void set_display_backend(display_backend* backend) noexcept { detail::state().backend = backend; }

std::optional<pointer_reading> read_display_pointer() noexcept {
  auto* backend = detail::state().backend.load();
  return backend ? backend->read_pointer() : std::nullopt;
}

bool move_with_window_manager(HWND hwnd, POINT pressed) noexcept {
  auto* backend = detail::state().backend.load();
  return backend != nullptr && GetCapture() != nullptr && backend->move_by_manager(hwnd, pressed);
}

namespace {

// Set once the failure to open the display was reported to a caller that goes on without it.
std::atomic<bool> display_failure_told{false};

// Chooses the display once; the failure when X11 was asked for and could not be opened (null
// on a nested call while the display starts).
const std::optional<std::string>* choose_once() noexcept {
  // Starting a display reads its monitors, which may ask again on this thread.
  static thread_local bool choosing = false;
  if (choosing) return nullptr;
  choosing = true;
  static std::once_flag once;
  static std::optional<std::string> failure;
  std::call_once(once, [] {
    // Another module of the process may have chosen already.
    if (detail::state().backend.load() != nullptr) return;
    const auto forced = tess::get_environment_variable("TESS_DISPLAY");
    const auto display = tess::get_environment_variable("DISPLAY");
    // A misspelt choice would silently leave every window unseen.
    if (forced && *forced != "x11" && *forced != "headless") {
      failure = "TESS_DISPLAY is \"" + *forced + "\", which names no display (x11 or headless)";
      return;
    }
    bool x11 = forced ? *forced == "x11" : display && !display->empty();
    if (!x11 || tess::x11::start()) return;
    failure = "cannot open the X display \"" + display.value_or("") + "\"";
  });
  choosing = false;
  return &failure;
}

}  // namespace

void choose_display_backend() noexcept {
  const auto* failure = choose_once();
  if (failure == nullptr || !*failure || display_failure_told.exchange(true)) return;
  // The session ended while the display was being opened: the program ends as asked.
  if (session_ended()) std::_Exit(0);
  // Running on without any window would leave nothing to see and nothing to close.
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, (*failure)->c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

std::optional<std::string> open_display() noexcept {
  const auto* failure = choose_once();
  if (failure == nullptr || !*failure) return std::nullopt;
  display_failure_told.store(true);
  return *failure;
}

void set_display_frame(HWND hwnd, const RECT& insets) noexcept {
  detail::run_on_window_thread(hwnd, [&]() -> LRESULT {
    RECT placed{};
    {
      auto wt = detail::state().windows.lock();
      auto w = detail::find_window(*wt, hwnd);
      if (!w || w->parent != nullptr) return 0;
      if (w->has_display_frame && w->display_frame.left == insets.left &&
          w->display_frame.top == insets.top && w->display_frame.right == insets.right &&
          w->display_frame.bottom == insets.bottom)
        return 0;
      if (!w->has_display_frame) {
        // The first frame replaces the window's own one inside the rectangle the program chose
        // (a restored placement keeps its place and size).
        placed = w->rect;
      } else {
        // A changed frame keeps the client area where it is.
        placed = RECT{w->rect.left + w->client.left - insets.left, w->rect.top + w->client.top - insets.top,
                      w->rect.left + w->client.right + insets.right,
                      w->rect.top + w->client.bottom + insets.bottom};
      }
      w->has_display_frame = true;
      w->display_frame = insets;
    }
    SetWindowPos(hwnd, nullptr, placed.left, placed.top, placed.right - placed.left,
                 placed.bottom - placed.top, SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
  });
}

namespace detail {

namespace {

display_backend* current_backend() { return state().backend.load(); }

}  // namespace

void backend_window_activated(HWND hwnd) {
  if (auto* backend = current_backend()) backend->window_activated(hwnd);
}

void backend_capture_changed(HWND hwnd) {
  if (auto* backend = current_backend()) backend->capture_changed(hwnd);
}

void backend_cursor_changed(HCURSOR cursor) {
  if (auto* backend = current_backend()) backend->cursor_changed(cursor);
}

bool backend_key_text(LPARAM extra, std::u16string& text) {
  auto* backend = current_backend();
  return backend != nullptr && backend->key_text(extra, text);
}

void backend_window_changed(HWND hwnd) {
  choose_display_backend();
  display_backend* backend = nullptr;
  RECT rect{};
  bool visible = false, frameless = false;
  {
    auto wt = state().windows.lock();
    auto w = find_window(*wt, hwnd);
    backend = state().backend.load();
    if (backend == nullptr || !w || w->parent != nullptr || w->message_only) return;
    rect = w->rect;
    visible = (w->style & WS_VISIBLE) != 0;
    frameless = !w->has_display_frame && w->thread_id == GetCurrentThreadId();
  }
  if (visible && frameless) {
    // Shown in the display's frame from the start: the frame change calls back here.
    if (auto insets = backend->frame_before_showing(hwnd)) return set_display_frame(hwnd, *insets);
  }
  backend->window_changed(hwnd, rect, visible);
}

void backend_window_destroyed(HWND hwnd) {
  display_backend* backend = nullptr;
  backend = state().backend.load();
  if (backend != nullptr) backend->window_destroyed(hwnd);
}

void backend_window_painted(HWND hwnd, RECT dirty) {
  display_backend* backend = nullptr;
  cairo_surface_t* pixels = nullptr;
  HWND top = nullptr;
  {
    auto wt = state().windows.lock();
    backend = state().backend.load();
    if (backend == nullptr) return;
    top = top_level_of(*wt, hwnd);
    auto w = find_window(*wt, top);
    if (!w) return;
    UnionRect(&dirty, &dirty, &w->scrolled_unshown);
    w->scrolled_unshown = RECT{};
    pixels = w->layered ? w->layered.get() : backing_of(*w);
    cairo_surface_reference(pixels);
  }
  backend->window_painted(top, pixels, dirty);
  cairo_surface_destroy(pixels);
}

bool backend_window_scrolled(HWND hwnd, RECT moved_in_top, POINT by, cairo_surface_t* unmoved) {
  display_backend* backend = nullptr;
  HWND top = nullptr;
  {
    auto wt = state().windows.lock();
    backend = state().backend.load();
    if (backend == nullptr) return false;
    top = top_level_of(*wt, hwnd);
    auto w = find_window(*wt, top);
    // Pixels not given to the display yet, or given as a whole (layered), go the painted way.
    if (!w || w->layered || !IsRectEmpty(&w->scrolled_unshown)) return false;
  }
  return backend->window_scrolled(top, moved_in_top, by, unmoved);
}

}  // namespace detail
}  // namespace tess::winsys
