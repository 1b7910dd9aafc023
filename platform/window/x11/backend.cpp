// The X11 backend's connection and threads: connecting and reading the server's set-up, the
// event reader, the thread that makes the window-system calls events lead to, and the
// process's one backend behind display.hpp.
#include "platform/window/x11/detail/backend.hpp"

#include <sys/socket.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>
// The XKB protocol header names a member "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/base/child_signals.hpp"
#include "platform/base/environment.hpp"
#include "platform/base/thread_start.hpp"
#include "platform/window/detail/state.hpp"
#include "platform/window/session.hpp"
#include "platform/window/x11/display.hpp"

namespace tess::x11::detail {

namespace {

// The order must match the atom indices, since setup() stores the reply for entry i in atoms_[i].
// The two null entries have names that end in the screen number, so setup() builds them itself: on
// screen 0 the first is _NET_WM_CM_S0. A null anywhere else would reach strlen.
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
                                            "text/plain;charset=utf-8",
                                            "text/plain",
                                            "COMPOUND_TEXT",
                                            "INCR",
                                            "_TESS_SELECTION",
                                            "CLIPBOARD_MANAGER",
                                            "SAVE_TARGETS",
                                            "_GTK_THEME_VARIANT",
                                            "_NET_WM_ICON",
                                            "_MOTIF_WM_HINTS",
                                            "_NET_SUPPORTED",
                                            "_NET_WM_MOVERESIZE"};

}  // namespace

// The set-up runs on the caller's thread and must succeed before a thread starts, so the threads
// find the atoms, the keymap and the windows they use in place. A failure gives null, and the
// unique_ptr clears away whatever part was made. On success the caller gets the ownership.
backend* backend::connect() {
  std::unique_ptr<backend> b(new backend);
  if (!b->setup()) return nullptr;
  // The windows' threads wait on these threads (for input, for their calls to be made): these
  // never wait on a window's thread.
  b->reader_ = tess::start_thread([p = b.get()] {
    tess::winsys::detail::never_wait_on_window_threads();
    p->read_events();
  });
  b->dispatcher_ = tess::start_thread([p = b.get()] {
    tess::winsys::detail::never_wait_on_window_threads();
    p->run_calls();
  });
  b->timer_ = tess::start_thread([p = b.get()] {
    tess::winsys::detail::never_wait_on_window_threads();
    p->run_timed_calls();
  });
  return b.release();
}

// The pointers are tested because setup() can fail at nearly any step and leave the rest null. The
// two connections go last, after what was made on them. The threads are not ended here: stop()
// joins them.
backend::~backend() {
  for (auto& [hwnd, w] : windows_) free_shadow(w);
  if (compose_ != nullptr) xkb_compose_state_unref(compose_);
  if (compose_table_ != nullptr) xkb_compose_table_unref(compose_table_);
  // A table that was read but not yet taken over by the event reader still belongs to this slot.
  if (auto* loaded = compose_loaded_.exchange(nullptr)) xkb_compose_table_unref(loaded);
  if (key_state_ != nullptr) xkb_state_unref(key_state_);
  if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
  if (xkb_ != nullptr) xkb_context_unref(xkb_);
  if (cursor_context_ != nullptr) xcb_cursor_context_free(cursor_context_);
  if (mover_ != nullptr) xcb_disconnect(mover_);
  // A connection that failed is still an object that has to be released, so this also runs when
  // setup() gave up at its first check.
  if (c_ != nullptr) xcb_disconnect(c_);
}

