#include "platform/window/x11/detail/backend.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xcb_icccm.h>
#include <xcb/xfixes.h>
// The XKB protocol header names a member "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "platform/base/thread.hpp"
#include "platform/base/utf.hpp"
#include "platform/gdi/dc.hpp"
#include "platform/window/detail/state.hpp"
#include "platform/window/dwm.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/icon_pixels.hpp"
#include "platform/window/input.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/session.hpp"
#include "platform/window/windows.hpp"
#include "platform/window/x11/detail/keymap.hpp"
#include "platform/window/x11/display.hpp"

namespace tess::x11::detail {

// What window_changed reads from the window system before it takes the backend's lock.
struct window_facts {
  DWORD style = 0;
  DWORD exstyle = 0;
  std::u16string cls;
  HWND owner = nullptr;
  bool popup = false;
  bool shows_client = false;
  POINT origin{};
  SIZE size{};
  std::u16string title;
  BYTE alpha = 255;
  bool hints = false;
  SIZE min_client{};
  SIZE max_client{};
  bool modal = false;
  bool dark_frame = false;
  HICON icon_small = nullptr;
  HICON icon_big = nullptr;
  HWND above = nullptr;
  std::uint32_t background = 0;       // X pixel value that fills areas not painted yet
  std::optional<RECT> normal_client;  // a maximised window's client area when restored
};

namespace {

// Extra information of key input that carries a text, and the sequence number in its low bits.
constexpr LPARAM key_text_tag = static_cast<LPARAM>(0x7E57ull << 48);
constexpr LPARAM key_text_mask = static_cast<LPARAM>(0xFFFFull << 48);

constexpr std::uint32_t window_events =
    XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_BUTTON_PRESS |
    XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
    XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
    XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_PROPERTY_CHANGE;

const char* const atom_names[atom_count] = {"WM_PROTOCOLS",
                                            "WM_DELETE_WINDOW",
                                            "WM_CHANGE_STATE",
                                            "WM_STATE",
                                            "WM_CLIENT_MACHINE",
                                            "_NET_WM_PING",
                                            "_NET_WM_PID",
                                            "_NET_WM_NAME",
                                            "UTF8_STRING",
                                            "_NET_WM_WINDOW_TYPE",
                                            "_NET_WM_WINDOW_TYPE_NORMAL",
                                            "_NET_WM_WINDOW_TYPE_DIALOG",
                                            "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                                            "_NET_WM_WINDOW_TYPE_COMBO",
                                            "_NET_WM_WINDOW_TYPE_TOOLTIP",
                                            "_NET_WM_WINDOW_TYPE_NOTIFICATION",
                                            "_NET_WM_WINDOW_TYPE_UTILITY",
                                            "_NET_WM_STATE",
                                            "_NET_WM_STATE_MODAL",
                                            "_NET_WM_STATE_MAXIMIZED_VERT",
                                            "_NET_WM_STATE_MAXIMIZED_HORZ",
                                            "_NET_WM_STATE_HIDDEN",
                                            "_NET_WM_STATE_ABOVE",
                                            "_NET_ACTIVE_WINDOW",
                                            "_NET_WORKAREA",
                                            "_NET_CURRENT_DESKTOP",
                                            "_NET_FRAME_EXTENTS",
                                            "_NET_REQUEST_FRAME_EXTENTS",
                                            "_NET_SUPPORTING_WM_CHECK",
                                            nullptr /* _NET_WM_CM_Sn */,
                                            nullptr /* _XSETTINGS_Sn */,
                                            "_XSETTINGS_SETTINGS",
                                            "CLIPBOARD",
                                            "TARGETS",
                                            "TEXT",
                                            "INCR",
                                            "_TESS_SELECTION",
                                            "_GTK_THEME_VARIANT",
                                            "_NET_WM_ICON"};

bool same_rect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

RECT intersect(RECT a, RECT b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (r.right <= r.left || r.bottom <= r.top) return RECT{};
  return r;
}

std::u16string class_name(HWND hwnd) {
  char16_t buffer[128] = {};
  int n = GetClassNameW(hwnd, buffer, 128);
  return std::u16string(buffer, static_cast<std::size_t>(std::max(n, 0)));
}

std::u16string window_text(HWND hwnd) {
  std::u16string text(static_cast<std::size_t>(std::max(GetWindowTextLengthW(hwnd), 0)) + 1, u'\0');
  int n = GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(std::max(n, 0)));
  return text;
}

BYTE constant_alpha(HWND hwnd) {
  COLORREF key = 0;
  BYTE alpha = 255;
  DWORD flags = 0;
  if (GetLayeredWindowAttributes(hwnd, &key, &alpha, &flags) && (flags & LWA_ALPHA)) return alpha;
  return 255;
}

// Popups stay out of the window manager's way: captionless popup windows that are owned or
// marked as tool, topmost, non-activating or layered windows.
bool is_popup(DWORD style, DWORD exstyle, HWND owner) {
  if (!(style & WS_POPUP) || (style & WS_CAPTION) == WS_CAPTION) return false;
  return owner != nullptr ||
         (exstyle & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_LAYERED));
}

// The colour the server fills a window's new areas with until the window paints them: the
// class's background brush, otherwise the dialog face or window colour (dark for windows with
// a dark frame).
std::uint32_t background_pixel(HWND hwnd, bool dialog, bool dark) {
  constexpr COLORREF dark_window = RGB(0x20, 0x20, 0x20);
  constexpr std::uintptr_t last_system_colour = 30;
  COLORREF colour = GetSysColor(dialog ? COLOR_3DFACE : COLOR_WINDOW);
  auto brush = reinterpret_cast<HBRUSH>(GetClassLongPtrW(hwnd, GCLP_HBRBACKGROUND));
  const auto value = reinterpret_cast<std::uintptr_t>(brush);
  if (value > 0 && value <= last_system_colour + 1) {
    colour = GetSysColor(static_cast<int>(value - 1));  // a system colour index + 1
  } else if (auto* object = tess::find_gdi_object(brush); object && object->kind() == tess::gdi_kind::brush) {
    colour = static_cast<HBRUSH__*>(object)->color;
  }
  if (dark && GetRValue(colour) + GetGValue(colour) + GetBValue(colour) > 3 * 128) colour = dark_window;
  return (std::uint32_t{GetRValue(colour)} << 16) | (std::uint32_t{GetGValue(colour)} << 8) |
         GetBValue(colour);
}

