// The X11 backend's mirror of the top-level windows: one X window each, with its properties
// for the window manager, its pixels (in shared memory when the server offers it), its shape,
// stacking, focus, pointer grab and cursor.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/base/utf.hpp"
#include "platform/window/detail/state.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/icon_pixels.hpp"
#include "platform/window/input.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/monitors.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/windows.hpp"
#include "platform/window/x11/detail/backend.hpp"
#include "platform/window/x11/detail/window_facts.hpp"

namespace tess::x11::detail {

namespace {

// How often the pointer is read while the window manager moves a window for the program.
constexpr auto manager_move_poll = std::chrono::milliseconds(10);

constexpr std::uint32_t window_events =
    XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_BUTTON_PRESS |
    XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
    XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
    XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_PROPERTY_CHANGE;

const char* cursor_name(WORD id) {
  switch (id) {
    case 32513:
      return "xterm";
    case 32514:
      return "watch";
    case 32515:
      return "crosshair";
    case 32516:
      return "center_ptr";
    case 32642:
      return "bottom_right_corner";
    case 32643:
      return "bottom_left_corner";
    case 32644:
      return "sb_h_double_arrow";
    case 32645:
      return "sb_v_double_arrow";
    case 32646:
      return "fleur";
    case 32648:
      return "circle";
    case 32649:
      return "hand2";
    case 32650:
      return "watch";
    case 32651:
      return "question_arrow";
    default:
      return "left_ptr";
  }
}

}  // namespace

shown_window* backend::by_id(xcb_window_t id) {
  auto it = by_id_.find(id);
  if (it == by_id_.end()) return nullptr;
  auto w = windows_.find(it->second);
  return w == windows_.end() ? nullptr : &w->second;
}

shown_window* backend::by_manager_frame(xcb_window_t frame) {
  for (auto& [hwnd, w] : windows_)
    if (w.manager_frame == frame) return &w;
  return nullptr;
}

void backend::create_window(shown_window& w, const window_facts& f) {
  w.id = xcb_generate_id(c_);
  w.override_redirect = f.popup;
  w.layered = (f.exstyle & WS_EX_LAYERED) != 0;
  w.argb = w.layered && wants_argb();
  w.shaped = w.layered && !w.argb;
  xcb_create_window_value_list_t values{};
  std::uint32_t mask =
      XCB_CW_BORDER_PIXEL | XCB_CW_BIT_GRAVITY | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK;
  values.border_pixel = 0;
  values.bit_gravity = XCB_GRAVITY_NORTH_WEST;
  values.override_redirect = f.popup ? 1 : 0;
  values.event_mask = window_events;
  if (!w.argb) {
    mask |= XCB_CW_BACK_PIXEL;
    values.background_pixel = f.background;
    w.background = f.background;
  }
  if (w.argb) {
    mask |= XCB_CW_COLORMAP;
    values.colormap = argb_colormap_;
  }
  RECT r = w.shown;
  xcb_create_window_aux(c_, w.argb ? 32 : XCB_COPY_FROM_PARENT, w.id, screen_->root,
                        static_cast<std::int16_t>(r.left), static_cast<std::int16_t>(r.top),
                        static_cast<std::uint16_t>(r.right - r.left),
                        static_cast<std::uint16_t>(r.bottom - r.top), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                        w.argb ? argb_visual_ : screen_->root_visual, mask, &values);
  w.gc = xcb_generate_id(c_);
  const std::uint32_t no_exposures = 0;  // copies come from pixmaps whole
  xcb_create_gc(c_, w.gc, w.id, XCB_GC_GRAPHICS_EXPOSURES, &no_exposures);

  if (window_manager_ && !f.popup) {
    // Asks for the frame before the window is mapped, so that a placement keeps its place.
    tell_window_manager(w.id, atoms_[a_net_request_frame_extents], {0u, 0u, 0u, 0u, 0u});
  }
  xcb_atom_t protocols[] = {atoms_[a_wm_delete_window], atoms_[a_net_wm_ping]};
  set_property(c_, w.id, atoms_[a_wm_protocols], XCB_ATOM_ATOM, 32, 2, protocols);
  std::uint32_t pid = static_cast<std::uint32_t>(getpid());
  set_property(c_, w.id, atoms_[a_net_wm_pid], XCB_ATOM_CARDINAL, 32, 1, &pid);
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0)
    set_property(c_, w.id, atoms_[a_wm_client_machine], XCB_ATOM_STRING, 8, std::strlen(host), host);
  std::string wm_class = program_name_ + '\0' + "Tessaline" + '\0';
  set_property(c_, w.id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, wm_class.size(), wm_class.data());
  xcb_atom_t type = atoms_[a_type_normal];
  if (f.popup) {
    if (f.cls == u"#32768") {
      type = atoms_[a_type_popup_menu];
    } else if (f.cls == u"ComboLBox") {
      type = atoms_[a_type_combo];
    } else if (f.cls == u"tooltips_class32") {
      type = atoms_[a_type_tooltip];
    } else {
      type = (f.exstyle & (WS_EX_NOACTIVATE | WS_EX_LAYERED)) ? atoms_[a_type_notification]
                                                              : atoms_[a_type_utility];
    }
  } else if (f.owner != nullptr && !(f.exstyle & WS_EX_TOOLWINDOW)) {
    type = atoms_[a_type_dialog];
  }
  set_property(c_, w.id, atoms_[a_net_wm_window_type], XCB_ATOM_ATOM, 32, 1, &type);
  if (!f.popup) {
    // The window manager gives managed windows the keyboard focus.
    xcb_icccm_wm_hints_t hints{};
    xcb_icccm_wm_hints_set_input(&hints, 1);
    xcb_icccm_wm_hints_set_normal(&hints);
    xcb_icccm_set_wm_hints(c_, w.id, &hints);
  }
  if (f.owner != nullptr) {
    if (auto o = windows_.find(GetAncestor(f.owner, GA_ROOT)); o != windows_.end())
      set_property(c_, w.id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &o->second.id);
  }
}

void backend::free_shadow(shown_window& w) {
  // The server reads what it was asked to before it detaches the memory.
  if (w.shm_reading) xcb_discard_reply(c_, std::exchange(w.shm_reading, std::nullopt)->sequence);
  if (w.first_frame_spare != 0) xcb_free_pixmap(c_, std::exchange(w.first_frame_spare, 0));
  free_shm_pixmap(w);
  if (w.shadow != nullptr) cairo_surface_destroy(std::exchange(w.shadow, nullptr));
  if (w.shared != nullptr) {
    // The window's pixels: their memory goes with them.
    cairo_surface_destroy(std::exchange(w.shared, nullptr));
    w.shm_data = nullptr;
  } else if (w.shm_data != nullptr) {
    xcb_shm_detach(c_, w.shm_seg);
    shmdt(w.shm_data);
    w.shm_data = nullptr;
  }
}