// Requests are sent in groups and their replies read afterwards, so that a slow connection costs
// few round trips. Without a server, a screen, the atoms or a keymap it fails; shared memory,
// RandR, XFixes, a 32-bit visual and the cursor context may be missing, and their fields then keep
// the values that say so.
bool backend::setup() {
  display_name_ = get_environment_variable("DISPLAY").value_or("");
  c_ = xcb_connect(nullptr, &screen_number_);
  if (c_ == nullptr || xcb_connection_has_error(c_)) return false;
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c_));
  // The server lists its screens in order and the number comes from the display name: for ":0.1"
  // it is 1, so the loop takes one step. A number past the end leaves rem at 0, which the next
  // line refuses.
  for (int i = 0; i < screen_number_ && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem == 0) return false;
  screen_ = it.data;
  xcb_window_t root = screen_->root;

  // The extensions are looked up together with the atoms: one round trip for all.
  for (xcb_extension_t* extension : {&xcb_shm_id, &xcb_randr_id, &xcb_xfixes_id, &xcb_xkb_id})
    xcb_prefetch_extension_data(c_, extension);
  std::array<xcb_intern_atom_cookie_t, atom_count> cookies{};
  std::string cm = "_NET_WM_CM_S" + std::to_string(screen_number_);
  std::string xs = "_XSETTINGS_S" + std::to_string(screen_number_);
  // All names are sent before the second loop waits for the first reply, so the whole table costs
  // about one round trip instead of one for each atom. The 0 asks the server to create names it
  // does not know yet.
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

  // Looks for a 32-bit TrueColor visual, the kind that leaves room for an alpha channel. The break
  // leaves just the inner loop; the argb_visual_ == 0 test then ends the outer one, so the first
  // match is kept. With no match it stays 0 and no colormap is made.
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
    // A window whose visual differs from its parent's needs a colormap of that same visual, or the
    // server refuses to create it.
    argb_colormap_ = xcb_generate_id(c_);
    xcb_create_colormap(c_, XCB_COLORMAP_ALLOC_NONE, argb_colormap_, root, argb_visual_);
  }

  // An input-only window that is not mapped here. It serves as the address for selection notices
  // and property changes, and wake_reader() sends its message to it.
  selection_window_ = xcb_generate_id(c_);
  std::uint32_t selection_events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, selection_window_, root, -10, -10, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &selection_events);

  // Every question is asked before the first answer is read.
  const auto* shm = xcb_get_extension_data(c_, &xcb_shm_id);
  // These records belong to XCB's own cache and must not be freed, unlike the replies further
  // down.
  const auto* randr = xcb_get_extension_data(c_, &xcb_randr_id);
  const auto* fixes = xcb_get_extension_data(c_, &xcb_xfixes_id);
  // A missing extension gets an empty cookie, which stands for no request. The reply may be read
  // only under the same present test, as is done below.
  const auto shm_version = shm->present ? xcb_shm_query_version(c_) : xcb_shm_query_version_cookie_t{};
  // XFixes expects its version to be settled before its other requests. The server handles
  // requests in order, so sending this ahead of the selection watch is enough; the reply can wait.
  const auto fixes_version =
      fixes->present ? xcb_xfixes_query_version(c_, 5, 0) : xcb_xfixes_query_version_cookie_t{};
  // A compositing manager that starts or stops later is told by its selection's owner changes:
  // watched before the owner is read, so that no change falls between.
  constexpr std::uint32_t owner_changes = XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE;
  if (fixes->present)
    xcb_xfixes_select_selection_input(c_, selection_window_, atoms_[a_net_wm_cm_s0], owner_changes);
  const auto compositor = xcb_get_selection_owner(c_, atoms_[a_net_wm_cm_s0]);
  const auto wm_check =
      xcb_get_property(c_, 0, root, atoms_[a_net_supporting_wm_check], XCB_ATOM_WINDOW, 0, 1);
  const auto randr_version =
      randr->present ? xcb_randr_query_version(c_, 1, 5) : xcb_randr_query_version_cookie_t{};
  if (shm->present) {
    if (auto* r = xcb_shm_query_version_reply(c_, shm_version, nullptr)) {
      // Set only once the server has answered, so an extension that is listed but gives an error
      // stays unused. Shared pixmaps need the Z format as well, since the other formats lay the
      // pixels out differently.
      shm_ = true;
      shm_pixmaps_ = r->shared_pixmaps && r->pixmap_format == XCB_IMAGE_FORMAT_Z_PIXMAP;
      std::free(r);
    }
  }
  if (auto* r = xcb_get_selection_owner_reply(c_, compositor, nullptr)) {
    compositing_ = r->owner != XCB_NONE;
    std::free(r);
  }
  // A window manager names a window of its own on the root, which names itself again; one that
  // has ended leaves the root's name behind, pointing at a window that is gone.
  if (auto* r = xcb_get_property_reply(c_, wm_check, nullptr)) {
    xcb_window_t check = XCB_NONE;
    if (xcb_get_property_value_length(r) == 4)
      check = *static_cast<const xcb_window_t*>(xcb_get_property_value(r));
    std::free(r);
    // This second question needs the first answer, so it costs a round trip of its own. If the
    // root names window 0x400001 and that window is gone, the server answers with an error, the
    // reply is null and window_manager_ is left as it was.
    if (check != XCB_NONE) {
      const auto own =
          xcb_get_property(c_, 0, check, atoms_[a_net_supporting_wm_check], XCB_ATOM_WINDOW, 0, 1);
      if (auto* named = xcb_get_property_reply(c_, own, nullptr)) {
        window_manager_ = xcb_get_property_value_length(named) == 4 &&
                          *static_cast<const xcb_window_t*>(xcb_get_property_value(named)) == check;
        std::free(named);
      }
    }
  }
  if (randr->present) {
    if (auto* r = xcb_randr_query_version_reply(c_, randr_version, nullptr)) {
      // A value other than 0 also tells read_monitors() that RandR may be asked; otherwise it
      // takes the whole screen as one monitor.
      randr_event_ = randr->first_event;
      xcb_randr_select_input(c_, root,
                             XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                 XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
      std::free(r);
    }
  }
  // Property changes on the root report such things as a new work area or resource string,
  // structure changes a new screen size. The mask is this client's own and replaces what it had
  // selected on the root before.
  std::uint32_t root_events = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(c_, root, XCB_CW_EVENT_MASK, &root_events);

  if (fixes->present) {
    if (auto* r = xcb_xfixes_query_version_reply(c_, fixes_version, nullptr)) {
      xfixes_event_ = fixes->first_event;
      // The clipboard and the primary selection are watched through the same window as the
      // compositing manager, so the notices have to be told apart by their selection atom.
      for (xcb_atom_t selection : {atoms_[a_clipboard], xcb_atom_t{XCB_ATOM_PRIMARY}})
        xcb_xfixes_select_selection_input(c_, selection_window_, selection, owner_changes);
      std::free(r);
    }
  }

  xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  // The context comes first because the keymap is built in it. Once this has succeeded the XKB
  // extension is known to be there, and its opcode can be read for bindings_ on the next line.
  if (xkb_ == nullptr || !keymap_from_server()) return false;
  bindings_.start(c_, display_name_, xcb_get_extension_data(c_, &xcb_xkb_id)->major_opcode);
  // A program can run without themed cursors, so a failure is noted as null and does not end the
  // set-up.
  if (xcb_cursor_context_new(c_, screen_, &cursor_context_) < 0) cursor_context_ = nullptr;
  char exe[4096] = {};
  // readlink adds no terminating zero, so the name is built from the returned length. The part up
  // to the last slash is then cut: /usr/bin/editor becomes editor.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  program_name_ = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string("tessaline");
  if (auto slash = program_name_.rfind('/'); slash != std::string::npos) program_name_.erase(0, slash + 1);
  watch_settings_owner();
  xcb_flush(c_);
  // An error of the connection stays set once it has happened, so this one test covers the
  // requests above whose results were not looked at. Errors of single requests are not seen here;
  // they arrive later as events.
  return !xcb_connection_has_error(c_);
}