window_facts gather(HWND hwnd, const RECT& rect, bool visible) {
  window_facts f;
  f.style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  f.exstyle = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
  f.cls = class_name(hwnd);
  f.owner = GetWindow(hwnd, GW_OWNER);
  f.popup = is_popup(f.style, f.exstyle, f.owner);
  f.shows_client = !f.popup && (f.style & WS_CAPTION) == WS_CAPTION;
  RECT client{};
  GetClientRect(hwnd, &client);
  if (f.shows_client) {
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    f.origin = POINT{origin.x - rect.left, origin.y - rect.top};
    f.size = SIZE{client.right, client.bottom};
  } else {
    f.size = SIZE{rect.right - rect.left, rect.bottom - rect.top};
  }
  f.size.cx = std::max<LONG>(f.size.cx, 1);
  f.size.cy = std::max<LONG>(f.size.cy, 1);
  if (f.shows_client && (f.style & WS_MAXIMIZE)) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (GetWindowPlacement(hwnd, &placement)) {
      const RECT& n = placement.rcNormalPosition;
      const LONG right = (rect.right - rect.left) - f.origin.x - f.size.cx;
      const LONG bottom = (rect.bottom - rect.top) - f.origin.y - f.size.cy;
      RECT client{n.left + f.origin.x, n.top + f.origin.y, n.right - right, n.bottom - bottom};
      if (client.right > client.left && client.bottom > client.top) f.normal_client = client;
    }
  }
  f.title = window_text(hwnd);
  f.icon_small = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0));
  f.icon_big = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0));
  BOOL dark = FALSE;
  f.dark_frame =
      SUCCEEDED(DwmGetWindowAttribute(hwnd, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof dark)) && dark;
  if (f.exstyle & WS_EX_LAYERED) f.alpha = constant_alpha(hwnd);
  f.background = background_pixel(hwnd, f.cls == u"#32770", f.dark_frame);
  if (visible && !f.popup) {
    // Size limits of the client area, from the window's limits.
    MINMAXINFO mmi{};
    mmi.ptMinTrackSize = POINT{0, 0};
    mmi.ptMaxTrackSize = POINT{SHRT_MAX, SHRT_MAX};
    SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    LONG frame_x = (rect.right - rect.left) - (f.shows_client ? client.right : rect.right - rect.left);
    LONG frame_y = (rect.bottom - rect.top) - (f.shows_client ? client.bottom : rect.bottom - rect.top);
    f.hints = true;
    if (f.style & WS_THICKFRAME) {
      f.min_client = SIZE{std::max<LONG>(1, mmi.ptMinTrackSize.x - frame_x),
                          std::max<LONG>(1, mmi.ptMinTrackSize.y - frame_y)};
      f.max_client = SIZE{std::max<LONG>(1, mmi.ptMaxTrackSize.x - frame_x),
                          std::max<LONG>(1, mmi.ptMaxTrackSize.y - frame_y)};
    } else {
      f.min_client = f.max_client = f.size;
    }
    f.modal = f.owner != nullptr && !IsWindowEnabled(f.owner);
  }
  for (HWND h = GetWindow(hwnd, GW_HWNDPREV); h != nullptr; h = GetWindow(h, GW_HWNDPREV)) {
    if (IsWindowVisible(h)) {
      f.above = h;
      break;
    }
  }
  return f;
}

void set_property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type, int format,
                  std::size_t count, const void* data) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, static_cast<std::uint8_t>(format),
                      static_cast<std::uint32_t>(count), data);
}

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

BOOL tell_deactivated(HWND hwnd, LPARAM) {
  SendMessageW(hwnd, WM_ACTIVATEAPP, FALSE, 0);
  return TRUE;
}

}  // namespace

backend* backend::connect() {
  std::unique_ptr<backend> b(new backend);
  if (!b->setup()) return nullptr;
  b->reader_ = std::thread([p = b.get()] { p->read_events(); });
  b->dispatcher_ = std::thread([p = b.get()] { p->run_calls(); });
  return b.release();
}

backend::~backend() {
  for (auto& [hwnd, w] : windows_) free_shadow(w);
  if (compose_ != nullptr) xkb_compose_state_unref(compose_);
  if (compose_table_ != nullptr) xkb_compose_table_unref(compose_table_);
  if (key_state_ != nullptr) xkb_state_unref(key_state_);
  if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
  if (xkb_ != nullptr) xkb_context_unref(xkb_);
  if (cursor_context_ != nullptr) xcb_cursor_context_free(cursor_context_);
  if (c_ != nullptr) xcb_disconnect(c_);
}