namespace {

// Window pixels in memory shared with the server, freed with their surface.
struct shared_memory {
  xcb_connection_t* c = nullptr;
  const std::atomic<bool>* dead = nullptr;
  std::uint32_t seg = 0;
  void* data = nullptr;
  const void* owner = nullptr;
};
const cairo_user_data_key_t shared_memory_key{};

void free_shared_memory(void* p) {
  auto* memory = static_cast<shared_memory*>(p);
  // Requests sent before the detach are carried out first; the server keeps its own mapping.
  if (!*memory->dead) {
    xcb_shm_detach(memory->c, memory->seg);
    xcb_flush(memory->c);
  }
  shmdt(memory->data);
  delete memory;
}

}  // namespace

cairo_surface_t* backend::make_window_pixels(int width, int height) {
  if (dead_ || !shm_ || !shm_pixmaps_) return nullptr;
  shadow_buffer made = make_shadow(width, height);
  if (made.shm_data == nullptr) {
    release_shadow(made);
    return nullptr;
  }
  auto* memory = new shared_memory{c_, &dead_, made.shm_seg, made.shm_data, this};
  cairo_surface_set_user_data(made.surface, &shared_memory_key, memory, free_shared_memory);
  return made.surface;
}

bool backend::show_from(shown_window& w, cairo_surface_t* pixels) {
  const auto* memory =
      pixels != nullptr ? static_cast<shared_memory*>(cairo_surface_get_user_data(pixels, &shared_memory_key))
                        : nullptr;
  const int width = w.shown.right - w.shown.left, height = w.shown.bottom - w.shown.top;
  // Blended or cut windows are shown from pixels of their own; the X window must lie inside.
  const bool fits = memory != nullptr && memory->owner == this && !w.argb && !w.shaped && w.alpha == 255 &&
                    width > 0 && height > 0 && w.origin.x >= 0 && w.origin.y >= 0 &&
                    w.origin.x + width <= cairo_image_surface_get_width(pixels) &&
                    w.origin.y + height <= cairo_image_surface_get_height(pixels);
  if (!fits) {
    if (w.shared != nullptr) free_shadow(w);
    return false;
  }
  if (w.shared == pixels && w.shared_at.x == w.origin.x && w.shared_at.y == w.origin.y &&
      cairo_image_surface_get_width(w.shadow) == width && cairo_image_surface_get_height(w.shadow) == height)
    return true;
  cairo_surface_reference(pixels);
  // The server may still read the shadow's own memory: let it finish first.
  if (w.shared == nullptr && w.shm_data != nullptr) sync_with_server();
  free_shadow(w);
  const int stride = cairo_image_surface_get_stride(pixels);
  w.shadow = cairo_image_surface_create_for_data(cairo_image_surface_get_data(pixels) +
                                                     static_cast<std::ptrdiff_t>(w.origin.y) * stride +
                                                     w.origin.x * 4,
                                                 CAIRO_FORMAT_ARGB32, width, height, stride);
  w.shared = pixels;
  w.shared_at = w.origin;
  w.shm_data = memory->data;
  w.shm_seg = memory->seg;
  // A shadow being made on the timer thread is not needed now.
  if (std::exchange(w.shadow_coming, false)) ++w.shadow_request;
  return true;
}

void backend::resize_shadow(shown_window& w, int width, int height) {
  if (w.shadow != nullptr && cairo_image_surface_get_width(w.shadow) == width &&
      cairo_image_surface_get_height(w.shadow) == height)
    return;
  // Still inside the window's pixels: a view of them at the new size.
  if (w.shared != nullptr) {
    cairo_surface_t* pixels = cairo_surface_reference(w.shared);
    const bool viewed = show_from(w, pixels);
    cairo_surface_destroy(pixels);
    if (viewed) return;
  }
  // The server may still read the old memory: let it finish first.
  if (w.shm_data != nullptr) sync_with_server();
  free_shadow(w);
  const shadow_buffer made = make_shadow(width, height);
  fill_with_background(made.surface, w.argb, w.background);
  w.shadow = made.surface;
  w.shm_data = made.shm_data;
  w.shm_seg = made.shm_seg;
}

void backend::sync_with_server() {
  std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

xcb_connection_t* backend::mover() {
  if (!std::exchange(mover_tried_, true) && !display_name_.empty()) {
    mover_ = xcb_connect(display_name_.c_str(), nullptr);
    const auto* shm = mover_ != nullptr && !xcb_connection_has_error(mover_)
                          ? xcb_get_extension_data(mover_, &xcb_shm_id)
                          : nullptr;
    if (shm == nullptr || !shm->present) {
      if (mover_ != nullptr) xcb_disconnect(std::exchange(mover_, nullptr));
    } else {
      mover_fd_ = xcb_get_file_descriptor(mover_);
    }
  }
  return mover_ != nullptr && !xcb_connection_has_error(mover_) ? mover_ : nullptr;
}

void backend::free_shm_pixmap(shown_window& w) {
  if (w.shm_pixmap == 0) return;
  if (!w.moved_apart) {
    xcb_free_pixmap(c_, std::exchange(w.shm_pixmap, 0));
    return;
  }
  // Its moves are done: each was awaited.
  xcb_free_pixmap(mover_, std::exchange(w.shm_pixmap, 0));
  xcb_flush(mover_);
}

backend::shadow_buffer backend::make_shadow(int width, int height) {
  shadow_buffer made;
  int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
  if (shm_) {
    int id = shmget(IPC_PRIVATE, static_cast<std::size_t>(stride) * height, IPC_CREAT | 0600);
    if (id >= 0) {
      void* data = shmat(id, nullptr, 0);
      shmctl(id, IPC_RMID, nullptr);  // gone once both sides detach
      if (data != reinterpret_cast<void*>(-1)) {
        made.shm_seg = xcb_generate_id(c_);
        auto* error = xcb_request_check(
            c_, xcb_shm_attach_checked(c_, made.shm_seg, static_cast<std::uint32_t>(id), 0));
        if (error == nullptr) {
          made.shm_data = data;
        } else {
          std::free(error);
          shmdt(data);
        }
      }
    }
  }
  if (made.shm_data != nullptr) {
    made.surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(made.shm_data),
                                                       CAIRO_FORMAT_ARGB32, width, height, stride);
  } else {
    made.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  }
  return made;
}

void backend::fill_with_background(cairo_surface_t* shadow, bool argb, std::uint32_t background) {
  cairo_t* cr = cairo_create(shadow);
  if (argb) {
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  } else {
    cairo_set_source_rgb(cr, ((background >> 16) & 0xFF) / 255.0, ((background >> 8) & 0xFF) / 255.0,
                         (background & 0xFF) / 255.0);
  }
  cairo_paint(cr);
  cairo_destroy(cr);
}

void backend::release_shadow(shadow_buffer& buffer) {
  if (buffer.frame != 0) xcb_free_pixmap(c_, std::exchange(buffer.frame, 0));
  if (buffer.surface != nullptr) cairo_surface_destroy(std::exchange(buffer.surface, nullptr));
  if (buffer.shm_data != nullptr) {
    xcb_shm_detach(c_, buffer.shm_seg);
    shmdt(std::exchange(buffer.shm_data, nullptr));
  }
}

