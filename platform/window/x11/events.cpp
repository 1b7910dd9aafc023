// The X11 backend's event translation: keys (XKB, compose sequences), buttons, pointer
// crossings, focus, exposure, configuration by the window manager, properties (frame extents,
// window states, desktop settings) and client messages, fed to the window system.
#include <xcb/randr.h>
#include <xcb/xfixes.h>
// The XKB protocol header names a member "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <algorithm>
#include <cstdlib>

#include "platform/base/thread.hpp"
#include "platform/base/utf.hpp"
#include "platform/window/backend.hpp"
#include "platform/window/detail/state.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"
#include "platform/window/x11/detail/backend.hpp"
#include "platform/window/x11/detail/keymap.hpp"
#include "platform/window/x11/detail/window_facts.hpp"

namespace tess::x11::detail {

namespace {

// Extra information of key input that carries a text, and the sequence number in its low bits.
constexpr LPARAM key_text_tag = static_cast<LPARAM>(0x7E57ull << 48);
constexpr LPARAM key_text_mask = static_cast<LPARAM>(0xFFFFull << 48);

BOOL tell_deactivated(HWND hwnd, LPARAM) {
  SendMessageW(hwnd, WM_ACTIVATEAPP, FALSE, 0);
  return TRUE;
}

// A button or wheel of the pointer, given to the window system.
void press_button(std::uint8_t detail, bool down, POINT pt) {
  using tess::headless::button;
  switch (detail) {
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
      if (down) tess::headless::wheel(detail == 4 ? WHEEL_DELTA : -WHEEL_DELTA, pt);
      return;
    case 6:
    case 7:
      if (down)
        tess::winsys::detail::inject_mouse(tess::winsys::detail::mouse_event::hwheel, pt,
                                           detail == 7 ? WHEEL_DELTA : -WHEEL_DELTA, 0);
      return;
    default:
      return;
  }
}

}  // namespace

bool backend::key_text(LPARAM extra, std::u16string& text) {
  if ((extra & key_text_mask) != key_text_tag) return false;
  auto seq = static_cast<std::uint32_t>(extra & 0xFFFFFFFF);
  std::lock_guard lk(text_mtx_);
  auto& slot = key_texts_[seq % key_texts_.size()];
  if (slot.first != seq) return false;
  text = slot.second;
  return true;
}

void backend::handle(xcb_generic_event_t* ev) {
  const std::uint8_t type = ev->response_type & 0x7F;
  if (type == 0) return;  // errors of requests nobody waits for
  if (handle_extension(type, ev)) return;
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
      const POINT pt =
          pointer_point(e->event, e->root_x, e->root_y, e->event_x, e->event_y, ev->full_sequence);
      deliver_input([pt] { tess::headless::mouse_move(pt); });
      return;
    }
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY:
      return on_crossing(type, reinterpret_cast<xcb_enter_notify_event_t*>(ev));
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
      auto* e = reinterpret_cast<xcb_focus_in_event_t*>(ev);
      return on_focus(type == XCB_FOCUS_IN, e->event, e->mode, e->detail, ev->full_sequence);
    }
    case XCB_EXPOSE:
      return on_expose(reinterpret_cast<xcb_expose_event_t*>(ev));
    case XCB_CONFIGURE_NOTIFY:
      return on_configure(reinterpret_cast<xcb_configure_notify_event_t*>(ev));
    case XCB_REPARENT_NOTIFY:
      return on_reparent(reinterpret_cast<xcb_reparent_notify_event_t*>(ev));
    case XCB_MAP_NOTIFY:
      return on_map(reinterpret_cast<xcb_map_notify_event_t*>(ev)->window, true);
    case XCB_UNMAP_NOTIFY:
      return on_map(reinterpret_cast<xcb_unmap_notify_event_t*>(ev)->window, false);
    case XCB_PROPERTY_NOTIFY:
      return on_property(reinterpret_cast<xcb_property_notify_event_t*>(ev));
    case XCB_CLIENT_MESSAGE:
      return on_client_message(reinterpret_cast<xcb_client_message_event_t*>(ev));
    case XCB_SELECTION_REQUEST:
      return on_selection_request(reinterpret_cast<xcb_selection_request_event_t*>(ev));
    case XCB_SELECTION_NOTIFY:
      return on_selection_event(ev);
    case XCB_DESTROY_NOTIFY: {
      auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(ev);
      if (e->window == settings_owner_) call_later([this] { watch_settings_owner(); });
      // A window of ours that another client destroyed (ours are forgotten before they go): its
      // program is told as when the window manager closes it.
      HWND gone = nullptr;
      {
        std::lock_guard lk(mtx_);
        if (auto* w = by_id(e->window)) gone = w->hwnd;
      }
      if (gone != nullptr) PostMessageW(gone, WM_SYSCOMMAND, SC_CLOSE, 0);
      return;
    }
    default:
      return;
  }
}