// The first call sets up XKB and selects its events; later calls just read the keymap again. The
// new keymap and state are both made before the old ones are released, so a failure leaves the
// previous pair in use.
bool backend::keymap_from_server() {
  // A negative device means that the extension is not set up yet. A failed attempt leaves it
  // negative, so the next call tries again.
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
    // Each event kind stands in both the affected and the select-all mask, which asks for all its
    // details. Map changes are named once more by part, as a keymap holds types, symbols,
    // modifiers and actions that can change separately.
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

// Queues a call for the dispatcher thread, which makes the calls one at a time in the order they
// came. It does not wait for the call, and it may be used from inside one, because run_calls()
// holds no lock while a call runs.
void backend::call_later(std::function<void()> fn) {
  std::lock_guard lk(calls_mtx_);
  calls_.push_back(std::move(fn));
  calls_cv_.notify_one();
}

// The hand-over itself is made by the dispatcher, so it keeps its place behind calls queued
// earlier. The lambda is mutable because fn is moved out of it, which is fine for a call made
// once.
void backend::call_on_window_thread(HWND hwnd, std::function<void()> fn) {
  call_later([hwnd, fn = std::move(fn)]() mutable {
    tess::winsys::detail::hand_to_window_thread(hwnd, std::move(fn));
  });
}

// Runs the input on the calling thread when nothing is pending and otherwise queues it, so that it
// cannot overtake an earlier call. If a focus change is queued and a key press follows, the key
// goes behind it; with an empty queue the key is spared the change of threads.
void backend::deliver_input(std::function<void()> fn) {
  {
    std::lock_guard lk(calls_mtx_);
    // Testing the queue alone would not do: the call being made has already been taken out of it,
    // and calling_ stands for that one.
    if (calling_ || !calls_.empty()) {
      calls_.push_back(std::move(fn));
      calls_cv_.notify_one();
      return;
    }
  }
  // Made after the lock is released, so fn may queue further calls without blocking itself.
  fn();
}

// The steady clock keeps the delay right when the system time is set. The timer is woken each
// time, since the new call may be due before the one it is sleeping for.
void backend::call_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  std::lock_guard lk(calls_mtx_);
  timed_calls_.emplace(std::chrono::steady_clock::now() + delay, std::move(fn));
  timed_cv_.notify_one();
}