void backend::make_shadow_later(shown_window& w, int width, int height) {
  w.shadow_coming = true;
  const std::uint32_t request = ++w.shadow_request;
  call_after(std::chrono::milliseconds(0), [this, id = w.id, gc = w.gc, request, width, height, argb = w.argb,
                                            background = w.background] {
    {
      // Resized again before this ran: the later request makes the shadow.
      std::lock_guard lk(mtx_);
      shown_window* w = by_id(id);
      if (w == nullptr || w->shadow_request != request) return;
    }
    shadow_buffer made = make_shadow(width, height);
    fill_with_background(made.surface, argb, background);
    if (made.shm_data != nullptr) {
      // The server reads the memory and fills the first frame's pixmap once now, while
      // the window is built, rather than at the first map. What it reads matters not: the
      // map puts the painted pixels into the pixmap after this.
      made.frame = xcb_generate_id(c_);
      xcb_create_pixmap(c_, argb ? 32 : screen_->root_depth, made.frame, id,
                        static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
      xcb_shm_put_image(c_, made.frame, gc, static_cast<std::uint16_t>(width),
                        static_cast<std::uint16_t>(height), 0, 0, static_cast<std::uint16_t>(width),
                        static_cast<std::uint16_t>(height), 0, 0, argb ? 32 : screen_->root_depth,
                        XCB_IMAGE_FORMAT_Z_PIXMAP, 0, made.shm_seg, 0);
      xcb_flush(c_);
    }
    std::lock_guard lk(mtx_);
    shown_window* w = by_id(id);
    const bool current = w != nullptr && w->shadow_request == request;
    // A window that got a shadow meanwhile (tired of waiting) keeps that one.
    if (current && w->shadow == nullptr && w->shadow_coming) {
      w->shadow = std::exchange(made.surface, nullptr);
      w->shm_data = std::exchange(made.shm_data, nullptr);
      w->shm_seg = made.shm_seg;
      w->first_frame_spare = std::exchange(made.frame, 0);
    }
    release_shadow(made);
    if (current) w->shadow_coming = false;
    shadow_cv_.notify_all();
  });
}

void backend::size_shadow(shown_window& w, int width, int height) {
  if (w.painted || w.mapped) {
    resize_shadow(w, width, height);
    return;
  }
  if (w.shadow != nullptr && cairo_image_surface_get_width(w.shadow) == width &&
      cairo_image_surface_get_height(w.shadow) == height)
    return;
  // Not painted yet: the server has read none of it. A big window's pixels are made on the timer
  // thread while it is built; a small one's at its first paint (many never show).
  free_shadow(w);
  constexpr int pixels_made_later = 256 * 256;
  if (width * height >= pixels_made_later) {
    make_shadow_later(w, width, height);
  } else {
    w.shadow_coming = false;
    ++w.shadow_request;
  }
}

void backend::await_shadow(std::unique_lock<tess::winsys::detail::ranked_mutex>& lk, HWND hwnd) {
  auto it = windows_.find(hwnd);
  if (it == windows_.end() || it->second.shadow != nullptr) return;
  if (it->second.shadow_coming) {
    constexpr auto longest = std::chrono::seconds(1);
    shadow_cv_.wait_for(lk, longest, [&] {
      auto found = windows_.find(hwnd);
      return dead_ || found == windows_.end() || found->second.shadow != nullptr ||
             !found->second.shadow_coming;
    });
    it = windows_.find(hwnd);
    if (it == windows_.end() || it->second.shadow != nullptr) return;
  }
  // Made at the first paint, or not made in time (the backend is stopping): made here.
  auto& w = it->second;
  resize_shadow(w, w.shown.right - w.shown.left, w.shown.bottom - w.shown.top);
}

void backend::push(shown_window& w, RECT area) { push_to(w, w.id, area); }

void backend::push_to(shown_window& w, xcb_drawable_t target, RECT area) {
  if (w.shadow == nullptr) return;
  int width = cairo_image_surface_get_width(w.shadow), height = cairo_image_surface_get_height(w.shadow);
  area = intersect(area, RECT{0, 0, width, height});
  if (area.right <= area.left) return;
  cairo_surface_flush(w.shadow);
  const std::uint8_t depth = w.argb ? 32 : screen_->root_depth;
  const int stride = cairo_image_surface_get_stride(w.shadow);
  const auto* data = cairo_image_surface_get_data(w.shadow);
  const int aw = area.right - area.left, ah = area.bottom - area.top;
  if (w.shm_data != nullptr) {
    // The shadow in the shared memory, or the window's pixels of which it is a view.
    POINT at{};
    if (w.shared != nullptr) {
      width = cairo_image_surface_get_width(w.shared);
      height = cairo_image_surface_get_height(w.shared);
      at = w.shared_at;
    }
    xcb_shm_put_image(c_, target, w.gc, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                      static_cast<std::uint16_t>(area.left + at.x),
                      static_cast<std::uint16_t>(area.top + at.y), static_cast<std::uint16_t>(aw),
                      static_cast<std::uint16_t>(ah), static_cast<std::int16_t>(area.left),
                      static_cast<std::int16_t>(area.top), depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, w.shm_seg, 0);
    // The shadow's own memory is painted again only once the server has read it (the answer to a
    // later request tells so): asked now, awaited before the next paint. The window's pixels are
    // painted at any time: a read that sees some of the next paint is followed by its put.
    if (w.shared != nullptr) return;
    if (w.shm_reading) xcb_discard_reply(c_, w.shm_reading->sequence);
    w.shm_reading = xcb_get_input_focus(c_);
    return;
  }
  const std::size_t row_bytes = static_cast<std::size_t>(aw) * 4;
  const std::size_t limit = static_cast<std::size_t>(xcb_get_maximum_request_length(c_)) * 4 - 64;
  const int rows_per_request = static_cast<int>(std::max<std::size_t>(1, limit / row_bytes));
  std::vector<std::uint8_t> buffer;
  for (int y = area.top; y < area.bottom; y += rows_per_request) {
    int rows = std::min(rows_per_request, static_cast<int>(area.bottom - y));
    buffer.resize(row_bytes * static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i)
      std::memcpy(buffer.data() + row_bytes * static_cast<std::size_t>(i),
                  data + static_cast<std::size_t>(y + i) * static_cast<std::size_t>(stride) +
                      static_cast<std::size_t>(area.left) * 4,
                  row_bytes);
    xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, target, w.gc, static_cast<std::uint16_t>(aw),
                  static_cast<std::uint16_t>(rows), static_cast<std::int16_t>(area.left),
                  static_cast<std::int16_t>(y), 0, depth, static_cast<std::uint32_t>(buffer.size()),
                  buffer.data());
  }
}