bool backend::handle_extension(std::uint8_t type, xcb_generic_event_t* ev) {
  if (xkb_event_ != 0 && type == xkb_event_) {
    on_xkb(ev);
    return true;
  }
  if (xfixes_event_ != 0 && type == xfixes_event_ + XCB_XFIXES_SELECTION_NOTIFY) {
    auto* e = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(ev);
    if (e->selection == atoms_[a_net_wm_cm_s0]) {
      follow_compositor(e->owner != XCB_NONE);
    } else {
      on_selection_event(ev);
    }
    return true;
  }
  if (randr_event_ != 0 &&
      (type == randr_event_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == randr_event_ + XCB_RANDR_NOTIFY)) {
    call_later([this] { refresh_desktop(); });
    return true;
  }
  return false;
}

void backend::on_crossing(std::uint8_t type, xcb_enter_notify_event_t* ev) {
  {
    std::lock_guard lk(mtx_);
    if (type == XCB_ENTER_NOTIFY) {
      pointer_window_ = ev->event;
      xcb_change_window_attributes(c_, ev->event, XCB_CW_CURSOR, &current_cursor_);
    } else if (pointer_window_ == ev->event) {
      pointer_window_ = 0;
    }
  }
  if (ev->mode != XCB_NOTIFY_MODE_NORMAL) return;
  // Leaving for another program's window: none of ours is under the pointer (an enter into
  // another of ours follows if it is).
  const POINT pt{ev->root_x, ev->root_y};
  if (type == XCB_LEAVE_NOTIFY && ev->detail != XCB_NOTIFY_DETAIL_INFERIOR) {
    deliver_input([pt] { tess::headless::mouse_leave(pt); });
  } else {
    deliver_input([pt] { tess::headless::mouse_move(pt); });
  }
}

void backend::on_expose(xcb_expose_event_t* ev) {
  std::lock_guard lk(mtx_);
  if (auto* w = by_id(ev->window)) push(*w, RECT{ev->x, ev->y, ev->x + ev->width, ev->y + ev->height});
}

void backend::on_reparent(xcb_reparent_notify_event_t* ev) {
  std::lock_guard lk(mtx_);
  auto* w = by_id(ev->window);
  if (w == nullptr) return;
  w->reparented = ev->parent != screen_->root;
  // A window manager moves its frame, not the window: the frame's moves are followed too.
  w->manager_frame = w->reparented ? ev->parent : 0;
  if (!w->reparented) return;
  const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(c_, ev->parent, XCB_CW_EVENT_MASK, &mask);
  if (auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, ev->parent), nullptr)) {
    w->manager_frame_width = g->width;
    w->manager_frame_height = g->height;
    std::free(g);
  }
}