bool backend::setup() {
  c_ = xcb_connect(nullptr, &screen_number_);
  if (c_ == nullptr || xcb_connection_has_error(c_)) return false;
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c_));
  for (int i = 0; i < screen_number_ && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem == 0) return false;
  screen_ = it.data;
  xcb_window_t root = screen_->root;

  std::array<xcb_intern_atom_cookie_t, atom_count> cookies{};
  std::string cm = "_NET_WM_CM_S" + std::to_string(screen_number_);
  std::string xs = "_XSETTINGS_S" + std::to_string(screen_number_);
  for (int i = 0; i < atom_count; ++i) {
    const char* name = i == a_net_wm_cm_s0 ? cm.c_str() : i == a_xsettings_s0 ? xs.c_str() : atom_names[i];
    cookies[i] = xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  }
  for (int i = 0; i < atom_count; ++i) {
    auto* reply = xcb_intern_atom_reply(c_, cookies[i], nullptr);
    if (reply == nullptr) return false;
    atoms_[i] = reply->atom;
    std::free(reply);
  }

  for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem > 0 && argb_visual_ == 0;
       xcb_depth_next(&d)) {
    if (d.data->depth != 32) continue;
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v))
      if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
        argb_visual_ = v.data->visual_id;
        break;
      }
  }
  if (argb_visual_ != 0) {
    argb_colormap_ = xcb_generate_id(c_);
    xcb_create_colormap(c_, XCB_COLORMAP_ALLOC_NONE, argb_colormap_, root, argb_visual_);
  }

  if (xcb_get_extension_data(c_, &xcb_shm_id)->present) {
    if (auto* r = xcb_shm_query_version_reply(c_, xcb_shm_query_version(c_), nullptr)) {
      shm_ = true;
      std::free(r);
    }
  }
  if (auto* r =
          xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atoms_[a_net_wm_cm_s0]), nullptr)) {
    compositing_ = r->owner != XCB_NONE;
    std::free(r);
  }
  if (auto* r = xcb_get_property_reply(
          c_, xcb_get_property(c_, 0, root, atoms_[a_net_supporting_wm_check], XCB_ATOM_WINDOW, 0, 1),
          nullptr)) {
    window_manager_ = xcb_get_property_value_length(r) == 4;
    std::free(r);
  }
  if (const auto* randr = xcb_get_extension_data(c_, &xcb_randr_id); randr->present) {
    if (auto* r = xcb_randr_query_version_reply(c_, xcb_randr_query_version(c_, 1, 5), nullptr)) {
      randr_event_ = randr->first_event;
      xcb_randr_select_input(c_, root,
                             XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                 XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
      std::free(r);
    }
  }
  std::uint32_t root_events = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(c_, root, XCB_CW_EVENT_MASK, &root_events);

  selection_window_ = xcb_generate_id(c_);
  std::uint32_t selection_events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, selection_window_, root, -10, -10, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &selection_events);
  if (const auto* fixes = xcb_get_extension_data(c_, &xcb_xfixes_id); fixes->present) {
    if (auto* r = xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 5, 0), nullptr)) {
      xfixes_event_ = fixes->first_event;
      xcb_xfixes_select_selection_input(c_, selection_window_, atoms_[a_clipboard],
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                            XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                            XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
      std::free(r);
    }
  }

  xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (xkb_ == nullptr || !keymap_from_server()) return false;
  const char* locale = std::getenv("LC_ALL");
  if (locale == nullptr || *locale == '\0') locale = std::getenv("LC_CTYPE");
  if (locale == nullptr || *locale == '\0') locale = std::getenv("LANG");
  if (locale == nullptr || *locale == '\0') locale = "C";
  compose_table_ = xkb_compose_table_new_from_locale(xkb_, locale, XKB_COMPOSE_COMPILE_NO_FLAGS);
  if (compose_table_ != nullptr) compose_ = xkb_compose_state_new(compose_table_, XKB_COMPOSE_STATE_NO_FLAGS);

  if (xcb_cursor_context_new(c_, screen_, &cursor_context_) < 0) cursor_context_ = nullptr;
  char exe[4096] = {};
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  program_name_ = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string("tessaline");
  if (auto slash = program_name_.rfind('/'); slash != std::string::npos) program_name_.erase(0, slash + 1);
  watch_settings_owner();
  xcb_flush(c_);
  return !xcb_connection_has_error(c_);
}

bool backend::keymap_from_server() {
  if (keyboard_device_ < 0) {
    std::uint8_t base_event = 0;
    if (!xkb_x11_setup_xkb_extension(c_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &base_event,
                                     nullptr))
      return false;
    xkb_event_ = base_event;
    keyboard_device_ = xkb_x11_get_core_keyboard_device_id(c_);
    if (keyboard_device_ < 0) return false;
    constexpr std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                                     XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    constexpr std::uint16_t map_parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                        XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                        XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                                        XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    xcb_xkb_select_events(c_, static_cast<xcb_xkb_device_spec_t>(keyboard_device_), events, 0, events,
                          map_parts, map_parts, nullptr);
    // Held keys repeat as presses alone, without a release in between.
    std::free(xcb_xkb_per_client_flags_reply(
        c_,
        xcb_xkb_per_client_flags(c_, static_cast<xcb_xkb_device_spec_t>(keyboard_device_),
                                 XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                 XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
        nullptr));
  }
  auto* keymap = xkb_x11_keymap_new_from_device(xkb_, c_, keyboard_device_, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (keymap == nullptr) return false;
  auto* state = xkb_x11_state_new_from_device(keymap, c_, keyboard_device_);
  if (state == nullptr) {
    xkb_keymap_unref(keymap);
    return false;
  }
  if (key_state_ != nullptr) xkb_state_unref(key_state_);
  if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
  keymap_ = keymap;
  key_state_ = state;
  return true;
}

// --- threads ---

void backend::call_later(std::function<void()> fn) {
  std::lock_guard lk(calls_mtx_);
  calls_.push_back(std::move(fn));
  calls_cv_.notify_one();
}

void backend::run_calls() {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock lk(calls_mtx_);
      calls_cv_.wait(lk, [&] { return stopping_ || !calls_.empty(); });
      if (calls_.empty()) return;
      fn = std::move(calls_.front());
      calls_.pop_front();
    }
    fn();
  }
}

void backend::read_events() {
  // XCB queues the events that other threads read while they wait for replies and wakes this
  // wait for them, so the reader sleeps until there is something to do.
  while (!stopping_) {
    xcb_flush(c_);
    auto* ev = xcb_wait_for_event(c_);
    if (ev == nullptr) {
      if (!stopping_) connection_lost();
      return;
    }
    handle(ev);
    std::free(ev);
  }
}