void backend::update_shape(shown_window& w) {
  if (w.shadow == nullptr) return;
  cairo_surface_flush(w.shadow);
  int width = cairo_image_surface_get_width(w.shadow), height = cairo_image_surface_get_height(w.shadow);
  int stride = cairo_image_surface_get_stride(w.shadow);
  const auto* data = cairo_image_surface_get_data(w.shadow);
  std::vector<xcb_rectangle_t> runs;
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) *
                                                                        static_cast<std::size_t>(stride));
    for (int x = 0; x < width;) {
      if ((row[x] >> 24) == 0) {
        ++x;
        continue;
      }
      int start = x;
      while (x < width && (row[x] >> 24) != 0) ++x;
      runs.push_back(xcb_rectangle_t{static_cast<std::int16_t>(start), static_cast<std::int16_t>(y),
                                     static_cast<std::uint16_t>(x - start), 1});
    }
  }
  constexpr std::size_t chunk = 8000;
  std::size_t done = 0;
  do {
    std::size_t n = std::min(chunk, runs.size() - done);
    xcb_shape_rectangles(c_, done == 0 ? XCB_SHAPE_SO_SET : XCB_SHAPE_SO_UNION, XCB_SHAPE_SK_BOUNDING,
                         XCB_CLIP_ORDERING_YX_BANDED, w.id, 0, 0, static_cast<std::uint32_t>(n),
                         runs.data() + done);
    done += n;
  } while (done < runs.size());
}

void backend::follow_compositor(bool running) {
  std::vector<HWND> layered;
  {
    std::lock_guard lk(mtx_);
    if (compositing_ == running) return;
    compositing_ = running;
    for (const auto& [hwnd, w] : windows_)
      if (w.layered) layered.push_back(hwnd);
  }
  for (HWND hwnd : layered) call_on_window_thread(hwnd, [this, hwnd] { remake_layered(hwnd); });
}

void backend::remake_layered(HWND hwnd) {
  if (dead_ || !IsWindow(hwnd)) return;
  RECT rect{};
  GetWindowRect(hwnd, &rect);
  const window_facts f = gather(hwnd, rect, IsWindowVisible(hwnd) != FALSE);
  {
    std::lock_guard lk(mtx_);
    auto it = windows_.find(hwnd);
    if (it == windows_.end() || !it->second.layered || it->second.argb == wants_argb()) return;
    remake_window(it->second, f);
    xcb_flush(c_);
  }
  // Painted again: a constant alpha is blended only on the 32-bit visual, and the window may draw
  // itself otherwise without a compositing manager.
  RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void backend::remake_window(shown_window& w, const window_facts& f) {
  const bool shown = w.mapped || w.map_pending;
  const bool grabbed = grab_window_ == w.id;
  if (std::exchange(w.map_pending, false)) --pending_maps_;
  // A shadow still being made is for the old window's depth: the next paint makes one.
  if (std::exchange(w.shadow_coming, false)) ++w.shadow_request;
  if (w.first_frame_spare != 0) xcb_free_pixmap(c_, std::exchange(w.first_frame_spare, 0));
  if (w.first_frame != 0) xcb_free_pixmap(c_, std::exchange(w.first_frame, 0));
  xcb_free_gc(c_, w.gc);
  xcb_destroy_window(c_, w.id);
  by_id_.erase(w.id);
  if (pointer_window_ == w.id) pointer_window_ = 0;
  if (raised_ == w.id) raised_ = 0;
  if (grabbed) grab_window_ = 0;
  // What the old window told the server and the window manager is told again.
  w.mapped = w.on_screen = w.iconic = w.maximized = false;
  w.reparented = false;
  w.manager_frame = 0;
  w.following_manager = w.adopting = false;
  w.controls.reset();
  w.title.clear();
  w.icons[0] = w.icons[1] = nullptr;
  w.dark_frame = false;
  create_window(w, f);
  by_id_[w.id] = w.hwnd;
  update_looks(w, f);
  if (f.hints) set_size_hints(w, f, w.shown);
  if (w.shaped && w.painted) update_shape(w);
  if (!shown) return;
  map_now(w);
  restack(w, f.above);
  if (grabbed) grab_pointer(w);
}

void backend::set_wm_state(shown_window& w, xcb_atom_t first, xcb_atom_t second, bool on) {
  if (!w.mapped) {
    if (!on) {
      xcb_delete_property(c_, w.id, atoms_[a_net_wm_state]);
      return;
    }
    xcb_atom_t both[] = {first, second};
    set_property(c_, w.id, atoms_[a_net_wm_state], XCB_ATOM_ATOM, 32, second != XCB_NONE ? 2 : 1, both);
    return;
  }
  tell_window_manager(w.id, atoms_[a_net_wm_state], {on ? 1u : 0u, first, second, 1u, 0u});
}

void backend::tell_window_manager(xcb_window_t window, xcb_atom_t type, std::array<std::uint32_t, 5> data) {
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = window;
  ev.type = type;
  for (std::size_t i = 0; i < data.size(); ++i) ev.data.data32[i] = data[i];
  xcb_send_event(c_, 0, screen_->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&ev));
}

void backend::update_icon(shown_window& w, HICON small, HICON big) {
  if (w.icons[0] == small && w.icons[1] == big) return;
  w.icons[0] = small;
  w.icons[1] = big;
  // Each image: width, height, then non-premultiplied ARGB pixels.
  std::vector<std::uint32_t> data;
  for (HICON icon : {small, big}) {
    cairo_surface_t* image = tess::winsys::icon_pixels(icon);
    if (image == nullptr || cairo_image_surface_get_format(image) != CAIRO_FORMAT_ARGB32) continue;
    cairo_surface_flush(image);
    const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const auto* bytes = cairo_image_surface_get_data(image);
    data.push_back(static_cast<std::uint32_t>(width));
    data.push_back(static_cast<std::uint32_t>(height));
    for (int y = 0; y < height; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(bytes + static_cast<std::size_t>(y) *
                                                                           static_cast<std::size_t>(stride));
      for (int x = 0; x < width; ++x) {
        std::uint32_t p = row[x], a = p >> 24;
        if (a != 0 && a != 255) {
          auto channel = [&](int shift) {
            return std::min<std::uint32_t>(255, (((p >> shift) & 0xFF) * 255 + a / 2) / a) << shift;
          };
          p = (a << 24) | channel(16) | channel(8) | channel(0);
        }
        data.push_back(p);
      }
    }
    if (small == big) break;
  }
  if (data.empty()) {
    xcb_delete_property(c_, w.id, atoms_[a_net_wm_icon]);
  } else {
    set_property(c_, w.id, atoms_[a_net_wm_icon], XCB_ATOM_CARDINAL, 32, data.size(), data.data());
  }
}

void backend::set_focus_to(shown_window& w) {
  if (!w.mapped) {
    w.want_focus = true;
    return;
  }
  w.want_focus = false;
  if (w.override_redirect || !window_manager_) {
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, w.id, XCB_CURRENT_TIME);
    return;
  }
  tell_window_manager(w.id, atoms_[a_net_active_window],
                      {1u /* from an application */, XCB_CURRENT_TIME, 0u, 0u, 0u});
}