void backend::on_map(xcb_window_t window, bool mapped) {
  std::lock_guard lk(mtx_);
  auto* w = by_id(window);
  if (w == nullptr) return;
  w->on_screen = mapped;
  // Unmapped by the window manager while shown and not minimized: on another workspace.
  if (!w->override_redirect)
    call_on_window_thread(w->hwnd, [hwnd = w->hwnd, cloaked = !mapped && w->mapped && !w->iconic] {
      tess::winsys::set_display_cloaked(hwnd, cloaked);
    });
  if (!mapped) return;
  // In a manager's frame, which may have moved before its moves were heard (and a manager need
  // not tell the window): where the server has it now.
  if (w->reparented) take_place_from_server(*w);
  drop_first_frame(*w);
  if (w->want_focus) set_focus_to(*w);
  xcb_flush(c_);
}

void backend::on_client_message(xcb_client_message_event_t* ev) {
  if (ev->type == atoms_[a_wm_protocols] && ev->data.data32[0] == atoms_[a_wm_delete_window]) {
    HWND hwnd = nullptr;
    {
      std::lock_guard lk(mtx_);
      if (auto* w = by_id(ev->window)) hwnd = w->hwnd;
    }
    if (hwnd != nullptr) PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  } else if (ev->type == atoms_[a_wm_protocols] && ev->data.data32[0] == atoms_[a_net_wm_ping]) {
    xcb_client_message_event_t reply = *ev;
    reply.window = screen_->root;
    xcb_send_event(c_, 0, screen_->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&reply));
  } else if (ev->window == screen_->root) {
    // A settings manager appeared (MANAGER announcement).
    call_later([this] {
      watch_settings_owner();
      refresh_desktop();
    });
  }
}