void backend::wake_reader() {
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = selection_window_;
  ev.type = atoms_[a_tess_selection];
  xcb_send_event(c_, 0, selection_window_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
  xcb_flush(c_);
}

void backend::connection_lost() {
  dead_ = true;
  std::fputs("tess: the connection to the X display was lost; the program ends\n", stderr);
  {
    std::lock_guard lk(selection_mtx_);
    selection_cv_.notify_all();
  }
  // The desktop session is over for this program: it closes as at a logout.
  call_later([] { tess::winsys::end_session(); });
}

void backend::stop() {
  stopping_ = true;
  wake_reader();
  {
    std::lock_guard lk(calls_mtx_);
    calls_cv_.notify_all();
  }
  {
    std::lock_guard lk(selection_mtx_);
    selection_cv_.notify_all();
  }
  if (reader_.joinable()) reader_.join();
  if (dispatcher_.joinable()) dispatcher_.join();
}

// --- windows ---

shown_window* backend::by_id(xcb_window_t id) {
  auto it = by_id_.find(id);
  if (it == by_id_.end()) return nullptr;
  auto w = windows_.find(it->second);
  return w == windows_.end() ? nullptr : &w->second;
}

void backend::create_window(shown_window& w, const window_facts& f) {
  w.id = xcb_generate_id(c_);
  w.override_redirect = f.popup;
  w.argb = (f.exstyle & WS_EX_LAYERED) && argb_visual_ != 0;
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
  xcb_create_gc(c_, w.gc, w.id, 0, nullptr);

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
  } else if (f.owner != nullptr && f.cls == u"#32770") {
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
  if (w.shadow != nullptr) cairo_surface_destroy(std::exchange(w.shadow, nullptr));
  if (w.shm_data != nullptr) {
    xcb_shm_detach(c_, w.shm_seg);
    shmdt(w.shm_data);
    w.shm_data = nullptr;
  }
}

void backend::resize_shadow(shown_window& w, int width, int height) {
  if (w.shadow != nullptr && cairo_image_surface_get_width(w.shadow) == width &&
      cairo_image_surface_get_height(w.shadow) == height)
    return;
  // The server may still read the old memory: let it finish first.
  if (w.shm_data != nullptr) std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  free_shadow(w);
  int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
  if (shm_) {
    int id = shmget(IPC_PRIVATE, static_cast<std::size_t>(stride) * height, IPC_CREAT | 0600);
    if (id >= 0) {
      void* data = shmat(id, nullptr, 0);
      shmctl(id, IPC_RMID, nullptr);  // gone once both sides detach
      if (data != reinterpret_cast<void*>(-1)) {
        w.shm_seg = xcb_generate_id(c_);
        auto* error =
            xcb_request_check(c_, xcb_shm_attach_checked(c_, w.shm_seg, static_cast<std::uint32_t>(id), 0));
        if (error == nullptr) {
          w.shm_data = data;
        } else {
          std::free(error);
          shmdt(data);
        }
      }
    }
  }
  if (w.shm_data != nullptr) {
    w.shadow = cairo_image_surface_create_for_data(static_cast<unsigned char*>(w.shm_data),
                                                   CAIRO_FORMAT_ARGB32, width, height, stride);
  } else {
    w.shadow = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  }
  cairo_t* cr = cairo_create(w.shadow);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_destroy(cr);
}

void backend::push(shown_window& w, RECT area) {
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
    xcb_shm_put_image(c_, w.id, w.gc, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                      static_cast<std::uint16_t>(area.left), static_cast<std::uint16_t>(area.top),
                      static_cast<std::uint16_t>(aw), static_cast<std::uint16_t>(ah),
                      static_cast<std::int16_t>(area.left), static_cast<std::int16_t>(area.top), depth,
                      XCB_IMAGE_FORMAT_Z_PIXMAP, 0, w.shm_seg, 0);
    // The memory is painted again soon: wait until the server has read it.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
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
    xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w.id, w.gc, static_cast<std::uint16_t>(aw),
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

void backend::window_changed(HWND hwnd, const RECT& rect, bool visible) {
  if (dead_) return;
  const window_facts f = gather(hwnd, rect, visible);
  const bool minimized = (f.style & WS_MINIMIZE) != 0;
  std::lock_guard lk(mtx_);
  auto [it, fresh] = windows_.try_emplace(hwnd);
  auto& w = it->second;
  RECT target{rect.left + f.origin.x, rect.top + f.origin.y, rect.left + f.origin.x + f.size.cx,
              rect.top + f.origin.y + f.size.cy};
  if (window_manager_ && f.normal_client && (fresh || !it->second.mapped)) {
    // Mapped at its normal size and maximised by the window manager, which then restores it to
    // that size.
    target = *f.normal_client;
  }
  if (fresh) {
    w.hwnd = hwnd;
    w.shown = target;
    create_window(w, f);
    by_id_[w.id] = hwnd;
    resize_shadow(w, target.right - target.left, target.bottom - target.top);
  }
  w.origin = f.origin;
  w.shows_client = f.shows_client;
  w.alpha = f.alpha;
  if (f.title != w.title) {
    w.title = f.title;
    std::string utf8 = tess::utf16_to_utf8(f.title);
    set_property(c_, w.id, atoms_[a_net_wm_name], atoms_[a_utf8_string], 8, utf8.size(), utf8.data());
    set_property(c_, w.id, XCB_ATOM_WM_NAME, atoms_[a_utf8_string], 8, utf8.size(), utf8.data());
  }
  update_icon(w, f.icon_small, f.icon_big);
  if (!w.argb && f.background != w.background) {
    w.background = f.background;
    xcb_change_window_attributes(c_, w.id, XCB_CW_BACK_PIXEL, &f.background);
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
  if (!minimized && !same_rect(target, w.shown)) {
    w.shown = target;
    const SIZE size{target.right - target.left, target.bottom - target.top};
    std::uint32_t values[] = {static_cast<std::uint32_t>(target.left), static_cast<std::uint32_t>(target.top),
                              static_cast<std::uint32_t>(size.cx), static_cast<std::uint32_t>(size.cy)};
    xcb_configure_window(
        c_, w.id,
        XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
        values);
    resize_shadow(w, size.cx, size.cy);
  }
  if (f.hints) {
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
  const bool maximized = (f.style & WS_MAXIMIZE) != 0;
  if (!w.override_redirect && maximized != w.maximized) {
    w.maximized = maximized;
    set_wm_state(w, atoms_[a_state_max_vert], atoms_[a_state_max_horz], maximized);
  }
  const bool mapping = visible && !w.mapped;
  if (mapping) {
    if (f.modal) set_wm_state(w, atoms_[a_state_modal], XCB_NONE, true);
    xcb_map_window(c_, w.id);
    w.mapped = true;
    w.iconic = false;
  } else if (!visible && w.mapped) {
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
  if (visible && !w.override_redirect) {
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
  if (visible && (f.above != w.above || mapping)) {
    // Keep the X stacking order of our windows: below the window above it, or on top. X maps
    // a window where it was created, so a window shown late goes to its place when mapped.
    w.above = f.above;
    auto above = f.above ? windows_.find(f.above) : windows_.end();
    // Under a window manager it stacks the windows it manages.
    if (above != windows_.end() &&
        (!window_manager_ || (w.override_redirect && above->second.override_redirect))) {
      std::uint32_t values[] = {above->second.id, XCB_STACK_MODE_BELOW};
      xcb_configure_window(c_, w.id, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    } else if (f.above == nullptr) {
      std::uint32_t value = XCB_STACK_MODE_ABOVE;
      xcb_configure_window(c_, w.id, XCB_CONFIG_WINDOW_STACK_MODE, &value);
    }
  }
  xcb_flush(c_);
}

void backend::window_destroyed(HWND hwnd) {
  std::lock_guard lk(mtx_);
  auto it = windows_.find(hwnd);
  if (it == windows_.end()) return;
  auto& w = it->second;
  if (!dead_) {
    if (grab_window_ == w.id) {
      xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
      grab_window_ = 0;
    }
    if (w.shm_data != nullptr) std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  free_shadow(w);
  if (!dead_) {
    xcb_free_gc(c_, w.gc);
    xcb_destroy_window(c_, w.id);
    xcb_flush(c_);
  }
  if (pointer_window_ == w.id) pointer_window_ = 0;
  by_id_.erase(w.id);
  windows_.erase(it);
}

void backend::window_painted(HWND hwnd, cairo_surface_t* pixels, const RECT& dirty) {
  if (dead_) return;
  std::u16string title = window_text(hwnd);
  BYTE alpha = (GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED) ? constant_alpha(hwnd) : 255;
  auto small = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0));
  auto big = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0));
  std::lock_guard lk(mtx_);
  auto it = windows_.find(hwnd);
  if (it == windows_.end() || it->second.shadow == nullptr) return;
  auto& w = it->second;
  if (title != w.title) {
    w.title = title;
    std::string utf8 = tess::utf16_to_utf8(title);
    set_property(c_, w.id, atoms_[a_net_wm_name], atoms_[a_utf8_string], 8, utf8.size(), utf8.data());
    set_property(c_, w.id, XCB_ATOM_WM_NAME, atoms_[a_utf8_string], 8, utf8.size(), utf8.data());
  }
  update_icon(w, small, big);
  w.alpha = alpha;
  RECT area{dirty.left - w.origin.x, dirty.top - w.origin.y, dirty.right - w.origin.x,
            dirty.bottom - w.origin.y};
  // A constant alpha changes every pixel, not only the painted ones.
  if (w.argb && alpha != 255) area = RECT{0, 0, 1 << 16, 1 << 16};
  area = intersect(
      area, RECT{0, 0, cairo_image_surface_get_width(w.shadow), cairo_image_surface_get_height(w.shadow)});
  if (area.right <= area.left) return;
  cairo_t* cr = cairo_create(w.shadow);
  cairo_rectangle(cr, area.left, area.top, area.right - area.left, area.bottom - area.top);
  cairo_clip(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, pixels, -w.origin.x, -w.origin.y);
  if (w.argb && alpha != 255) {
    cairo_paint_with_alpha(cr, alpha / 255.0);
  } else {
    cairo_paint(cr);
  }
  cairo_destroy(cr);
  push(w, area);
  if (w.argb && !compositing_) update_shape(w);
  xcb_flush(c_);
}

void backend::window_activated(HWND hwnd) {
  if (dead_ || hwnd == nullptr) return;
  std::lock_guard lk(mtx_);
  activation_sequence_ = xcb_no_operation(c_).sequence;
  auto it = windows_.find(hwnd);
  if (it != windows_.end()) set_focus_to(it->second);
  xcb_flush(c_);
}

void backend::capture_changed(HWND hwnd) {
  if (dead_) return;
  HWND top = hwnd != nullptr ? GetAncestor(hwnd, GA_ROOT) : nullptr;
  std::lock_guard lk(mtx_);
  auto it = top != nullptr ? windows_.find(top) : windows_.end();
  if (it != windows_.end() && it->second.override_redirect && it->second.mapped) {
    // A popup's loop (menu, list) sees presses outside the program too.
    auto cookie = xcb_grab_pointer(
        c_, 1, it->second.id,
        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION,
        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
    // Waited for, so that the grab holds once SetCapture returns.
    std::free(xcb_grab_pointer_reply(c_, cookie, nullptr));
    grab_window_ = it->second.id;
  } else if (grab_window_ != 0) {
    xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
    grab_window_ = 0;
  }
  xcb_flush(c_);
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

bool backend::key_text(LPARAM extra, std::u16string& text) {
  if ((extra & key_text_mask) != key_text_tag) return false;
  auto seq = static_cast<std::uint32_t>(extra & 0xFFFFFFFF);
  std::lock_guard lk(text_mtx_);
  auto& slot = key_texts_[seq % key_texts_.size()];
  if (slot.first != seq) return false;
  text = slot.second;
  return true;
}

std::uint32_t backend::x_window_of(HWND hwnd) {
  std::lock_guard lk(mtx_);
  auto it = windows_.find(hwnd);
  return it == windows_.end() ? 0 : it->second.id;
}

cairo_surface_t* backend::screenshot(HWND hwnd) {
  RECT r{};
  {
    std::lock_guard lk(mtx_);
    auto it = windows_.find(hwnd);
    if (it == windows_.end() || dead_) return nullptr;
    r = intersect(it->second.shown, RECT{0, 0, screen_->width_in_pixels, screen_->height_in_pixels});
  }
  if (r.right <= r.left) return nullptr;
  const int width = r.right - r.left, height = r.bottom - r.top;
  auto* reply = xcb_get_image_reply(
      c_,
      xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, static_cast<std::int16_t>(r.left),
                    static_cast<std::int16_t>(r.top), static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(height), UINT32_MAX),
      nullptr);
  if (reply == nullptr) return nullptr;
  auto* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  const auto* src = xcb_get_image_data(reply);
  const std::size_t length = static_cast<std::size_t>(xcb_get_image_data_length(reply));
  cairo_surface_flush(out);
  auto* dst = cairo_image_surface_get_data(out);
  const int stride = cairo_image_surface_get_stride(out);
  const std::size_t src_stride = static_cast<std::size_t>(width) * 4;
  if (reply->depth >= 24 && length >= src_stride * static_cast<std::size_t>(height)) {
    for (int y = 0; y < height; ++y) {
      const auto* in = reinterpret_cast<const std::uint32_t*>(src + src_stride * static_cast<std::size_t>(y));
      auto* row = reinterpret_cast<std::uint32_t*>(dst + static_cast<std::size_t>(y) *
                                                             static_cast<std::size_t>(stride));
      for (int x = 0; x < width; ++x) row[x] = in[x] | 0xFF000000u;
    }
  }
  cairo_surface_mark_dirty(out);
  std::free(reply);
  return out;
}

// --- events ---

void backend::handle(xcb_generic_event_t* ev) {
  const std::uint8_t type = ev->response_type & 0x7F;
  if (type == 0) return;  // errors of requests nobody waits for
  if (xkb_event_ != 0 && type == xkb_event_) return on_xkb(ev);
  if (xfixes_event_ != 0 && type == xfixes_event_ + XCB_XFIXES_SELECTION_NOTIFY)
    return on_selection_event(ev);
  if (randr_event_ != 0 &&
      (type == randr_event_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == randr_event_ + XCB_RANDR_NOTIFY)) {
    call_later([this] { refresh_desktop(); });
    return;
  }
  switch (type) {
    case XCB_KEY_PRESS:
      return on_key(reinterpret_cast<xcb_key_press_event_t*>(ev), true);
    case XCB_KEY_RELEASE:
      return on_key(reinterpret_cast<xcb_key_press_event_t*>(ev), false);
    case XCB_BUTTON_PRESS:
      return on_button(reinterpret_cast<xcb_button_press_event_t*>(ev), true);
    case XCB_BUTTON_RELEASE:
      return on_button(reinterpret_cast<xcb_button_press_event_t*>(ev), false);
    case XCB_MOTION_NOTIFY: {
      auto* e = reinterpret_cast<xcb_motion_notify_event_t*>(ev);
      tess::headless::mouse_move(POINT{e->root_x, e->root_y});
      return;
    }
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY: {
      auto* e = reinterpret_cast<xcb_enter_notify_event_t*>(ev);
      {
        std::lock_guard lk(mtx_);
        if (type == XCB_ENTER_NOTIFY) {
          pointer_window_ = e->event;
          xcb_change_window_attributes(c_, e->event, XCB_CW_CURSOR, &current_cursor_);
        } else if (pointer_window_ == e->event) {
          pointer_window_ = 0;
        }
      }
      if (e->mode != XCB_NOTIFY_MODE_NORMAL) return;
      // Leaving for another program's window: none of ours is under the pointer (an enter
      // into another of ours follows if it is).
      if (type == XCB_LEAVE_NOTIFY && e->detail != XCB_NOTIFY_DETAIL_INFERIOR) {
        tess::headless::mouse_leave(POINT{e->root_x, e->root_y});
      } else {
        tess::headless::mouse_move(POINT{e->root_x, e->root_y});
      }
      return;
    }
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
      auto* e = reinterpret_cast<xcb_focus_in_event_t*>(ev);
      return on_focus(type == XCB_FOCUS_IN, e->event, e->mode, e->detail, ev->full_sequence);
    }
    case XCB_EXPOSE: {
      auto* e = reinterpret_cast<xcb_expose_event_t*>(ev);
      std::lock_guard lk(mtx_);
      if (auto* w = by_id(e->window)) push(*w, RECT{e->x, e->y, e->x + e->width, e->y + e->height});
      return;
    }
    case XCB_CONFIGURE_NOTIFY:
      return on_configure(reinterpret_cast<xcb_configure_notify_event_t*>(ev));
    case XCB_REPARENT_NOTIFY: {
      auto* e = reinterpret_cast<xcb_reparent_notify_event_t*>(ev);
      std::lock_guard lk(mtx_);
      if (auto* w = by_id(e->window)) w->reparented = e->parent != screen_->root;
      return;
    }
    case XCB_MAP_NOTIFY: {
      auto* e = reinterpret_cast<xcb_map_notify_event_t*>(ev);
      std::lock_guard lk(mtx_);
      if (auto* w = by_id(e->window); w != nullptr && w->want_focus) set_focus_to(*w);
      return;
    }
    case XCB_PROPERTY_NOTIFY:
      return on_property(reinterpret_cast<xcb_property_notify_event_t*>(ev));
    case XCB_CLIENT_MESSAGE: {
      auto* e = reinterpret_cast<xcb_client_message_event_t*>(ev);
      if (e->type == atoms_[a_wm_protocols] && e->data.data32[0] == atoms_[a_wm_delete_window]) {
        HWND hwnd = nullptr;
        {
          std::lock_guard lk(mtx_);
          if (auto* w = by_id(e->window)) hwnd = w->hwnd;
        }
        if (hwnd != nullptr) PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      } else if (e->type == atoms_[a_wm_protocols] && e->data.data32[0] == atoms_[a_net_wm_ping]) {
        xcb_client_message_event_t reply = *e;
        reply.window = screen_->root;
        xcb_send_event(c_, 0, screen_->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&reply));
      } else if (e->window == screen_->root) {
        // A settings manager appeared (MANAGER announcement).
        call_later([this] {
          watch_settings_owner();
          refresh_desktop();
        });
      }
      return;
    }
    case XCB_SELECTION_REQUEST:
      return on_selection_request(reinterpret_cast<xcb_selection_request_event_t*>(ev));
    case XCB_SELECTION_NOTIFY:
      return on_selection_event(ev);
    case XCB_DESTROY_NOTIFY: {
      auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(ev);
      if (e->window == settings_owner_) call_later([this] { watch_settings_owner(); });
      return;
    }
    default:
      return;
  }
}

void backend::on_key(xcb_key_press_event_t* ev, bool down) {
  const xkb_keycode_t key = ev->detail;
  int vk = virtual_key(key_state_, key);
  if (vk == 0) return;
  LPARAM extra = 0;
  if (down) {
    // The text comes from the layout and the compose sequences (dead keys).
    xkb_keysym_t sym = xkb_state_key_get_one_sym(key_state_, key);
    std::string utf8;
    bool composing = false;
    if (compose_ != nullptr && xkb_compose_state_feed(compose_, sym) == XKB_COMPOSE_FEED_ACCEPTED) {
      switch (xkb_compose_state_get_status(compose_)) {
        case XKB_COMPOSE_COMPOSING:
          composing = true;
          break;
        case XKB_COMPOSE_COMPOSED: {
          char buffer[64] = {};
          int n = xkb_compose_state_get_utf8(compose_, buffer, sizeof buffer);
          if (n > 0) utf8.assign(buffer, static_cast<std::size_t>(std::min<int>(n, sizeof buffer - 1)));
          xkb_compose_state_reset(compose_);
          composing = true;  // the composed text replaces the key's own
          break;
        }
        case XKB_COMPOSE_CANCELLED:
          xkb_compose_state_reset(compose_);
          composing = true;
          break;
        default:
          break;
      }
    }
    if (!composing) {
      char buffer[64] = {};
      int n = xkb_state_key_get_utf8(key_state_, key, buffer, sizeof buffer);
      if (n > 0) utf8.assign(buffer, static_cast<std::size_t>(std::min<int>(n, sizeof buffer - 1)));
    }
    // Text of control keys comes from the window system's own translation (Enter, Tab...).
    if (!utf8.empty() && static_cast<unsigned char>(utf8[0]) >= 0x20 && utf8[0] != 0x7F) {
      std::lock_guard lk(text_mtx_);
      std::uint32_t seq = next_key_text_++;
      key_texts_[seq % key_texts_.size()] = {seq, tess::utf8_to_utf16(utf8)};
      extra = key_text_tag | static_cast<LPARAM>(seq);
    } else if (composing) {
      // A dead key: no text of its own.
      std::lock_guard lk(text_mtx_);
      std::uint32_t seq = next_key_text_++;
      key_texts_[seq % key_texts_.size()] = {seq, std::u16string()};
      extra = key_text_tag | static_cast<LPARAM>(seq);
    }
  }
  // AltGr is Ctrl and right Alt together, so its characters are not menu keys.
  const bool alt_gr = xkb_state_key_get_one_sym(key_state_, key) == XKB_KEY_ISO_Level3_Shift;
  if (alt_gr && down) tess::headless::key_down(VK_LCONTROL);
  if (down) {
    tess::headless::key_down(vk, extra);
  } else {
    tess::headless::key_up(vk);
  }
  if (alt_gr && !down) tess::headless::key_up(VK_LCONTROL);
}

void backend::on_button(xcb_button_press_event_t* ev, bool down) {
  const POINT pt{ev->root_x, ev->root_y};
  using tess::headless::button;
  switch (ev->detail) {
    case 1:
      return down ? tess::headless::mouse_down(button::left, pt) : tess::headless::mouse_up(button::left, pt);
    case 2:
      return down ? tess::headless::mouse_down(button::middle, pt)
                  : tess::headless::mouse_up(button::middle, pt);
    case 3:
      return down ? tess::headless::mouse_down(button::right, pt)
                  : tess::headless::mouse_up(button::right, pt);
    case 4:
    case 5:
      if (down) tess::headless::wheel(ev->detail == 4 ? WHEEL_DELTA : -WHEEL_DELTA, pt);
      return;
    case 6:
    case 7:
      if (down)
        tess::winsys::detail::inject_mouse(tess::winsys::detail::mouse_event::hwheel, pt,
                                           ev->detail == 7 ? WHEEL_DELTA : -WHEEL_DELTA, 0);
      return;
    default:
      return;
  }
}

void backend::on_configure(xcb_configure_notify_event_t* ev) {
  HWND hwnd = nullptr;
  RECT now{};
  POINT origin{};
  {
    std::lock_guard lk(mtx_);
    auto* w = by_id(ev->window);
    if (w == nullptr) return;
    POINT at{ev->x, ev->y};
    if (w->reparented && !(ev->response_type & 0x80)) {
      // Relative to the window manager's frame: ask where that is.
      auto* r = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w->id, screen_->root, 0, 0),
                                                nullptr);
      if (r == nullptr) return;
      at = POINT{r->dst_x, r->dst_y};
      std::free(r);
    }
    now = RECT{at.x, at.y, at.x + ev->width, at.y + ev->height};
    if (same_rect(now, w->shown)) return;
    w->shown = now;
    resize_shadow(*w, ev->width, ev->height);
    hwnd = w->hwnd;
    origin = w->origin;
  }
  // Moved or sized by the window manager or the user: the window follows.
  call_later([hwnd, now, origin] {
    if (!IsWindow(hwnd) || IsIconic(hwnd)) return;
    RECT window{}, client{};
    GetWindowRect(hwnd, &window);
    GetClientRect(hwnd, &client);
    const bool client_only = origin.x != 0 || origin.y != 0;
    LONG frame_x = client_only ? (window.right - window.left) - client.right : 0;
    LONG frame_y = client_only ? (window.bottom - window.top) - client.bottom : 0;
    SetWindowPos(hwnd, nullptr, now.left - origin.x, now.top - origin.y, (now.right - now.left) + frame_x,
                 (now.bottom - now.top) + frame_y, SWP_NOZORDER | SWP_NOACTIVATE);
  });
}

void backend::on_focus(bool in, xcb_window_t window, std::uint8_t mode, std::uint8_t detail,
                       std::uint32_t sequence) {
  if (mode == XCB_NOTIFY_MODE_GRAB || mode == XCB_NOTIFY_MODE_UNGRAB || detail == XCB_NOTIFY_DETAIL_POINTER)
    return;
  if (in) {
    HWND hwnd = nullptr;
    {
      std::lock_guard lk(mtx_);
      if (auto* w = by_id(window)) hwnd = w->hwnd;
    }
    if (hwnd == nullptr) return;
    // Focus that the server moved before our last activation reached it is stale: following it
    // would undo that activation. The check runs on the window's thread, in order with the
    // activations made there.
    call_later([this, hwnd, sequence] {
      if (!IsWindow(hwnd) || GetForegroundWindow() == hwnd) return;
      tess::winsys::detail::run_on_window_thread(hwnd, [this, hwnd, sequence] {
        {
          std::lock_guard lk(mtx_);
          if (static_cast<std::int32_t>(sequence - activation_sequence_) < 0) return LRESULT{0};
        }
        if (GetForegroundWindow() != hwnd) SetForegroundWindow(hwnd);
        return LRESULT{0};
      });
    });
    return;
  }
  if (detail == XCB_NOTIFY_DETAIL_INFERIOR) return;
  call_later([this] {
    // Focus that moved to another program deactivates ours.
    auto* r = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
    if (r == nullptr) return;
    xcb_window_t focus = r->focus;
    std::free(r);
    {
      std::lock_guard lk(mtx_);
      if (by_id(focus) != nullptr) return;
    }
    HWND active = GetForegroundWindow();
    if (active == nullptr) return;
    tess::winsys::detail::run_on_window_thread(active, [] {
      SetActiveWindow(nullptr);
      EnumThreadWindows(GetCurrentThreadId(), &tell_deactivated, 0);
      return LRESULT{0};
    });
    // Keys held while the focus left (Alt of a window switch) are released in another
    // program: they are up for us too.
    for (int vk : {VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL, VK_LMENU, VK_RMENU, VK_LWIN, VK_RWIN})
      if (GetAsyncKeyState(vk) & 0x8000) tess::headless::key_up(vk);
  });
}

void backend::on_property(xcb_property_notify_event_t* ev) {
  if (ev->window == selection_window_) return on_selection_event(reinterpret_cast<xcb_generic_event_t*>(ev));
  if (transfers_.count({ev->window, ev->atom}) != 0) {
    if (ev->state == XCB_PROPERTY_DELETE) continue_transfer(ev->window, ev->atom);
    return;
  }
  if (ev->window == screen_->root || ev->window == settings_owner_) {
    if (ev->atom == atoms_[a_net_workarea] || ev->atom == XCB_ATOM_RESOURCE_MANAGER ||
        ev->atom == atoms_[a_xsettings_settings] || ev->atom == atoms_[a_net_current_desktop])
      call_later([this] { refresh_desktop(); });
    return;
  }
  if (ev->atom == atoms_[a_net_frame_extents]) {
    HWND hwnd = nullptr;
    {
      std::lock_guard lk(mtx_);
      auto* w = by_id(ev->window);
      if (w == nullptr || !w->shows_client) return;
      hwnd = w->hwnd;
    }
    auto* r = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, ev->window, atoms_[a_net_frame_extents], XCB_ATOM_CARDINAL, 0, 4),
        nullptr);
    if (r == nullptr) return;
    if (xcb_get_property_value_length(r) == 16) {
      // left, right, top, bottom; the window's rectangle includes the frame.
      const auto* e = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
      RECT insets{static_cast<LONG>(std::min<std::uint32_t>(e[0], 4096)),
                  static_cast<LONG>(std::min<std::uint32_t>(e[2], 4096)),
                  static_cast<LONG>(std::min<std::uint32_t>(e[1], 4096)),
                  static_cast<LONG>(std::min<std::uint32_t>(e[3], 4096))};
      call_later([hwnd, insets] {
        if (IsWindow(hwnd)) tess::winsys::set_display_frame(hwnd, insets);
      });
    }
    std::free(r);
    return;
  }
  if (ev->atom != atoms_[a_net_wm_state]) return;
  HWND hwnd = nullptr;
  xcb_window_t id = ev->window;
  {
    std::lock_guard lk(mtx_);
    auto* w = by_id(id);
    if (w == nullptr || w->override_redirect) return;
    hwnd = w->hwnd;
  }
  auto* r = xcb_get_property_reply(
      c_, xcb_get_property(c_, 0, id, atoms_[a_net_wm_state], XCB_ATOM_ATOM, 0, 32), nullptr);
  if (r == nullptr) return;
  const auto* states = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
  int count = xcb_get_property_value_length(r) / 4;
  bool hidden = false, max_v = false, max_h = false;
  for (int i = 0; i < count; ++i) {
    hidden |= states[i] == atoms_[a_state_hidden];
    max_v |= states[i] == atoms_[a_state_max_vert];
    max_h |= states[i] == atoms_[a_state_max_horz];
  }
  std::free(r);
  {
    std::lock_guard lk(mtx_);
    auto* w = by_id(id);
    if (w == nullptr) return;
    w->iconic = hidden;
    w->maximized = max_v && max_h;
  }
  // Minimised, maximised or restored by the window manager: the window follows.
  call_later([hwnd, hidden, maximized = max_v && max_h] {
    if (!IsWindow(hwnd) || !IsWindowVisible(hwnd)) return;
    if (hidden && !IsIconic(hwnd)) {
      ShowWindow(hwnd, SW_SHOWMINNOACTIVE);
    } else if (!hidden && maximized && !IsZoomed(hwnd)) {
      ShowWindow(hwnd, SW_SHOWMAXIMIZED);
    } else if (!hidden && !maximized && (IsIconic(hwnd) || IsZoomed(hwnd))) {
      ShowWindow(hwnd, SW_RESTORE);
    }
  });
}