std::optional<RECT> backend::frame_before_showing(HWND hwnd) {
  if (dead_ || !window_manager_) return std::nullopt;
  std::unique_lock lk(mtx_);
  auto it = windows_.find(hwnd);
  if (it == windows_.end() || it->second.mapped || !it->second.shows_client || it->second.frame_awaited)
    return std::nullopt;
  it->second.frame_awaited = true;
  // The window manager answers the request made when the window was created; a window shown
  // right after its creation waits a moment for that answer.
  constexpr auto answer_time = std::chrono::milliseconds(100);
  frames_cv_.wait_for(lk, answer_time, [&] {
    auto found = windows_.find(hwnd);
    return dead_ || found == windows_.end() || found->second.frame.has_value();
  });
  auto found = windows_.find(hwnd);
  if (found == windows_.end()) return std::nullopt;
  return found->second.frame;
}

std::optional<tess::winsys::pointer_reading> backend::read_pointer() {
  if (dead_) return std::nullopt;
  auto* reply = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, screen_->root), nullptr);
  if (reply == nullptr) return std::nullopt;
  const tess::winsys::pointer_reading now{POINT{reply->root_x, reply->root_y},
                                          (reply->mask & XCB_BUTTON_MASK_1) != 0};
  std::free(reply);
  return now;
}

bool backend::manager_supports(xcb_atom_t feature) {
  // Read when asked: a manager started or replaced since lists its own.
  constexpr std::uint32_t most = 4096;
  auto cookie = xcb_get_property(c_, 0, screen_->root, atoms_[a_net_supported], XCB_ATOM_ATOM, 0, most);
  auto* r = xcb_get_property_reply(c_, cookie, nullptr);
  if (r == nullptr) return false;
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
  const int count = r->format == 32 ? xcb_get_property_value_length(r) / 4 : 0;
  const bool listed = std::find(atoms, atoms + count, feature) != atoms + count;
  std::free(r);
  return listed;
}

bool backend::move_by_manager(HWND hwnd, POINT pressed) {
  if (dead_ || !window_manager_ || !manager_supports(atoms_[a_net_wm_moveresize])) return false;
  const auto pointer = read_pointer();
  if (!pointer || !pointer->left_down) return false;
  const HWND capture = GetCapture();
  std::uint32_t move = 0;
  {
    std::lock_guard lk(mtx_);
    auto it = windows_.find(hwnd);
    if (it == windows_.end() || it->second.override_redirect || !it->second.on_screen) return false;
    // The manager takes the pointer only once the program has let it go (the press's own grab).
    // It moves the window by the pointer's way from the point given: the press, so that the
    // window catches up with the pointer's first moves.
    xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
    grab_window_ = 0;
    constexpr std::uint32_t move_by_pointer = 8, left_button = 1, from_application = 1;
    tell_window_manager(
        it->second.id, atoms_[a_net_wm_moveresize],
        {std::uint32_t(pressed.x), std::uint32_t(pressed.y), move_by_pointer, left_button, from_application});
    xcb_flush(c_);
    manager_move_capture_ = capture;
    manager_move_at_ = pointer->at;
    move = ++manager_move_;
  }
  call_after(manager_move_poll, [this, move] { follow_manager_move(move); });
  return true;
}

void backend::follow_manager_move(std::uint32_t move) {
  {
    std::lock_guard lk(mtx_);
    if (move != manager_move_ || manager_move_capture_ == nullptr) return;
  }
  const auto pointer = read_pointer();
  POINT at{};
  bool moved = false, released = !pointer || !pointer->left_down;
  {
    std::lock_guard lk(mtx_);
    if (move != manager_move_ || manager_move_capture_ == nullptr) return;
    if (pointer) {
      at = pointer->at;
      moved = at.x != manager_move_at_.x || at.y != manager_move_at_.y;
      manager_move_at_ = at;
    } else {
      at = manager_move_at_;
    }
    // The manager lets the pointer go with the button: the drag ends where it was let go.
    if (released) {
      manager_move_capture_ = nullptr;
      manager_move_release_told_ = true;
    }
  }
  if (moved) deliver_input([at] { tess::headless::mouse_move(at); });
  if (released) {
    deliver_input([at] { tess::headless::mouse_up(tess::headless::button::left, at); });
    return;
  }
  call_after(manager_move_poll, [this, move] { follow_manager_move(move); });
}

void backend::set_title(shown_window& w, const std::u16string& title) {
  if (title == w.title) return;
  w.title = title;
  std::string utf8 = tess::utf16_to_utf8(title);
  set_property(c_, w.id, atoms_[a_net_wm_name], atoms_[a_utf8_string], 8, utf8.size(), utf8.data());
  set_property(c_, w.id, XCB_ATOM_WM_NAME, atoms_[a_utf8_string], 8, utf8.size(), utf8.data());
}

void backend::update_looks(shown_window& w, const window_facts& f) {
  w.origin = f.origin;
  w.shows_client = f.shows_client;
  w.alpha = f.alpha;
  set_title(w, f.title);
  update_icon(w, f.icon_small, f.icon_big);
  if (const frame_controls controls = frame_controls_of(f.style, f.exstyle);
      !w.override_redirect && w.controls != controls) {
    w.controls = controls;
    constexpr std::uint32_t functions_and_decorations = 1 | 2;
    const std::uint32_t hints[5] = {functions_and_decorations, controls.functions, controls.decorations, 0,
                                    0};
    set_property(c_, w.id, atoms_[a_motif_wm_hints], atoms_[a_motif_wm_hints], 32, 5, hints);
  }
  if (!w.argb && f.background != w.background) {
    w.background = f.background;
    if (w.first_frame == 0) xcb_change_window_attributes(c_, w.id, XCB_CW_BACK_PIXEL, &f.background);
  }
  if (f.dark_frame != w.dark_frame) {
    // Window managers draw the frame of a window with the dark theme variant dark.
    w.dark_frame = f.dark_frame;
    if (f.dark_frame) {
      set_property(c_, w.id, atoms_[a_gtk_theme_variant], atoms_[a_utf8_string], 8, 4, "dark");
    } else {
      xcb_delete_property(c_, w.id, atoms_[a_gtk_theme_variant]);
    }
  }
}

void backend::place(shown_window& w, const RECT& target) {
  w.shown = target;
  const SIZE size{target.right - target.left, target.bottom - target.top};
  std::uint32_t values[] = {static_cast<std::uint32_t>(target.left), static_cast<std::uint32_t>(target.top),
                            static_cast<std::uint32_t>(size.cx), static_cast<std::uint32_t>(size.cy)};
  w.placed_sequence = xcb_configure_window(c_, w.id,
                                           XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y |
                                               XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                           values)
                          .sequence;
  size_shadow(w, size.cx, size.cy);
}