void backend::on_key(xcb_key_press_event_t* ev, bool down) {
  const xkb_keycode_t key = ev->detail;
  // The key is read under the modifiers and layout it was pressed under, as its event tells (the
  // real modifiers come first in the keymap's order): the keyboard's state may have moved on by
  // the time the event is read, and a keymap read anew starts from the server's state of then.
  xkb_state_update_mask(key_state_, ev->state & 0xFF, 0, 0, 0, 0,
                        static_cast<xkb_layout_index_t>((ev->state >> 13) & 3));
  if (down)
    if (const auto bound = bindings_.bound_at(*ev)) rebound_keys_[key] = {bound->plain, bound->shifted};
  const auto rebound = rebound_keys_.find(key);
  xkb_keysym_t sym = xkb_state_key_get_one_sym(key_state_, key);
  if (rebound != rebound_keys_.end()) {
    // The core protocol's levels: Shift takes the shifted symbol, else the capital; Caps Lock the
    // capital.
    const auto [plain, shifted] = rebound->second;
    const bool shift =
        xkb_state_mod_name_is_active(key_state_, XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE) > 0;
    const bool caps =
        xkb_state_mod_name_is_active(key_state_, XKB_MOD_NAME_CAPS, XKB_STATE_MODS_EFFECTIVE) > 0;
    sym = shift && shifted != XKB_KEY_NoSymbol ? shifted : shift || caps ? xkb_keysym_to_upper(plain) : plain;
  }
  int vk = !down && pressed_keys_[key] != 0 ? pressed_keys_[key]
           : rebound != rebound_keys_.end() ? virtual_key_showing(rebound->second.first, key)
                                            : virtual_key(key_state_, key);
  LPARAM extra = 0;
  if (down) {
    // The text comes from the layout and the compose sequences (dead keys).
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
    // Ctrl with a letter key makes its control character, whatever letter the layout shows there
    // (under ru Ctrl on the V key pastes into a field): the window system's translation gives it.
    const xkb_mod_index_t ctrl = xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_CTRL);
    const bool control_letter =
        vk >= 'A' && vk <= 'Z' &&
        xkb_state_mod_index_is_active(key_state_, ctrl, XKB_STATE_MODS_EFFECTIVE) > 0 &&
        xkb_state_mod_index_is_consumed(key_state_, key, ctrl) == 0;
    if (!composing && !control_letter) {
      char buffer[64] = {};
      int n = rebound != rebound_keys_.end() ? xkb_keysym_to_utf8(sym, buffer, sizeof buffer) - 1
                                             : xkb_state_key_get_utf8(key_state_, key, buffer, sizeof buffer);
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
  // A key without a virtual key of its own still gives its text.
  if (vk == 0 && extra != 0) vk = vk_packet;
  pressed_keys_[key] = down ? static_cast<std::uint8_t>(vk) : 0;
  if (vk == 0) return;
  deliver_input([vk, extra, down] {
    if (down) {
      tess::headless::key_down(vk, extra);
    } else {
      tess::headless::key_up(vk);
    }
  });
}

void backend::on_button(xcb_button_press_event_t* ev, bool down) {
  if (ev->detail == XCB_BUTTON_INDEX_1) {
    std::lock_guard lk(mtx_);
    if (down) {
      manager_move_release_told_ = false;
    } else if (manager_move_capture_ != nullptr) {
      // A manager that did not take the move left the pointer to the program: its release ends it.
      manager_move_capture_ = nullptr;
    } else if (manager_move_release_told_) {
      // The release that ended a manager's move was read from the pointer and told already.
      manager_move_release_told_ = false;
      return;
    }
  }
  const POINT pt = pointer_point(ev->event, ev->root_x, ev->root_y, ev->event_x, ev->event_y,
                                 reinterpret_cast<xcb_generic_event_t*>(ev)->full_sequence);
  deliver_input([pt, detail = ev->detail, down] { press_button(detail, down, pt); });
}

void backend::on_configure(xcb_configure_notify_event_t* ev) {
  HWND hwnd = nullptr;
  RECT now{};
  POINT origin{};
  xcb_window_t id = 0;
  {
    std::lock_guard lk(mtx_);
    auto* w = by_id(ev->window);
    const bool frame_moved = w == nullptr && (w = by_manager_frame(ev->window)) != nullptr;
    // Until it is on the screen the window is where the program put it: a window manager's
    // notice about a window it does not manage yet describes no move. A window mapped maximised
    // is sized by the manager that frames it before it shows.
    if (w == nullptr || (!w->on_screen && !(w->reparented && w->mapped && w->maximized))) return;
    // A notice the server sent before it had the place and size asked last is stale: the window
    // would go back to an older one for a moment. The notice of the newer follows.
    const std::uint32_t sequence = reinterpret_cast<xcb_generic_event_t*>(ev)->full_sequence;
    if (w->placed_sequence != 0 && static_cast<std::int32_t>(sequence - w->placed_sequence) < 0) return;
    if (frame_moved && (ev->width != w->manager_frame_width || ev->height != w->manager_frame_height)) {
      // A resize: the window's own notice tells its new place and size.
      w->manager_frame_width = ev->width;
      w->manager_frame_height = ev->height;
      return;
    }
    POINT at{ev->x, ev->y};
    if (frame_moved || (w->reparented && !(ev->response_type & 0x80))) {
      // Relative to the window manager's frame: ask where that is.
      auto* r = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w->id, screen_->root, 0, 0),
                                                nullptr);
      if (r == nullptr) return;
      at = POINT{r->dst_x, r->dst_y};
      std::free(r);
    }
    const int width = frame_moved ? w->shown.right - w->shown.left : ev->width;
    const int height = frame_moved ? w->shown.bottom - w->shown.top : ev->height;
    now = RECT{at.x, at.y, at.x + width, at.y + height};
    if (same_rect(now, w->shown)) return;
    w->shown = now;
    resize_shadow(*w, width, height);
    hwnd = w->hwnd;
    origin = w->origin;
    id = w->id;
  }
  // Moved or sized by the window manager or the user: the window follows.
  call_on_window_thread(hwnd, [this, hwnd, id, now, origin] { follow_configuration(hwnd, id, now, origin); });
}

