/*
 * Drives the window system from code: it replaces monitors and parameters, feeds in mouse and key
 * events, pumps the calling thread's messages and copies window pixels into cairo surfaces.
 * Injected input is only queued, so windows see it when a thread next takes messages;
 * run_until_idle does that before snapshot can show the result. Shared state is changed under its
 * locks, windows before parameters, and broadcasts go out after the locks are released because
 * window procedures run then and may need the same locks.
 */
#include "platform/window/headless.hpp"

#include <algorithm>

#include "platform/base/display_units.hpp"
#include "platform/window/detail/painting.hpp"
#include "platform/window/detail/tree.hpp"
#include "platform/window/input.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/monitors.hpp"
#include "platform/window/paint.hpp"

using namespace tess::winsys::detail;

namespace tess::headless {

void set_monitors(const std::vector<monitor_config>& monitors) {
  RECT primary{};
  {
    auto wt = state().windows.lock();
    auto p = state().parameters.lock();
    p->monitors.clear();
    int n = 1;
    for (auto& m : monitors) {
      p->monitors.push_back(
          monitor{m.rect, m.work, m.dpi, u"\\\\.\\DISPLAY" + tess::winsys::detail::to_u16(n++)});
    }
    // An empty list still leaves one monitor, which the primary rectangle below needs; reset()
    // relies on this to get the default monitor.
    if (p->monitors.empty())
      p->monitors.push_back(monitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, default_dpi, u"\\\\.\\DISPLAY1"});
    primary = p->monitors[0].rect;
    fit_desktop_to_monitors(*wt, p->monitors);
  }
  // The message carries 32 bits per pixel and the primary monitor's size: the default monitor
  // gives 1920 in the low word and 1080 in the high word.
  SendMessageW(HWND_BROADCAST, WM_DISPLAYCHANGE, 32,
               MAKELPARAM(primary.right - primary.left, primary.bottom - primary.top));
}

void set_monitor_dpi(std::size_t index, UINT dpi) {
  // Windows are picked and their new rectangles computed under the locks, but changed after them,
  // since a DPI change sends messages. A window across two monitors counts for the one
  // monitor_index_for_rect picks, and one already at this DPI is skipped.
  std::vector<std::pair<HWND, RECT>> affected;
  {
    auto wt = state().windows.lock();
    auto p = state().parameters.lock();
    if (index >= p->monitors.size()) return;
    p->monitors[index].dpi = dpi;
    for (HWND h : wt->top_levels) {
      auto w = find_window(*wt, h);
      if (!w || monitor_index_for_rect(p->monitors, w->rect) != index || w->dpi == dpi) continue;
      affected.emplace_back(h, suggest_for_dpi(*w, dpi, p->monitors[index].work));
    }
  }
  for (auto& [h, r] : affected) change_window_dpi(h, dpi, r);
}

void broadcast_setting_change(UINT action, const char16_t* section) {
  SendMessageW(HWND_BROADCAST, WM_SETTINGCHANGE, action, reinterpret_cast<LPARAM>(section));
}

void set_keyboard_cues(bool on) {
  // This parameter takes its value in the pointer argument itself, so on is the pointer value 1.
  SystemParametersInfoW(SPI_SETKEYBOARDCUES, 0, on ? reinterpret_cast<PVOID>(1) : nullptr, SPIF_SENDCHANGE);
}

void set_high_contrast(bool on) {
  HIGHCONTRASTW hc;
  hc.dwFlags = on ? HCF_HIGHCONTRASTON : 0;
  SystemParametersInfoW(SPI_SETHIGHCONTRAST, 0, &hc, SPIF_SENDCHANGE);
}

void set_double_click_time(UINT ms) { state().parameters.lock()->double_click_time = ms; }

void set_drag_threshold(int pixels) { state().parameters.lock()->drag_threshold = pixels; }

void set_hung_thread_time(unsigned ms) { state().parameters.lock()->hung_thread_ms = ms; }

void mouse_move(POINT pt, LPARAM extra) { inject_mouse(mouse_event::move, pt, 0, extra); }
void mouse_leave(POINT pt) { inject_mouse(mouse_event::leave, pt, 0, 0); }

void mouse_down(button b, POINT pt, LPARAM extra) {
  inject_mouse(b == button::left    ? mouse_event::left_down
               : b == button::right ? mouse_event::right_down
                                    : mouse_event::middle_down,
               pt, 0, extra);
}

void mouse_up(button b, POINT pt, LPARAM extra) {
  inject_mouse(b == button::left    ? mouse_event::left_up
               : b == button::right ? mouse_event::right_up
                                    : mouse_event::middle_up,
               pt, 0, extra);
}