void backend::set_size_hints(shown_window& w, const window_facts& f, const RECT& target) {
  xcb_size_hints_t hints{};
  xcb_icccm_size_hints_set_position(&hints, 1, static_cast<std::int32_t>(target.left),
                                    static_cast<std::int32_t>(target.top));
  xcb_icccm_size_hints_set_min_size(&hints, static_cast<std::int32_t>(f.min_client.cx),
                                    static_cast<std::int32_t>(f.min_client.cy));
  xcb_icccm_size_hints_set_max_size(&hints, static_cast<std::int32_t>(f.max_client.cx),
                                    static_cast<std::int32_t>(f.max_client.cy));
  xcb_icccm_size_hints_set_win_gravity(&hints, XCB_GRAVITY_STATIC);
  xcb_icccm_set_wm_normal_hints(c_, w.id, &hints);
}

void backend::map_when_painted(shown_window& w) {
  // Mapped once its first paint is on the server, so that it never shows unpainted; a window
  // that does not paint soon is mapped with its background.
  w.map_pending = true;
  ++pending_maps_;
  call_after(first_paint_wait, [this, id = w.id] {
    std::lock_guard lk(mtx_);
    if (auto* pending = by_id(id); pending != nullptr && pending->map_pending && !dead_) {
      map_now(*pending);
      xcb_flush(c_);
    }
  });
}

void backend::withdraw(shown_window& w) {
  xcb_unmap_window(c_, w.id);
  if (!w.override_redirect) {
    // Withdrawn, as the window manager is told by a synthetic unmap.
    xcb_unmap_notify_event_t ev{};
    ev.response_type = XCB_UNMAP_NOTIFY;
    ev.event = screen_->root;
    ev.window = w.id;
    xcb_send_event(c_, 0, screen_->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&ev));
  }
  w.mapped = false;
  if (grab_window_ == w.id) {
    xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
    grab_window_ = 0;
  }
}

void backend::follow_minimized(shown_window& w, bool minimized) {
  if (minimized && !w.iconic) {
    // Without a window manager an iconic window is an unmapped one.
    if (window_manager_) {
      tell_window_manager(w.id, atoms_[a_wm_change_state], {XCB_ICCCM_WM_STATE_ICONIC, 0u, 0u, 0u, 0u});
    } else {
      xcb_unmap_window(c_, w.id);
    }
    w.iconic = true;
  } else if (!minimized && w.iconic) {
    xcb_map_window(c_, w.id);
    w.iconic = false;
  }
}

void backend::restack(shown_window& w, HWND above_hwnd) {
  // Keep the X stacking order of our windows: below the window above it, or on top. X maps a
  // window where it was created, so a window shown late goes to its place when mapped.
  w.above = above_hwnd;
  auto above = above_hwnd ? windows_.find(above_hwnd) : windows_.end();
  // Under a window manager it stacks the windows it manages.
  if (above != windows_.end() &&
      (!window_manager_ || (w.override_redirect && above->second.override_redirect))) {
    std::uint32_t values[] = {above->second.id, XCB_STACK_MODE_BELOW};
    xcb_configure_window(c_, w.id, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    if (raised_ == w.id) raised_ = 0;
  } else if (above_hwnd == nullptr) {
    std::uint32_t value = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c_, w.id, XCB_CONFIG_WINDOW_STACK_MODE, &value);
    raised_ = w.id;
  }
}

void backend::window_changed(HWND hwnd, const RECT& rect, bool visible) {
  if (dead_) return;
  const window_facts f = gather(hwnd, rect, visible);
  const bool minimized = (f.style & WS_MINIMIZE) != 0;
  std::lock_guard lk(mtx_);
  auto [it, fresh] = windows_.try_emplace(hwnd);
  auto& w = it->second;
  RECT target{rect.left + f.origin.x, rect.top + f.origin.y, rect.left + f.origin.x + f.size.cx,
              rect.top + f.origin.y + f.size.cy};
  const bool mapped_at_normal = window_manager_ && f.normal_client && (fresh || !it->second.mapped);
  if (mapped_at_normal) {
    // Mapped at its normal place and size and maximised by the window manager, which then
    // restores it to them.
    target = *f.normal_client;
  }
  const bool fresh_shown = !w.painted;
  if (fresh) {
    w.hwnd = hwnd;
    w.shown = target;
    create_window(w, f);
    by_id_[w.id] = hwnd;
    size_shadow(w, target.right - target.left, target.bottom - target.top);
  }
  update_looks(w, f);
  if (!minimized && !same_rect(target, w.shown)) {
    if (!w.following_manager) {
      place(w, target);
    } else if (!w.adopting) {
      // Following the manager's state, the window takes the place and size the manager gives it.
      call_on_window_thread(hwnd, [this, hwnd, id = w.id] { adopt_configuration(hwnd, id); });
    }
  }
  // A maximised window's frame is not the one its limits are for: the limits of its normal state
  // stay with the window manager, which restores it within them (a window about to be mapped
  // maximised tells it that normal place).
  if (f.hints && (!(f.style & WS_MAXIMIZE) || mapped_at_normal) && !w.following_manager)
    set_size_hints(w, f, target);
  const bool maximized = (f.style & WS_MAXIMIZE) != 0;
  // A state the manager set is not told back to it: a later change of the manager's would be undone.
  if (!w.override_redirect && !w.following_manager && maximized != w.maximized) {
    w.maximized = maximized;
    set_wm_state(w, atoms_[a_state_max_vert], atoms_[a_state_max_horz], maximized);
  }
  const bool mapping = visible && !w.mapped && !w.map_pending;
  if (mapping) {
    if (mapped_at_normal) w.mapped_normal_size = SIZE{target.right - target.left, target.bottom - target.top};
    if (f.modal) set_wm_state(w, atoms_[a_state_modal], XCB_NONE, true);
    if (fresh_shown && !minimized && !w.override_redirect) {
      map_when_painted(w);
    } else {
      map_now(w);
    }
  } else if (!visible && w.map_pending) {
    w.map_pending = false;
    --pending_maps_;
  } else if (!visible && w.mapped) {
    withdraw(w);
  }
  if (visible && !w.override_redirect && !w.map_pending && !w.following_manager)
    follow_minimized(w, minimized);
  // A popup brought back to the top goes there also when it was on top before: another window
  // raised since (as the docking guides over the drop preview that showed after them).
  const bool raised_again = w.override_redirect && f.above == nullptr && raised_ != w.id;
  if (visible && (f.above != w.above || mapping || raised_again)) restack(w, f.above);
  xcb_flush(c_);
}

void backend::take_place_from_server(shown_window& w) {
  auto* r =
      xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w.id, screen_->root, 0, 0), nullptr);
  if (r == nullptr) return;
  const POINT at{r->dst_x, r->dst_y};
  std::free(r);
  found_at(w, at);
}

void backend::found_at(shown_window& w, POINT at) {
  if (at.x == w.shown.left && at.y == w.shown.top) return;
  OffsetRect(&w.shown, at.x - w.shown.left, at.y - w.shown.top);
  call_on_window_thread(w.hwnd, [this, hwnd = w.hwnd, id = w.id, now = w.shown, origin = w.origin] {
    follow_configuration(hwnd, id, now, origin);
  });
}