void backend::run_calls() {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock lk(calls_mtx_);
      // After stop() the queue is still emptied: the thread returns only when nothing is left, so
      // calls queued before the end are made.
      calls_cv_.wait(lk, [&] { return stopping_ || !calls_.empty(); });
      if (calls_.empty()) return;
      fn = std::move(calls_.front());
      calls_.pop_front();
      // Set under the same lock as the removal, so deliver_input() cannot find the queue empty and
      // calling_ still false while a call is on its way.
      calling_ = true;
    }
    fn();
    std::lock_guard lk(calls_mtx_);
    calling_ = false;
  }
}

// Calls that are not due when stop() comes are dropped, unlike those of run_calls(). The calls run
// on this thread one after another, so a slow one holds up those due after it.
void backend::run_timed_calls() {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock lk(calls_mtx_);
      for (;;) {
        if (stopping_) return;
        if (timed_calls_.empty()) {
          timed_cv_.wait(lk);
          continue;
        }
        // The first entry is looked up again after each wake-up. If the thread sleeps for a call
        // due in 500 ms and one due in 50 ms is added, the notice wakes it and it then waits for
        // the nearer one.
        auto first = timed_calls_.begin();
        if (first->first <= std::chrono::steady_clock::now()) {
          fn = std::move(first->second);
          timed_calls_.erase(first);
          break;
        }
        timed_cv_.wait_until(lk, first->first);
      }
    }
    fn();
  }
}

void backend::load_compose_table() {
  std::string locale = "C";
  // The first variable that is set and not empty wins, the usual order for a locale. With LC_ALL
  // empty, LC_CTYPE unset and LANG de_DE.UTF-8, the result is de_DE.UTF-8; with none set it stays
  // "C".
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    if (auto value = get_environment_variable(name); value && !value->empty()) {
      locale = std::move(*value);
      break;
    }
  }
  // Read on a thread of its own, with a context of its own: a compose file that never ends (a
  // FIFO) or a slow file system keeps only the compose sequences away, not the events.
  tess::start_thread([this, locale] {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (context == nullptr) return;
    // The finished table is left in an atomic slot and the event reader takes it out with an
    // exchange, so it has one owner at a time and no lock is needed. A locale without a compose
    // table leaves null here, and keys are then not composed.
    compose_loaded_ =
        xkb_compose_table_new_from_locale(context, locale.c_str(), XKB_COMPOSE_COMPILE_NO_FLAGS);
    xkb_context_unref(context);
  }).detach();
}

void backend::read_events() {
  load_compose_table();
  // XCB queues the events that other threads read while they wait for replies and wakes this
  // wait for them, so the reader sleeps until there is something to do.
  while (!stopping_) {
    // Handling an event may leave requests in the output buffer. They have to be sent before the
    // wait, or the server could be waiting for them while this thread waits for the server.
    xcb_flush(c_);
    auto* ev = xcb_wait_for_event(c_);
    if (ev == nullptr) {
      // A null event means that the connection is broken. While stopping this is no news, so it is
      // passed over.
      if (!stopping_) connection_lost();
      return;
    }
    // Only this thread composes keys, once the table is read.
    if (compose_table_ == nullptr && (compose_table_ = compose_loaded_.exchange(nullptr)) != nullptr)
      compose_ = xkb_compose_state_new(compose_table_, XKB_COMPOSE_STATE_NO_FLAGS);
    handle(ev);
    std::free(ev);
  }
}