void backend::follow_configuration(HWND hwnd, xcb_window_t id, RECT now, POINT origin) {
  if (!IsWindow(hwnd) || IsIconic(hwnd)) return;
  RECT window{}, client{};
  GetWindowRect(hwnd, &window);
  GetClientRect(hwnd, &client);
  const bool client_only = origin.x != 0 || origin.y != 0;
  LONG frame_x = client_only ? (window.right - window.left) - client.right : 0;
  LONG frame_y = client_only ? (window.bottom - window.top) - client.bottom : 0;
  // A window manager's frame as it is now: a state it changed since the event may have changed it
  // (without a manager the frame is the window's own, as it was when the X window was placed).
  POINT offset = origin;
  if (client_only && window_manager_) {
    POINT corner{0, 0};
    ClientToScreen(hwnd, &corner);
    offset = POINT{corner.x - window.left, corner.y - window.top};
  }
  // Without asking the manager for a place and size of its own.
  follow_manager(id, true, true);
  SetWindowPos(hwnd, nullptr, now.left - offset.x, now.top - offset.y, (now.right - now.left) + frame_x,
               (now.bottom - now.top) + frame_y, SWP_NOZORDER | SWP_NOACTIVATE);
  follow_manager(id, false);
  remember_sized(hwnd, id, window, false);
}