void backend::remember_sized(HWND hwnd, xcb_window_t id, const RECT& before, bool by_frame) {
  RECT after{};
  GetWindowRect(hwnd, &after);
  if (IsZoomed(hwnd) || same_rect(before, after)) return;
  std::lock_guard lk(mtx_);
  auto* w = by_id(id);
  if (w == nullptr) return;
  if (by_frame || !w->sized_by_frame || !same_rect(before, w->sized)) w->before_sized = before;
  w->sized = after;
  w->sized_by_frame = by_frame;
}

POINT backend::pointer_point(xcb_window_t window, int root_x, int root_y, int event_x, int event_y,
                             std::uint32_t sequence) {
  std::lock_guard lk(mtx_);
  auto* w = by_id(window);
  // Sent before the place asked last was the server's: it tells of an older place.
  if (w == nullptr || !w->on_screen ||
      (w->placed_sequence != 0 && static_cast<std::int32_t>(sequence - w->placed_sequence) < 0))
    return POINT{root_x, root_y};
  const POINT thought{w->shown.left + event_x, w->shown.top + event_y};
  found_at(*w, POINT{root_x - event_x, root_y - event_y});
  return thought;
}

std::optional<RECT> backend::normal_place_before_maximized(HWND hwnd, xcb_window_t id) {
  // Judged by the size the window follows now, not by the X window's newest configuration: a
  // window moved and then maximised by the manager may have that configuration still to follow.
  RECT now{};
  RECT before{};
  GetWindowRect(hwnd, &now);
  {
    std::lock_guard lk(mtx_);
    auto* w = by_id(id);
    if (w == nullptr || !same_rect(now, w->sized)) return std::nullopt;
    before = w->before_sized;
  }
  MONITORINFO info;
  if (!GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info)) return std::nullopt;
  const RECT& work = info.rcWork;
  if (now.right - now.left < work.right - work.left || now.bottom - now.top < work.bottom - work.top)
    return std::nullopt;
  return before;
}

void backend::window_destroyed(HWND hwnd) {
  std::lock_guard lk(mtx_);
  auto it = windows_.find(hwnd);
  if (it == windows_.end()) return;
  auto& w = it->second;
  if (w.map_pending) --pending_maps_;
  if (!dead_) {
    if (grab_window_ == w.id) {
      xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
      grab_window_ = 0;
    }
    if (w.shm_data != nullptr) sync_with_server();
  }
  free_shadow(w);
  if (!dead_) {
    if (w.first_frame != 0) xcb_free_pixmap(c_, w.first_frame);
    xcb_free_gc(c_, w.gc);
    xcb_destroy_window(c_, w.id);
    xcb_flush(c_);
  }
  if (pointer_window_ == w.id) pointer_window_ = 0;
  if (raised_ == w.id) raised_ = 0;
  by_id_.erase(w.id);
  windows_.erase(it);
}

void backend::copy_to_shadow(shown_window& w, cairo_surface_t* pixels, const RECT& area, BYTE alpha) {
  if (w.shm_reading)
    std::free(xcb_get_input_focus_reply(c_, *std::exchange(w.shm_reading, std::nullopt), nullptr));
  cairo_t* cr = cairo_create(w.shadow);
  cairo_rectangle(cr, area.left, area.top, area.right - area.left, area.bottom - area.top);
  cairo_clip(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, pixels, -w.origin.x, -w.origin.y);
  if (w.argb && alpha != 255) {
    // Replaced, not mixed with the pixels shown before (a source with a mask keeps part of them).
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_paint_with_alpha(cr, alpha / 255.0);
  } else {
    cairo_paint(cr);
  }
  cairo_destroy(cr);
}

void backend::window_painted(HWND hwnd, cairo_surface_t* pixels, const RECT& dirty) {
  if (dead_) return;
  // Asked only while a window waits to be mapped: whether it and its children have all painted.
  const bool complete = pending_maps_ == 0 || !needs_paint(hwnd);
  std::u16string title = window_text(hwnd);
  BYTE alpha = (GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED) ? constant_alpha(hwnd) : 255;
  auto small = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0));
  auto big = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0));
  std::unique_lock lk(mtx_);
  if (auto found = windows_.find(hwnd); found == windows_.end() || !show_from(found->second, pixels))
    await_shadow(lk, hwnd);
  auto it = windows_.find(hwnd);
  if (it == windows_.end() || it->second.shadow == nullptr) return;
  auto& w = it->second;
  set_title(w, title);
  update_icon(w, small, big);
  w.alpha = alpha;
  RECT area{dirty.left - w.origin.x, dirty.top - w.origin.y, dirty.right - w.origin.x,
            dirty.bottom - w.origin.y};
  // A constant alpha changes every pixel, not only the painted ones.
  if (w.argb && alpha != 255) area = RECT{0, 0, 1 << 16, 1 << 16};
  area = intersect(
      area, RECT{0, 0, cairo_image_surface_get_width(w.shadow), cairo_image_surface_get_height(w.shadow)});
  if (area.right <= area.left) return;
  if (w.shared == nullptr) copy_to_shadow(w, pixels, area, alpha);
  // The server keeps no pixels of an unmapped window: the map shows the whole shadow.
  if (w.mapped) push(w, area);
  // (A 32-bit window is cut too while it waits to be made again after the manager stopped.)
  if ((w.argb && !compositing_) || w.shaped) update_shape(w);
  w.painted = true;
  if (w.map_pending && complete) map_now(w);
  xcb_flush(c_);
}