void backend::on_xkb(xcb_generic_event_t* ev) {
  switch (ev->pad0) {  // the XKB event kind
    case XCB_XKB_NEW_KEYBOARD_NOTIFY: {
      auto* e = reinterpret_cast<xcb_xkb_new_keyboard_notify_event_t*>(ev);
      if (e->deviceID == keyboard_device_ && (e->changed & XCB_XKB_NKN_DETAIL_KEYCODES)) keymap_from_server();
      return;
    }
    case XCB_XKB_MAP_NOTIFY:
      keymap_from_server();
      return;
    case XCB_XKB_STATE_NOTIFY: {
      auto* e = reinterpret_cast<xcb_xkb_state_notify_event_t*>(ev);
      if (e->deviceID != keyboard_device_) return;
      xkb_state_update_mask(key_state_, e->baseMods, e->latchedMods, e->lockedMods,
                            static_cast<xkb_layout_index_t>(e->baseGroup),
                            static_cast<xkb_layout_index_t>(e->latchedGroup),
                            static_cast<xkb_layout_index_t>(e->lockedGroup));
      return;
    }
    default:
      return;
  }
}

}  // namespace tess::x11::detail

namespace tess::x11 {

namespace {

std::mutex instance_mtx;
detail::backend* instance = nullptr;

}  // namespace

bool start() noexcept {
  std::lock_guard lk(instance_mtx);
  if (instance != nullptr) return true;
  auto* b = detail::backend::connect();
  if (b == nullptr) return false;
  instance = b;
  tess::winsys::set_display_backend(b);
  tess::winsys::detail::set_shared_clipboard(b);
  b->refresh_desktop();
  return true;
}

bool running() noexcept {
  std::lock_guard lk(instance_mtx);
  return instance != nullptr;
}

bool compositing() noexcept {
  std::lock_guard lk(instance_mtx);
  return instance != nullptr && instance->compositing();
}

std::uint32_t x_window_of(HWND hwnd) noexcept {
  std::lock_guard lk(instance_mtx);
  return instance != nullptr ? instance->x_window_of(hwnd) : 0;
}

cairo_surface_t* screenshot(HWND hwnd) noexcept {
  std::lock_guard lk(instance_mtx);
  return instance != nullptr ? instance->screenshot(hwnd) : nullptr;
}

bool save_screenshot(HWND hwnd, const std::string& path) noexcept {
  auto* surface = screenshot(hwnd);
  if (surface == nullptr) return false;
  bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

}  // namespace tess::x11