void backend::adopt_configuration(HWND hwnd, xcb_window_t id) {
  RECT shown{};
  POINT origin{};
  {
    std::lock_guard lk(mtx_);
    auto* w = by_id(id);
    if (w == nullptr) return;
    shown = w->shown;
    origin = w->origin;
  }
  follow_configuration(hwnd, id, shown, origin);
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
      if (!IsWindow(hwnd)) return;
      // A disabled window (the owner of a modal box) passes the activation to its enabled popup.
      HWND target = hwnd;
      if (!IsWindowEnabled(hwnd))
        if (HWND popup = GetWindow(hwnd, GW_ENABLEDPOPUP)) target = popup;
      // Judged on the window's thread, after the calls handed to it before: a deactivation for
      // the focus that left a moment ago may be among them.
      tess::winsys::detail::hand_to_window_thread(target, [this, hwnd, target, sequence] {
        {
          std::lock_guard lk(mtx_);
          if (static_cast<std::int32_t>(sequence - activation_sequence_) < 0) return;
        }
        if (GetForegroundWindow() != target) {
          SetForegroundWindow(target);
        } else if (target != hwnd) {
          window_activated(target);  // the popup is active already: the X focus goes back to it
        }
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
    tess::winsys::detail::hand_to_window_thread(active, [] {
      SetActiveWindow(nullptr);
      EnumThreadWindows(GetCurrentThreadId(), &tell_deactivated, 0);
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
      bool reframed = false;  // a frame that replaces another keeps the client area where it is
      {
        std::lock_guard lk(mtx_);
        if (auto* w = by_id(ev->window)) {
          reframed = w->frame.has_value();
          w->frame = insets;
        }
      }
      frames_cv_.notify_all();
      call_on_window_thread(hwnd, [this, hwnd, id = ev->window, insets, reframed] {
        if (!IsWindow(hwnd)) return;
        // The X window is that client area: it stays as the window manager has it.
        RECT before{};
        GetWindowRect(hwnd, &before);
        if (reframed) follow_manager(id, true);
        tess::winsys::set_display_frame(hwnd, insets);
        if (reframed) follow_manager(id, false);
        if (reframed) remember_sized(hwnd, id, before, true);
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
  // Minimised, maximised or restored by the window manager: the window follows, and takes its
  // place and size from the manager's configuration that comes with the change (its own idea of
  // them, made with the frame of the old state, would outvote the manager's).
  call_on_window_thread(hwnd, [this, hwnd, id, hidden, maximized = max_v && max_h] {
    if (!IsWindow(hwnd) || !IsWindowVisible(hwnd)) return;
    int command = -1;
    if (hidden && !IsIconic(hwnd)) {
      command = SW_SHOWMINNOACTIVE;
    } else if (!hidden && maximized && !IsZoomed(hwnd)) {
      command = SW_SHOWMAXIMIZED;
    } else if (!hidden && !maximized && (IsIconic(hwnd) || IsZoomed(hwnd))) {
      command = SW_RESTORE;
    }
    if (command < 0) return;
    // A manager that sized the window before it said it maximised it: the normal place is the
    // one before that.
    const auto normal = command == SW_SHOWMAXIMIZED ? normal_place_before_maximized(hwnd, id) : std::nullopt;
    const bool restoring = command == SW_RESTORE && !IsIconic(hwnd);
    follow_manager(id, true);
    if (normal)
      SetWindowPos(hwnd, nullptr, normal->left, normal->top, normal->right - normal->left,
                   normal->bottom - normal->top, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(hwnd, command);
    follow_manager(id, false);
    if (restoring) ask_for_mapped_normal_size(id);
  });
}

void backend::ask_for_mapped_normal_size(xcb_window_t id) {
  std::lock_guard lk(mtx_);
  auto* w = by_id(id);
  if (w == nullptr || !w->mapped_normal_size || dead_) return;
  // Weston's window manager restores such a window to no size at all (it stays maximised in size).
  const std::uint32_t values[] = {static_cast<std::uint32_t>(w->mapped_normal_size->cx),
                                  static_cast<std::uint32_t>(w->mapped_normal_size->cy)};
  w->mapped_normal_size.reset();
  xcb_configure_window(c_, w->id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
  xcb_flush(c_);
}

void backend::follow_manager(xcb_window_t id, bool on, bool configuration) {
  std::lock_guard lk(mtx_);
  auto* w = by_id(id);
  if (w == nullptr) return;
  // Without a window manager nobody else configures the window: it goes on placing itself.
  w->following_manager = on && window_manager_;
  w->adopting = on && configuration && window_manager_;
}

void backend::read_rebound_keys(xkb_keycode_t first, unsigned count) {
  auto* r = xcb_get_keyboard_mapping_reply(
      c_, xcb_get_keyboard_mapping(c_, static_cast<xcb_keycode_t>(first), static_cast<std::uint8_t>(count)),
      nullptr);
  if (r == nullptr) return;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
  const unsigned per_key = r->keysyms_per_keycode;
  for (unsigned k = 0; k < count && per_key > 0 && (k + 1) * per_key <= static_cast<unsigned>(r->length); ++k)
    rebound_keys_[first + k] = {syms[k * per_key], per_key > 1 ? syms[k * per_key + 1] : XKB_KEY_NoSymbol};
  std::free(r);
}

void backend::on_xkb(xcb_generic_event_t* ev) {
  switch (ev->pad0) {  // the XKB event kind
    case XCB_XKB_NEW_KEYBOARD_NOTIFY: {
      auto* e = reinterpret_cast<xcb_xkb_new_keyboard_notify_event_t*>(ev);
      if (e->deviceID != keyboard_device_ || !(e->changed & XCB_XKB_NKN_DETAIL_KEYCODES)) return;
      rebound_keys_.clear();
      keymap_from_server();
      return;
    }
    case XCB_XKB_MAP_NOTIFY: {
      auto* e = reinterpret_cast<xcb_xkb_map_notify_event_t*>(ev);
      // Every keyboard device tells of the same change.
      if (e->deviceID != keyboard_device_) return;
      // The symbols of a few keys alone (a tool binding a key for a character) are read at once,
      // before the tool binds the key anew; any other change reads the whole keymap.
      constexpr unsigned few_keys = 4;
      if ((e->changed & ~(XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_KEY_ACTIONS)) == 0 &&
          e->nKeySyms > 0 && e->nKeySyms <= few_keys) {
        read_rebound_keys(e->firstKeySym, e->nKeySyms);
      } else {
        rebound_keys_.clear();
        keymap_from_server();
      }
      return;
    }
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