void click(button b, POINT pt) {
  mouse_down(b, pt);
  mouse_up(b, pt);
}

void double_click(button b, POINT pt) {
  click(b, pt);
  click(b, pt);
}

void wheel(int delta, POINT pt) { inject_mouse(mouse_event::wheel, pt, delta, 0); }

void key_down(int vk, LPARAM extra) { inject_key(vk, true, extra); }
void key_up(int vk, LPARAM extra) { inject_key(vk, false, extra); }

void key_press(int vk, std::vector<int> modifiers) {
  for (int m : modifiers) key_down(m);
  key_down(vk);
  key_up(vk);
  // Modifiers come up in reverse, so Ctrl and Shift nest around the key: Ctrl down, Shift down,
  // key, Shift up, Ctrl up.
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) key_up(*it);
}

void type_text(std::u16string_view text) {
  for (char16_t c : text) inject_char(c, 0);
}

std::size_t run_until_idle(std::size_t limit) {
  std::size_t count = 0;
  MSG m;
  while (count < limit && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    ++count;
    if (m.message == WM_QUIT) {
      // Peeking removed the quit message, so it is posted again with its exit code for an outer
      // loop to find; it still counts as one.
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return count;
}

cairo_surface_t* snapshot(HWND hwnd) {
  auto wt = state().windows.lock();
  auto w = find_window(*wt, hwnd);
  if (!w) return nullptr;
  auto top = find_window(*wt, top_level_of(*wt, hwnd));
  if (!top) return nullptr;
  int width = std::max(1, static_cast<int>(w->rect.right - w->rect.left));
  int height = std::max(1, static_cast<int>(w->rect.bottom - w->rect.top));
  auto* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  // The pixels come from the top-level window and are shifted so that this window's corner lands
  // at (0, 0). With the top at (100, 100) and a child at (130, 150) the offset is (-30, -50).
  cairo_surface_t* source = top->layered ? top->layered.get() : backing_of(*top);
  auto origin = window_origin(*wt, *w);
  auto top_origin = window_origin(*wt, *top);
  cairo_t* cr = cairo_create(out);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, source, top_origin.x - origin.x, top_origin.y - origin.y);
  cairo_paint(cr);
  cairo_destroy(cr);
  return out;
}

bool save_png(HWND hwnd, const std::string& path) {
  auto* surface = snapshot(hwnd);
  if (surface == nullptr) return false;
  bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

cairo_surface_t* compose_screen(RECT area) {
  auto wt = state().windows.lock();
  int width = std::max(1, static_cast<int>(area.right - area.left));
  int height = std::max(1, static_cast<int>(area.bottom - area.top));
  auto* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(out);
  // The list runs from top to bottom, so walking it backwards paints the lowest window first and
  // lets higher ones cover it.
  for (auto it = wt->top_levels.rbegin(); it != wt->top_levels.rend(); ++it) {
    auto w = find_window(*wt, *it);
    if (!w || !(w->style & WS_VISIBLE)) continue;
    cairo_surface_t* source = w->layered ? w->layered.get() : backing_of(*w);
    double alpha = 1.0;
    // A layered alpha of 51 paints at 51 / 255 = 0.2; a layered window with neither its own
    // surface nor LWA_ALPHA stays opaque.
    if ((w->exstyle & WS_EX_LAYERED) && (w->layered || (w->layered_flags & LWA_ALPHA)))
      alpha = w->layered_alpha / 255.0;
    cairo_set_source_surface(cr, source, w->rect.left - area.left, w->rect.top - area.top);
    cairo_paint_with_alpha(cr, alpha);
  }
  cairo_destroy(cr);
  return out;
}

void reset() {
  auto& s = state();
  {
    auto in = s.input.lock();
    in->async_keys.fill(0);
    in->capture = nullptr;
    in->last_click_hwnd = nullptr;
    in->mouse_window = nullptr;
    set_cursor_pos(*in, POINT{});
    in->raw.clear();
  }
  {
    auto p = s.parameters.lock();
    p->keyboard_cues = FALSE;
    p->high_contrast = FALSE;
    p->double_click_time = 500;
    p->drag_threshold = 0;
    p->hung_thread_ms = 5000;
  }
  // The queues are copied out first so that no queue is locked while the thread table is.
  std::vector<queue_ptr> queues;
  {
    auto threads = s.threads.lock();
    for (auto& [tid, q] : *threads) queues.push_back(q);
  }
  for (auto& q : queues) q->data.lock()->keys.fill(0);
  set_monitors({});
  tess::winsys::detail::reset_session();
}

}  // namespace tess::headless
