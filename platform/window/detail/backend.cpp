#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/window/detail/backend_events.hpp"
#include "platform/window/detail/painting.hpp"
#include "platform/window/detail/state.hpp"
#include "platform/window/detail/tree.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/x11/display.hpp"

namespace tess::winsys {

void set_display_backend(display_backend* backend) noexcept {
  auto& s = detail::state();
  detail::lock_t lk(s.mtx);
  s.backend = backend;
}

void choose_display_backend() noexcept {
  static std::once_flag once;
  std::call_once(once, [] {
    {
      // Another module of the process may have chosen already.
      detail::lock_t lk(detail::state().mtx);
      if (detail::state().backend != nullptr) return;
    }
    const char* forced = std::getenv("TESS_DISPLAY");
    const char* display = std::getenv("DISPLAY");
    bool x11 = forced != nullptr ? std::strcmp(forced, "x11") == 0 : display != nullptr && *display != '\0';
    if (x11 && !tess::x11::start()) std::fputs("tess: no X display could be opened; windows stay headless\n", stderr);
  });
}

void set_display_frame(HWND hwnd, const RECT& insets) noexcept {
  detail::run_on_window_thread(hwnd, [&]() -> LRESULT {
    RECT client{};
    {
      detail::lock_t lk(detail::state().mtx);
      auto w = detail::find_window(hwnd);
      if (!w || w->parent != nullptr) return 0;
      if (w->has_display_frame && w->display_frame.left == insets.left && w->display_frame.top == insets.top &&
          w->display_frame.right == insets.right && w->display_frame.bottom == insets.bottom)
        return 0;
      w->has_display_frame = true;
      w->display_frame = insets;
      client = RECT{w->rect.left + w->client.left, w->rect.top + w->client.top, w->rect.left + w->client.right,
                    w->rect.top + w->client.bottom};
    }
    SetWindowPos(hwnd, nullptr, client.left - insets.left, client.top - insets.top,
                 (client.right - client.left) + insets.left + insets.right,
                 (client.bottom - client.top) + insets.top + insets.bottom,
                 SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
  });
}

namespace detail {

namespace {

display_backend* current_backend() {
  lock_t lk(state().mtx);
  return state().backend;
}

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
  bool visible = false;
  {
    lock_t lk(state().mtx);
    auto w = find_window(hwnd);
    backend = state().backend;
    if (backend == nullptr || !w || w->parent != nullptr || w->message_only) return;
    rect = w->rect;
    visible = (w->style & WS_VISIBLE) != 0;
  }
  backend->window_changed(hwnd, rect, visible);
}

void backend_window_destroyed(HWND hwnd) {
  display_backend* backend = nullptr;
  {
    lock_t lk(state().mtx);
    backend = state().backend;
  }
  if (backend != nullptr) backend->window_destroyed(hwnd);
}

void backend_window_painted(HWND hwnd, RECT dirty) {
  display_backend* backend = nullptr;
  cairo_surface_t* pixels = nullptr;
  HWND top = nullptr;
  {
    lock_t lk(state().mtx);
    backend = state().backend;
    if (backend == nullptr) return;
    top = top_level_of(hwnd);
    auto w = find_window(top);
    if (!w) return;
    pixels = w->layered ? w->layered.get() : backing_of(*w);
    cairo_surface_reference(pixels);
  }
  backend->window_painted(top, pixels, dirty);
  cairo_surface_destroy(pixels);
}

}  // namespace detail
}  // namespace tess::winsys