bool backend::window_scrolled(HWND hwnd, const RECT& moved, POINT by, cairo_surface_t* unmoved) {
  if (dead_ || !shm_pixmaps_) return false;
  std::lock_guard lk(mtx_);
  auto it = windows_.find(hwnd);
  if (it == windows_.end()) return false;
  auto& w = it->second;
  // Blended or cut windows take the pixels whole; an unmapped one keeps none on the server.
  if (w.shadow == nullptr || w.shm_data == nullptr || !w.mapped || !w.painted || w.argb || w.shaped ||
      w.alpha != 255)
    return false;
  // Shown from the window's pixels, the server moves them unless the window did.
  if (w.shared != unmoved) return false;
  const int width = cairo_image_surface_get_width(w.shadow),
            height = cairo_image_surface_get_height(w.shadow);
  const RECT all{0, 0, width, height};
  const RECT wanted{moved.left - w.origin.x, moved.top - w.origin.y, moved.right - w.origin.x,
                    moved.bottom - w.origin.y};
  const RECT to = intersect(wanted, all);
  const RECT from = intersect(RECT{to.left - by.x, to.top - by.y, to.right - by.x, to.bottom - by.y}, all);
  if (to.right <= to.left || from.right - from.left != to.right - to.left ||
      from.bottom - from.top != to.bottom - to.top)
    return false;  // pixels come from outside the X window: given whole
  // The window's pixels outside the X window (a resize not followed yet) would stay unmoved.
  if (unmoved != nullptr && !same_rect(to, wanted)) return false;
  // The window's pixels are moved on a connection of their own once the window is on the screen:
  // the wait for the move is then the window's thread's alone. The puts asked before on the main
  // connection read the memory whenever the server carries them out, so they show what it holds
  // then, and each change after the move is put again after it.
  const bool apart = unmoved != nullptr && w.on_screen && mover() != nullptr;
  xcb_connection_t* const mc = apart ? mover_ : c_;
  if (w.shm_pixmap != 0 && w.moved_apart != apart) free_shm_pixmap(w);
  // The pixmap is the whole shared memory: the shadow, or the window's pixels it is a view of.
  const POINT at = w.shared != nullptr ? w.shared_at : POINT{};
  if (w.shm_pixmap == 0) {
    const int memory_width = w.shared != nullptr ? cairo_image_surface_get_width(w.shared) : width;
    const int memory_height = w.shared != nullptr ? cairo_image_surface_get_height(w.shared) : height;
    // The window, its context and the memory are on the server before the other connection names
    // them.
    if (apart) sync_with_server();
    w.shm_pixmap = xcb_generate_id(mc);
    w.moved_apart = apart;
    xcb_shm_create_pixmap(mc, w.shm_pixmap, w.id, static_cast<std::uint16_t>(memory_width),
                          static_cast<std::uint16_t>(memory_height), screen_->root_depth, w.shm_seg, 0);
  }
  // Server to server: the memory the window is shown from moves, then the moved part goes to
  // the window, after every put asked before on the same connection.
  const auto cw = static_cast<std::uint16_t>(to.right - to.left),
             ch = static_cast<std::uint16_t>(to.bottom - to.top);
  xcb_copy_area(mc, w.shm_pixmap, w.shm_pixmap, w.gc, static_cast<std::int16_t>(from.left + at.x),
                static_cast<std::int16_t>(from.top + at.y), static_cast<std::int16_t>(to.left + at.x),
                static_cast<std::int16_t>(to.top + at.y), cw, ch);
  xcb_copy_area(mc, w.shm_pixmap, w.id, w.gc, static_cast<std::int16_t>(to.left + at.x),
                static_cast<std::int16_t>(to.top + at.y), static_cast<std::int16_t>(to.left),
                static_cast<std::int16_t>(to.top), cw, ch);
  if (unmoved != nullptr) {
    // The window paints its pixels next: once the server has moved them.
    std::free(xcb_get_input_focus_reply(mc, xcb_get_input_focus(mc), nullptr));
    // Nothing reads the mover's events: what it was told (errors) goes.
    if (apart)
      while (auto* ev = xcb_poll_for_queued_event(mc)) std::free(ev);
    return true;
  }
  // The server writes the memory: it is painted again once it has.
  if (w.shm_reading) xcb_discard_reply(c_, w.shm_reading->sequence);
  w.shm_reading = xcb_get_input_focus(c_);
  xcb_flush(c_);
  return true;
}

void backend::map_now(shown_window& w) {
  if (std::exchange(w.map_pending, false)) --pending_maps_;
  if (w.painted && w.shadow != nullptr) {
    drop_first_frame(w);  // left from a map the window manager never carried out
    const int width = cairo_image_surface_get_width(w.shadow),
              height = cairo_image_surface_get_height(w.shadow);
    w.first_frame = std::exchange(w.first_frame_spare, 0);
    if (w.first_frame == 0) {
      w.first_frame = xcb_generate_id(c_);
      xcb_create_pixmap(c_, w.argb ? 32 : screen_->root_depth, w.first_frame, w.id,
                        static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
    }
    push_to(w, w.first_frame, RECT{0, 0, width, height});
    xcb_change_window_attributes(c_, w.id, XCB_CW_BACK_PIXMAP, &w.first_frame);
  }
  xcb_map_window(c_, w.id);
  w.mapped = true;
  w.iconic = false;
}

void backend::drop_first_frame(shown_window& w) {
  if (w.first_frame == 0) return;
  if (w.argb) {
    const std::uint32_t none = XCB_BACK_PIXMAP_NONE;
    xcb_change_window_attributes(c_, w.id, XCB_CW_BACK_PIXMAP, &none);
  } else {
    xcb_change_window_attributes(c_, w.id, XCB_CW_BACK_PIXEL, &w.background);
  }
  xcb_free_pixmap(c_, std::exchange(w.first_frame, 0));
}

void backend::window_activated(HWND hwnd) {
  if (dead_ || hwnd == nullptr) return;
  std::lock_guard lk(mtx_);
  activation_sequence_ = xcb_no_operation(c_).sequence;
  // Only the last activation waits for a map: an earlier one would take the focus back.
  for (auto& [other, w] : windows_)
    if (other != hwnd) w.want_focus = false;
  auto it = windows_.find(hwnd);
  if (it != windows_.end()) set_focus_to(it->second);
  xcb_flush(c_);
}

void backend::capture_changed(HWND hwnd) {
  if (dead_) return;
  HWND top = hwnd != nullptr ? GetAncestor(hwnd, GA_ROOT) : nullptr;
  std::lock_guard lk(mtx_);
  // The window that followed a move by the manager let the capture go: the drag is over.
  if (hwnd != manager_move_capture_) manager_move_capture_ = nullptr;
  auto it = top != nullptr ? windows_.find(top) : windows_.end();
  if (it != windows_.end() && it->second.override_redirect && it->second.mapped) {
    grab_pointer(it->second);
  } else if (grab_window_ != 0) {
    xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
    grab_window_ = 0;
  }
  xcb_flush(c_);
}

void backend::grab_pointer(shown_window& w) {
  // A popup's loop (menu, list) sees presses outside the program too.
  auto cookie = xcb_grab_pointer(
      c_, 1, w.id,
      XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION,
      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
  // Waited for, so that the grab holds once SetCapture returns.
  std::free(xcb_grab_pointer_reply(c_, cookie, nullptr));
  grab_window_ = w.id;
}

void backend::cursor_changed(HCURSOR cursor) {
  if (dead_) return;
  std::lock_guard lk(mtx_);
  xcb_cursor_t shape = XCB_NONE;
  if (cursor != nullptr && cursor_context_ != nullptr) {
    WORD id = tess::system_cursor_id(cursor);
    auto found = cursors_.find(id);
    if (found == cursors_.end())
      found = cursors_.emplace(id, xcb_cursor_load_cursor(cursor_context_, cursor_name(id))).first;
    shape = found->second;
  }
  current_cursor_ = shape;
  if (pointer_window_ != 0) {
    xcb_change_window_attributes(c_, pointer_window_, XCB_CW_CURSOR, &shape);
    xcb_flush(c_);
  }
}

std::uint32_t backend::x_window_of(HWND hwnd) {
  std::lock_guard lk(mtx_);
  auto it = windows_.find(hwnd);
  return it == windows_.end() ? 0 : it->second.id;
}

}  // namespace tess::x11::detail
