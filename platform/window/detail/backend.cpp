#include "platform/window/detail/painting.hpp"
#include "platform/window/detail/state.hpp"
#include "platform/window/detail/tree.hpp"

namespace tess::winsys {

void set_display_backend(display_backend* backend) noexcept {
  detail::state().backend = backend;
}

namespace detail {

void backend_window_changed(HWND hwnd) {
  display_backend* backend = nullptr;
  RECT rect{};
  bool visible = false;
  {
    auto wt = state().windows.lock();
    auto w = find_window(*wt, hwnd);
    backend = state().backend.load();
    if (backend == nullptr || !w || w->parent != nullptr || w->message_only) return;
    rect = w->rect;
    visible = (w->style & WS_VISIBLE) != 0;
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
    pixels = w->layered ? w->layered.get() : backing_of(*w);
    cairo_surface_reference(pixels);
  }
  backend->window_painted(top, pixels, dirty);
  cairo_surface_destroy(pixels);
}

}  // namespace detail
}  // namespace tess::winsys
