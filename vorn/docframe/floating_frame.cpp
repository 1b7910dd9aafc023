/*
 * Runs the separate top-level window a floating leaf lives in. Messages arrive in the handler
 * table built by the constructor; a new size or a changed tab set leads to a layout pass that
 * places the frame in client DIPs and rebuilds its visuals. Presses and double clicks on the
 * caption go on to the docking host, which drags the frame or docks it back. The window works on
 * the frame's own client lists and active index, and borrows the host's positioning batch slot
 * while it lays out.
 */
#include "vorn/docframe/floating_frame.hpp"

#include <cmath>

#include "platform/base/display_units.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/monitors.hpp"
#include "platform/window/timers.hpp"
#include "vorn/docframe/site_impl.hpp"

namespace vorn::docframe::impl {

using vorn::details::event_result;
using vorn::details::event_result_t;
using vorn::windows::impl::message_record;

namespace {
constexpr UINT_PTR release_timer = 0;
}  // namespace

// A floating window object whose handle does not exist yet counts as absent, and the host window
// is returned.
HWND parent_window_of(const child_frame_t& frame) {
  if (frame.window && frame.window->hwnd) return frame.window->hwnd;
  return frame.context->host_window;
}

void refresh_floating(child_frame_t& frame) {
  if (frame.is_floating() && frame.window && frame.window->hwnd) frame.window->refresh();
}

floating_window::floating_window(site& host, child_frame_t& frame) : host_(host), frame_(frame) {
  class_parameters.class_name = u"QVX.DOCFRAME.SITE.v1.0.FLOATING";
  class_parameters.cursor = LoadCursorW(nullptr, IDC_ARROW);
  add_message_table([this] {
    auto table = mouse_table();
    table.push_back({WM_CREATE, [this](message_record& m) {
                       // The handle is needed at once: window creation has not returned yet, and
                       // relayout_window does nothing without it.
                       hwnd = m.window;
                       UINT dpi = GetDpiForWindow(hwnd);
                       scale_x = scale_y = tess::scale_of(dpi);
                       // Child positions count from the parent's client area, so the client
                       // windows move in before the layout pass places them.
                       for (client_t* c : frame_.clients)
                         if (c->client_window && IsWindow(c->client_window))
                           SetParent(c->client_window, hwnd);
                       // Forced, as the frame may already hold this very rectangle and would then
                       // skip placing the windows under their new parent.
                       relayout_window(true);
                       return false;
                     }});
    table.push_back({WM_SIZE, [this](message_record& m) {
                       const SIZE size{LOWORD(m.lparam), HIWORD(m.lparam)};
                       // open zeroes last_size_, so the first non-empty size gets through; a
                       // repeated size costs no layout.
                       if (size.cx != last_size_.cx || size.cy != last_size_.cy) {
                         last_size_ = size;
                         relayout_window(false);
                       }
                       return false;
                     }});
    table.push_back({WM_PAINT, [this](message_record&) {
                       paint_elements(factories.d2d_factory.get(), factories.dwrite_factory.get(),
                                      frame_.context->colors->background);
                       // Setting a timer under the same id restarts it, so the 200 ms count from
                       // the latest paint.
                       SetTimer(hwnd, release_timer, 200, nullptr);
                       return true;
                     }});
    // An idle floating window keeps no drawing resources.
    table.push_back({WM_TIMER, [this](message_record& m) {
                       if (m.wparam != release_timer) return false;
                       // Windows timers repeat until killed; one tick is enough, and the next
                       // paint sets the timer again.
                       KillTimer(hwnd, release_timer);
                       discard_render_target();
                       return true;
                     }});
    table.push_back({WM_ERASEBKGND, [](message_record& m) {
                       // A non-zero result tells Windows that the background is done, so nothing
                       // is erased before the paint.
                       m.result = 1;
                       return true;
                     }});
    table.push_back({WM_SETFOCUS, [this](message_record&) {
                       if (client_t* c = frame_.active(); c && c->client_window && IsWindow(c->client_window))
                         SetFocus(c->client_window);
                       return true;
                     }});
    table.push_back({WM_CLOSE, [this](message_record&) {
                       // A close handler may drop the last other reference to the frame; this one
                       // lasts until the handlers have run. The click itself destroys nothing: it
                       // only raises the event with the active client, which may be null.
                       auto keep = frame_.shared_from_this();
                       frame_.context->events.close_clicked.fire(frame_.active());
                       return true;
                     }});
    table.push_back({WM_NCLBUTTONDOWN, [this](message_record& m) {
                       // Only the caption starts a drag; presses on the sizing border are left to
                       // the default handling.
                       if (m.wparam != WPARAM(HTCAPTION)) return false;
                       auto keep = frame_.shared_from_this();
                       // The packed screen position of the press, minus the window's corner and
                       // divided by the scale, gives the grab point in DIPs: x 330 in a window at
                       // 300 with scale 1.5 gives 20.
                       const DWORD pos = GetMessagePos();
                       RECT r{};
                       GetWindowRect(hwnd, &r);
                       const float scale = tess::scale_of(GetDpiForWindow(hwnd));
                       frame_.context->internal->start_drag_frame(
                           &frame_, float(GET_X_LPARAM(pos) - r.left) / scale,
                           float(GET_Y_LPARAM(pos) - r.top) / scale, false);
                       if (client_t* c = frame_.active(); c && c->client_window && IsWindow(c->client_window))
                         SetFocus(c->client_window);
                       m.result = 0;
                       return true;
                     }});
    table.push_back({WM_NCLBUTTONDBLCLK, [this](message_record& m) {
                       if (m.wparam != WPARAM(HTCAPTION)) return false;
                       auto keep = frame_.shared_from_this();
                       // The first press of the double click has already armed a drag, which must
                       // end before the frame docks. Nothing after dock_back may touch this
                       // object.
                       host_.end_frame_drag();
                       host_.dock_back(&frame_, false);  // destroys this window
                       return true;
                     }});
    return table;
  }());
}

floating_window::~floating_window() {
  // Destroying a window takes its child windows along, so client windows that are to live on need
  // another parent before this.
  if (hwnd) DestroyWindow(hwnd);
}

// Picks a place, corrects it against the monitors and creates the window; the first layout then
// runs from the WM_CREATE handler.
void floating_window::open() {
  const float s = frame_.context->dpi_scale;
  auto usable = [](const rect_f& r) { return r.right > r.left && r.bottom > r.top; };
  std::optional<rect_f> place;
  if (usable(frame_.last_floating_position))
    place = frame_.last_floating_position;
  else if (!frame_.visible_clients.empty() && frame_.visible_clients[0]->last_floating_position)
    place = frame_.visible_clients[0]->last_floating_position;
  vorn::windows::impl::window_params& p = window_parameters;
  if (place) {
    p.x = int(s * place->left);
    p.y = int(s * place->top);
    // Both edges are truncated before the subtraction, so the size fits the pixel edges: left 1
    // and right 4 at scale 1.25 give 1 and 5, a width of 4, where scaling the width itself would
    // give 3.
    p.width = int(s * place->right) - int(s * place->left);
    p.height = int(s * place->bottom) - int(s * place->top);
  } else {
    POINT cursor{};
    GetCursorPos(&cursor);
    p.x = cursor.x;
    p.y = cursor.y;
    // With nothing remembered the size follows the cursor's: a 32 pixel cursor gives 640 by 320.
    p.width = 20 * GetSystemMetrics(SM_CXCURSOR);
    p.height = 10 * GetSystemMetrics(SM_CYCURSOR);
  }
  // Shown whole: where it was when that is on a monitor, else on its owner's monitor.
  RECT r{p.x, p.y, p.x + p.width, p.y + p.height};
  if (!tess::on_a_work_area(r)) {
    r = tess::fit_into_work_area(r, MonitorFromWindow(frame_.context->host_window, MONITOR_DEFAULTTONEAREST));
    p.x = r.left;
    p.y = r.top;
    p.width = r.right - r.left;
    p.height = r.bottom - r.top;
  }
  // Without visible clients the window is created hidden, and refresh shows it once there are
  // some. WS_CLIPCHILDREN keeps the painting off the client windows.
  p.style = WS_POPUPWINDOW | WS_CLIPCHILDREN | WS_DLGFRAME | WS_THICKFRAME |
            (frame_.visible_clients.empty() ? 0 : WS_VISIBLE);
  p.ex_style = WS_EX_TOOLWINDOW;
  client_t* active = frame_.active();
  const std::u16string title = active ? active->title : std::u16string();
  p.name = title.c_str();
  last_size_ = {0, 0};
  create(frame_.context->host_window);
  // The name pointed into the local title, which ends with this function.
  p.name = nullptr;
}

void floating_window::relayout_window(bool force) {
  if (!hwnd) return;
  RECT client{};
  GetClientRect(hwnd, &client);
  const rect_f area{0, 0, float(client.right) / scale_x, float(client.bottom) / scale_y};
  frame_context& ctx = *frame_.context;
  // Window moves made while placing the frame join this batch and take effect together. A batch
  // already open in an outer pass is put aside and restored afterwards.
  HDWP saved =
      std::exchange(ctx.positioning_batch, BeginDeferWindowPos(int(frame_.visible_clients.size()) + 1));
  frame_.place(area, force);
  forget_elements();
  reset_root({area.left, area.top, area.right, area.bottom});
  frame_.create_visuals(*root(), frame_state_t::floating);
  restore_pressed_elements();
  update_tooltip();
  // Read back from the context because each deferred move may return a new handle, or null on
  // failure, when nothing is left to commit.
  if (ctx.positioning_batch) EndDeferWindowPos(ctx.positioning_batch);
  ctx.positioning_batch = saved;
  if (client_t* c = frame_.active()) SetWindowTextW(hwnd, c->title.c_str());
}

void floating_window::apply(event_result r) {
  // A relayout rebuilds the visuals as well, so it takes precedence when both flags are set. A
  // recreate alone keeps the placement, and a redraw alone only repaints.
  if (r.has(event_result_t::relayout)) {
    relayout_window(true);
  } else if (r.has(event_result_t::recreate)) {
    RECT client{};
    GetClientRect(hwnd, &client);
    forget_elements();
    reset_root({0, 0, float(client.right) / scale_x, float(client.bottom) / scale_y});
    frame_.create_visuals(*root(), frame_state_t::floating);
    restore_pressed_elements();
    update_tooltip();
  }
  if (r.has(event_result_t::recreate) || r.has(event_result_t::relayout) || r.has(event_result_t::redraw))
    InvalidateRect(hwnd, nullptr, FALSE);
}

void floating_window::refresh() {
  event_result r(event_result_t::recreate);
  // A floating frame shows its strip from two tabs on, so a step between one and two moves the
  // client area. With three or more tabs only the visuals change.
  if (frame_.visible_clients.size() <= 2) r |= event_result_t::relayout;
  apply(r);
  // Shown without activation, so that a tab added by the program does not take the focus.
  ShowWindow(hwnd, frame_.visible_clients.empty() ? SW_HIDE : SW_SHOWNA);
}

void floating_window::save_position() {
  RECT r{};
  // Without a rectangle the frame's place becomes empty, and a later open passes over it.
  if (!hwnd || !GetWindowRect(hwnd, &r)) r = {};
  const float s = frame_.context->dpi_scale;
  // Screen pixels over the host's scale, the inverse of open: a left edge of 300 at scale 1.5 is
  // stored as 200.
  const rect_f place{float(r.left) / s, float(r.top) / s, float(r.right) / s, float(r.bottom) / s};
  frame_.last_floating_position = place;
  if (frame_.visible_clients.size() == 1) frame_.visible_clients[0]->last_floating_position = place;
}

}  // namespace vorn::docframe::impl