// Waiting for an event has no time limit, so the program sends itself one. With an empty event
// mask the server delivers it to the client that created the window, which is this one. The flush
// is needed because the sleeping reader will not do it.
void backend::wake_reader() {
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = selection_window_;
  ev.type = atoms_[a_tess_selection];
  xcb_send_event(c_, 0, selection_window_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
  xcb_flush(c_);
}

// Runs on the reader thread as it ends. dead_ is set before the waiters on the selection are
// woken, so that they find it set. The end of the session is queued, not run here, so the reader
// can return at once and stop() can join it.
void backend::connection_lost() {
  dead_ = true;
  {
    std::lock_guard lk(selection_mtx_);
    selection_cv_.notify_all();
  }
  if (given_up_) return;  // the session has ended already: nothing to tell
  std::fprintf(stderr, "%s: the connection to the X display \"%s\" was lost\n", program_invocation_short_name,
               display_name_.c_str());
  std::fflush(stderr);
  // The desktop session is over for this program: it closes as at a logout.
  call_later([] { tess::winsys::end_session(); });
}

void backend::session_ending() {
  // The exchange lets the first caller through and turns the later ones away, so there is one pair
  // of watching threads.
  if (dead_ || watching_.exchange(true)) return;
  // One question after another on a thread of their own, and a watch that gives the server up
  // when none was answered for a second: a thread of the program may be waiting for it with the
  // backend's lock held, or the socket may be full.
  auto answers = std::make_shared<std::atomic<unsigned>>(0);
  tess::start_thread([this, answers] {
    while (!dead_) {
      // The question about the input focus is small and changes nothing, so its reply serves as a
      // sign of life. The counter is shared by both threads and lasts until the later one ends.
      std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
      ++*answers;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }).detach();
  tess::start_thread([this, answers] {
    for (unsigned seen = 0; !dead_;) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const unsigned now = *answers;
      // At one question every 100 ms the count grows by up to about ten in a second. If it stands
      // at 40 at one look and still at 40 at the next, no answer came in between. As seen starts
      // at 0, a server silent from the start is given up after the first second.
      if (now == seen && !dead_) return give_up();
      seen = now;
    }
  }).detach();
}

void backend::give_up() {
  // Set before the sockets are shut, because the reader may wake at once and connection_lost()
  // must then know that this end was intended.
  given_up_ = true;
  // The sockets are shut down and the connections kept: other threads may be blocked inside them,
  // and freeing them would pull the memory away. The shutdown makes the blocked reads and writes
  // fail, so those threads come back.
  for (int fd : {xcb_get_file_descriptor(c_), mover_fd_.load()})
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  bindings_.shut();
}

// stopping_ must be set before anyone is woken, or a thread could look, find it false and sleep
// again. It waits for all three threads, so it must not be called on one of them. The dispatcher
// still makes its queued calls before it ends.
void backend::stop() {
  stopping_ = true;
  wake_reader();
  {
    // Taking the lock closes the gap between a thread's look at stopping_ and its going to sleep;
    // a notice sent in that gap would be lost.
    std::lock_guard lk(calls_mtx_);
    calls_cv_.notify_all();
    timed_cv_.notify_all();
  }
  {
    std::lock_guard lk(selection_mtx_);
    selection_cv_.notify_all();
  }
  if (reader_.joinable()) reader_.join();
  if (dispatcher_.joinable()) dispatcher_.join();
  if (timer_.joinable()) timer_.join();
}

}  // namespace tess::x11::detail

namespace tess::x11 {

namespace {

std::mutex instance_mtx;
// Guarded by instance_mtx. start() sets it once and nothing clears it, so the pointer stays the
// same for the rest of the process.
detail::backend* instance = nullptr;

}  // namespace

// Makes the one backend; further calls find it and return true. The lock is held while connecting,
// so a second caller waits for the result instead of opening another connection. After a failure
// instance is still null and a later call may try again.
bool start() noexcept {
  std::lock_guard lk(instance_mtx);
  if (instance != nullptr) return true;
  // A write to a connection the server has closed fails instead of ending the process.
  tess::ignore_broken_pipes();
  // A server that takes the connection and never answers holds the connection's set-up for
  // ever: the end of the session gives it up (the connection is then left to itself).
  auto connected = std::make_shared<std::atomic<detail::backend*>>(nullptr);
  if (!tess::winsys::run_unless_session_ends([connected] { connected->store(detail::backend::connect()); }))
    return false;
  // The slot is shared with the lambda because an abandoned connect() may still write to it after
  // start() has returned. Here it has finished, and null means that the connection failed.
  auto* b = connected->load();
  if (b == nullptr) return false;
  instance = b;
  tess::winsys::set_display_backend(b);
  tess::winsys::detail::set_shared_clipboard(b);
  // Ended while it connected: the desktop is read with the server watched.
  if (tess::winsys::session_ended()) b->session_ending();
  // The first reading of monitors, DPI and settings is done before start() returns, so windows
  // made afterwards find the real values.
  b->refresh_desktop();
  return true;
}

// Stays true after the connection is lost, as the backend is kept; lost_display() tells that case
// apart.
bool running() noexcept {
  std::lock_guard lk(instance_mtx);
  return instance != nullptr;
}

std::optional<std::string> lost_display() noexcept {
  std::lock_guard lk(instance_mtx);
  if (instance == nullptr || !instance->lost()) return std::nullopt;
  return instance->display_name();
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

// The lock is held just while the picture is taken, not while the file is written. The surface
// belongs to the caller of screenshot(), so it is destroyed here whether or not the writing
// succeeded.
bool save_screenshot(HWND hwnd, const std::string& path) noexcept {
  auto* surface = screenshot(hwnd);
  if (surface == nullptr) return false;
  bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

}  // namespace tess::x11
