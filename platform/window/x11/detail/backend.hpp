// The X11 backend's connection, windows and threads (see display.hpp). Implemented in
// backend.cpp (connection and threads), window_mirror.cpp (the X windows of the top-level
// windows), events.cpp (event translation), screenshots.cpp, desktop.cpp (monitors and
// settings) and selection.cpp (the CLIPBOARD selection).
#pragma once

#include <cairo.h>
#include <xcb/xcb.h>
#include <xcb/xcb_cursor.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/base/display_units.hpp"
#include "platform/window/backend.hpp"
#include "platform/window/detail/guarded.hpp"
#include "platform/window/detail/shared_clipboard.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/x11/detail/key_bindings.hpp"
#include "platform/window/x11/detail/window_facts.hpp"

namespace tess::x11::detail {

enum atom_id {
  a_wm_protocols,
  a_wm_delete_window,
  a_wm_change_state,
  a_wm_state,
  a_wm_client_machine,
  a_net_wm_ping,
  a_net_wm_pid,
  a_net_wm_name,
  a_utf8_string,
  a_net_wm_window_type,
  a_type_normal,
  a_type_dialog,
  a_type_popup_menu,
  a_type_combo,
  a_type_tooltip,
  a_type_notification,
  a_type_utility,
  a_net_wm_state,
  a_state_modal,
  a_state_max_vert,
  a_state_max_horz,
  a_state_hidden,
  a_state_above,
  a_net_active_window,
  a_net_workarea,
  a_net_current_desktop,
  a_net_frame_extents,
  a_net_request_frame_extents,
  a_net_supporting_wm_check,
  a_net_wm_cm_s0,
  a_xsettings_s0,
  a_xsettings_settings,
  a_clipboard,
  a_targets,
  a_text,
  a_text_plain_utf8,
  a_text_plain,
  a_compound_text,
  a_incr,
  a_tess_selection,
  a_clipboard_manager,
  a_save_targets,
  a_gtk_theme_variant,
  a_net_wm_icon,
  a_motif_wm_hints,
  a_net_supported,
  a_net_wm_moveresize,
  atom_count
};

// One top-level window of the window system shown on the display.
struct shown_window {
  HWND hwnd = nullptr;
  xcb_window_t id = 0;
  xcb_gcontext_t gc = 0;
  bool override_redirect = false;  // popups: menus, lists, tooltips; the window manager keeps off
  bool shows_client = false;       // framed: the window manager draws the frame
  bool layered = false;
  // A layered window has a 32-bit visual with per-pixel alpha while a compositing manager runs,
  // and the screen's visual with a shape cut to its painted pixels without one: a 32-bit window's
  // cut-off pixels can still show black then.
  bool argb = false;
  bool shaped = false;
  POINT origin{};                     // where the X window starts in the window rectangle
  RECT shown{};                       // the X window on the screen, as set or last reported
  std::uint32_t placed_sequence = 0;  // the request that last set its place and size
  bool mapped = false;
  bool on_screen = false;      // mapped as the server last told (MapNotify, UnmapNotify)
  std::optional<RECT> frame;   // the window manager's frame insets (_NET_FRAME_EXTENTS)
  bool frame_awaited = false;  // waited for the frame once before the first showing
  bool map_pending = false;    // shown, mapped once its first paint is on the server
  bool painted = false;
  // The window's painted pixels as its background while it is being mapped, so that the server's
  // first fill of the window is its paint (pixels drawn into an unmapped window are lost).
  xcb_pixmap_t first_frame = 0;
  // A pixmap of the shadow's size that the server has drawn into once while the window was built,
  // so that the first map's frame costs it no fresh memory; goes with the shadow.
  xcb_pixmap_t first_frame_spare = 0;
  bool iconic = false;
  bool maximized = false;
  // Mapped maximised and not restored since: its normal size at the map, which the manager may
  // not know.
  std::optional<SIZE> mapped_normal_size;
  bool want_focus = false;  // activated before it was on the screen
  // Following a state the window manager set: its place and size come from the manager.
  bool following_manager = false;
  bool adopting = false;  // taking the place and size the manager configured
  // The window's rectangle before the manager last changed it, and after: a manager that sizes
  // a window it maximises before it says so (and may change its frame first) leaves the normal
  // place here. Whether the last change was the frame's.
  RECT before_sized{}, sized{};
  bool sized_by_frame = false;
  bool dark_frame = false;
  // The functions and decorations last told to the window manager.
  std::optional<frame_controls> controls;
  std::uint32_t background = 0;         // X pixel of the window's background
  HICON icons[2] = {nullptr, nullptr};  // small and big, as last shown
  bool reparented = false;              // inside a window manager's frame
  xcb_window_t manager_frame = 0;       // that frame, whose moves the window follows
  int manager_frame_width = 0, manager_frame_height = 0;
  HWND above = nullptr;  // the window stacked above it when last restacked
  std::u16string title;
  BYTE alpha = 255;  // constant alpha of a layered window
  // The pixels as shown (X window size), in shared memory when the server offers it.
  cairo_surface_t* shadow = nullptr;
  // The window's own pixels (make_window_pixels) when the server shows straight from them: the
  // shadow is then a view of them, starting at `shared_at`, and their memory is theirs to free.
  cairo_surface_t* shared = nullptr;
  POINT shared_at{};
  std::uint32_t shm_seg = 0;
  void* shm_data = nullptr;
  int shm_id = -1;
  // Asked after the last put from the shared memory: its answer tells that the server has read it.
  std::optional<xcb_get_input_focus_cookie_t> shm_reading;
  // The shared memory as a pixmap, in which the server moves the pixels a scroll moved; made on
  // the mover's connection (`moved_apart`) or on the main one.
  xcb_pixmap_t shm_pixmap = 0;
  bool moved_apart = false;
  bool shadow_coming = false;        // being made on the timer thread
  std::uint32_t shadow_request = 0;  // the latest shadow asked of the timer thread
};

// What window_changed learns about a window before it takes the backend's lock.
struct window_facts;

class backend final : public tess::winsys::display_backend, public tess::winsys::detail::shared_clipboard {
 public:
  static backend* connect();
  ~backend() override;

  void window_changed(HWND hwnd, const RECT& rect, bool visible) override;
  void window_destroyed(HWND hwnd) override;
  void window_painted(HWND hwnd, cairo_surface_t* pixels, const RECT& dirty) override;
  cairo_surface_t* make_window_pixels(int width, int height) override;
  bool window_scrolled(HWND hwnd, const RECT& moved, POINT by, cairo_surface_t* unmoved) override;
  void window_activated(HWND hwnd) override;
  void capture_changed(HWND hwnd) override;
  void cursor_changed(HCURSOR cursor) override;
  bool key_text(LPARAM extra, std::u16string& text) override;
  std::optional<RECT> frame_before_showing(HWND hwnd) override;
  std::optional<tess::winsys::pointer_reading> read_pointer() override;
  bool move_by_manager(HWND hwnd, POINT pressed) override;
  // Watches the server from now on: one that leaves a question unanswered too long is given up.
  void session_ending() override;

  void publish(std::optional<std::u16string> text) override;
  std::optional<std::u16string> fetch_text() override;
  void publish_primary(std::u16string text) override;
  std::optional<std::u16string> fetch_primary() override;
  void hand_to_manager() override;

  void stop();
  bool compositing() const { return compositing_; }
  bool lost() const { return dead_ && !given_up_; }
  const std::string& display_name() const { return display_name_; }
  std::uint32_t x_window_of(HWND hwnd);
  cairo_surface_t* screenshot(HWND hwnd);
  // Reads the monitors, work areas, DPI and desktop settings and gives them to the window system.
  void refresh_desktop();

 private:
  backend() = default;
  bool setup();
  // Threads.
  void read_events();
  void run_calls();
  void call_later(std::function<void()> fn);
  // call_later for a call about `hwnd`: when its turn comes it is handed to the window's thread,
  // which runs it before its next message. The backend's threads never wait on a window's
  // thread: that thread may be waiting for input that the backend delivers after its calls.
  void call_on_window_thread(HWND hwnd, std::function<void()> fn);
  // Hands input read from the server to the window system after the calls queued before it (a
  // key pressed after the window manager moved a window reaches it once it has followed).
  void deliver_input(std::function<void()> fn);
  // Runs `fn` on the timer thread after `delay`; it takes no lock of the window system.
  void call_after(std::chrono::milliseconds delay, std::function<void()> fn);
  void run_timed_calls();
  void wake_reader();  // an event of our own, so that the reader sees `stopping_`
  void connection_lost();
  // Closes the connections to a server that stopped answering while the session ends: every
  // wait for it ends, as when the display goes away (but the program ends as it was asked to).
  void give_up();
  // Events (reader thread).
  void handle(xcb_generic_event_t* ev);
  // The extensions' events (XKB, XFixes, RandR); false when `ev` is none of theirs.
  bool handle_extension(std::uint8_t type, xcb_generic_event_t* ev);
  void on_crossing(std::uint8_t type, xcb_enter_notify_event_t* ev);
  void on_expose(xcb_expose_event_t* ev);
  void on_reparent(xcb_reparent_notify_event_t* ev);
  void on_map(xcb_window_t window, bool mapped);
  void on_client_message(xcb_client_message_event_t* ev);
  void on_key(xcb_key_press_event_t* ev, bool down);
  void on_button(xcb_button_press_event_t* ev, bool down);
  void on_configure(xcb_configure_notify_event_t* ev);
  void on_property(xcb_property_notify_event_t* ev);
  // Marks the window as following the window manager's state change or configuration, or no
  // longer.
  void follow_manager(xcb_window_t id, bool on, bool configuration = false);
  // A window mapped maximised and restored for the first time asks for its normal size at the
  // map (a manager that did not see it may give none).
  void ask_for_mapped_normal_size(xcb_window_t id);
  // Gives the window the place and size of its X window (`now`, where the client area starts at
  // `origin` in the window as last placed).
  void follow_configuration(HWND hwnd, xcb_window_t id, RECT now, POINT origin);
  // follow_configuration with the X window as last configured.
  void adopt_configuration(HWND hwnd, xcb_window_t id);
  // Remembers that the manager changed the window (not maximised) from `before` (its frame, with
  // `by_frame`); a change right after one of the frame continues it (window thread).
  void remember_sized(HWND hwnd, xcb_window_t id, const RECT& before, bool by_frame);
  // The place the window had before the manager filled the work area with it, when that is the
  // last thing the manager did to the window not yet maximised (window thread).
  std::optional<RECT> normal_place_before_maximized(HWND hwnd, xcb_window_t id);
  void on_focus(bool in, xcb_window_t window, std::uint8_t mode, std::uint8_t detail, std::uint32_t sequence);
  void on_xkb(xcb_generic_event_t* ev);
  void on_selection_request(xcb_selection_request_event_t* ev);
  void on_selection_event(xcb_generic_event_t* ev);
  void continue_transfer(xcb_window_t requestor, xcb_atom_t property);
  // Windows (under mtx_).
  void create_window(shown_window& w, const window_facts& f);
  void resize_shadow(shown_window& w, int width, int height);
  void free_shadow(shown_window& w);
  // Makes the shadow a view of the window's `pixels` when they are of make_window_pixels and hold
  // the X window; false (and no view) otherwise.
  bool show_from(shown_window& w, cairo_surface_t* pixels);
  // A shadow's memory and surface; made without the lock.
  struct shadow_buffer {
    cairo_surface_t* surface = nullptr;
    void* shm_data = nullptr;
    std::uint32_t shm_seg = 0;
    xcb_pixmap_t frame = 0;  // the first frame's pixmap, drawn once from the buffer
  };
  shadow_buffer make_shadow(int width, int height);
  // Until the window paints, an exposure shows its background, as the server's own fill does.
  static void fill_with_background(cairo_surface_t* shadow, bool argb, std::uint32_t background);
  // Waits for the server to carry out the requests sent so far: it no longer reads or writes
  // shared memory for them.
  void sync_with_server();
  // The connection that moves the window's pixels in its memory for a scroll (made at the first
  // move, null when it cannot be): the window's thread waits there for the server itself, while
  // the reader sleeps on.
  xcb_connection_t* mover();
  void free_shm_pixmap(shown_window& w);
  void release_shadow(shadow_buffer& buffer);
  // A big shadow is made on the timer thread while the window is built; its first paint waits
  // for it.
  void make_shadow_later(shown_window& w, int width, int height);
  // resize_shadow, or make_shadow_later for a big window that has not painted yet.
  void size_shadow(shown_window& w, int width, int height);
  void await_shadow(std::unique_lock<tess::winsys::detail::ranked_mutex>& lk, HWND hwnd);
  // Copies the painted `area` (X window coordinates) of the window's pixels into its own shadow.
  void copy_to_shadow(shown_window& w, cairo_surface_t* pixels, const RECT& area, BYTE alpha);
  void push(shown_window& w, RECT area);
  void push_to(shown_window& w, xcb_drawable_t target, RECT area);
  void update_shape(shown_window& w);
  // Whether a layered window gets the 32-bit visual now (a compositing manager runs).
  bool wants_argb() const { return argb_visual_ != 0 && compositing_; }
  // A compositing manager started or stopped: the layered windows are made again with the visual
  // that suits (on their threads, as their changes are).
  void follow_compositor(bool running);
  void remake_layered(HWND hwnd);
  // A new X window for `w` with the facts `f`, in the place, state and with the pixels of the old.
  void remake_window(shown_window& w, const window_facts& f);
  void set_wm_state(shown_window& w, xcb_atom_t first, xcb_atom_t second, bool on);
  shown_window* by_id(xcb_window_t id);
  shown_window* by_manager_frame(xcb_window_t frame);
  // Asks the server where the window is on the screen (once mapped in a manager's frame, which
  // may have moved before its moves were heard) and has the window follow when that is not where
  // it was thought to be (under mtx_).
  void take_place_from_server(shown_window& w);
  // The window found with its client area's corner at `at`: it goes there (under mtx_).
  void found_at(shown_window& w, POINT at);
  // Where a pointer event at (event_x, event_y) in `window` is on the screen as the window system
  // has the window: a window of ours that the event finds elsewhere than it was thought to be
  // (moved with nothing said) follows; the root point for other windows and stale events.
  POINT pointer_point(xcb_window_t window, int root_x, int root_y, int event_x, int event_y,
                      std::uint32_t sequence);
  void set_focus_to(shown_window& w);
  void grab_pointer(shown_window& w);  // the pointer's grab for a popup's loop
  // Whether the window manager lists `feature` in _NET_SUPPORTED.
  bool manager_supports(xcb_atom_t feature);
  // While the manager moves a window (move_by_manager), reads the pointer, which the manager
  // holds, and gives its moves and the left button's release to the window system; runs again
  // after a moment until the button is up (timer thread).
  void follow_manager_move(std::uint32_t move);
  void map_now(shown_window& w);
  // Pieces of window_changed.
  void set_title(shown_window& w, const std::u16string& title);
  void update_looks(shown_window& w, const window_facts& f);  // title, icon, background, frame
  void place(shown_window& w, const RECT& target);
  void set_size_hints(shown_window& w, const window_facts& f, const RECT& target);
  void map_when_painted(shown_window& w);
  void withdraw(shown_window& w);  // unmapped by the program
  void follow_minimized(shown_window& w, bool minimized);
  void restack(shown_window& w, HWND above);
  // Back to the plain background once the window is on the screen.
  void drop_first_frame(shown_window& w);
  // Sets _NET_WM_ICON from the window's icons when they changed.
  void update_icon(shown_window& w, HICON small, HICON big);
  // A client message about `window` to the window manager (through the root window).
  void tell_window_manager(xcb_window_t window, xcb_atom_t type, std::array<std::uint32_t, 5> data);
  // Desktop (desktop.cpp).
  std::vector<tess::headless::monitor_config> read_monitors(int dpi);
  std::optional<std::string> read_string_property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type);
  void watch_settings_owner();
  bool keymap_from_server();
  // Reads the symbols of `count` keys from `first` into rebound_keys_.
  void read_rebound_keys(xkb_keycode_t first, unsigned count);
  void load_compose_table();
  tess::winsys::detail::ranked_mutex desktop_mtx_{tess::winsys::detail::lock_rank::backend_desktop};

  xcb_connection_t* c_ = nullptr;
  xcb_connection_t* mover_ = nullptr;  // mover(); under mtx_
  std::atomic<int> mover_fd_{-1};      // its socket, for give_up
  bool mover_tried_ = false;
  xcb_screen_t* screen_ = nullptr;
  int screen_number_ = 0;
  std::array<xcb_atom_t, atom_count> atoms_{};
  xcb_visualid_t argb_visual_ = 0;
  xcb_colormap_t argb_colormap_ = 0;
  bool shm_ = false;
  bool shm_pixmaps_ = false;              // the server makes pixmaps of shared memory (in the Z format)
  std::atomic<bool> compositing_{false};  // changed under mtx_ (follow_compositor)
  bool window_manager_ = false;
  std::uint8_t randr_event_ = 0;
  std::uint8_t xfixes_event_ = 0;
  std::uint8_t xkb_event_ = 0;
  std::int32_t keyboard_device_ = -1;
  xcb_window_t selection_window_ = 0;
  std::atomic<xcb_window_t> settings_owner_{0};
  xcb_cursor_context_t* cursor_context_ = nullptr;
  std::string program_name_;
  std::string display_name_;  // DISPLAY as connected to

  // Keyboard (reader thread only).
  xkb_context* xkb_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* key_state_ = nullptr;
  xkb_compose_table* compose_table_ = nullptr;
  xkb_compose_state* compose_ = nullptr;
  // The virtual key each key code's press was given: its release goes with it.
  std::array<std::uint8_t, 256> pressed_keys_{};
  // Keys given other symbols since the keymap was read (unshifted, shifted), as the server had them
  // when it told of the change: a tool that binds a spare key for each character it types binds it
  // anew right after the key's press.
  std::unordered_map<xkb_keycode_t, std::pair<xkb_keysym_t, xkb_keysym_t>> rebound_keys_;
  // What a key was bound to when it was pressed, where the server can record it: the server may
  // have bound it anew by the time the press is read.
  key_bindings bindings_;
  std::atomic<xkb_compose_table*> compose_loaded_{nullptr};  // read, not taken by the reader yet

  // Texts of recent key presses, by sequence number (key_text).
  tess::winsys::detail::ranked_mutex text_mtx_{tess::winsys::detail::lock_rank::backend_key_texts};
  std::array<std::pair<std::uint32_t, std::u16string>, 64> key_texts_{};
  std::uint32_t next_key_text_ = 1;

  tess::winsys::detail::ranked_mutex mtx_{tess::winsys::detail::lock_rank::backend_windows};
  std::unordered_map<HWND, shown_window> windows_;
  std::unordered_map<xcb_window_t, HWND> by_id_;
  std::condition_variable_any frames_cv_;  // a window manager told a window's frame
  std::condition_variable_any shadow_cv_;  // a shadow made on the timer thread was installed
  xcb_window_t pointer_window_ = 0;
  std::map<WORD, xcb_cursor_t> cursors_;
  xcb_cursor_t current_cursor_ = 0;
  xcb_window_t grab_window_ = 0;
  // The window manager moves a window for the program: the capture window that follows the
  // pointer meanwhile (null: no such move), where the pointer was last told, and the move's number.
  HWND manager_move_capture_ = nullptr;
  POINT manager_move_at_{};
  std::uint32_t manager_move_ = 0;
  // The release that ended the last such move was read from the pointer and told: the server's
  // own event of it, should one come before the next press, is not told again.
  bool manager_move_release_told_ = false;
  xcb_window_t raised_ = 0;  // the window last raised to the top of the stacking order
  // The request sent with the last activation: focus events the server made before it are stale.
  std::uint32_t activation_sequence_ = 0;

  // Desktop facts last given to the window system (dispatcher thread).
  std::vector<tess::headless::monitor_config> monitors_;
  int dpi_ = default_dpi;
  int double_click_ms_ = 0;
  int drag_threshold_ = 0;
  int theme_ = -1;  // theme_preference last told, -1: none yet

  // Clipboard.
  tess::winsys::detail::ranked_mutex fetch_mtx_{tess::winsys::detail::lock_rank::backend_fetch};
  tess::winsys::detail::ranked_mutex selection_mtx_{tess::winsys::detail::lock_rank::backend_selection};
  std::condition_variable_any selection_cv_;
  bool fetching_ = false;
  std::deque<std::vector<std::uint8_t>> selection_events_;  // copies of events for the fetch
  // What this process offers while it owns a selection (CLIPBOARD, PRIMARY).
  struct offer {
    bool owned = false;
    std::optional<std::string> text;
  };
  offer clipboard_;
  offer primary_;
  offer& offer_of(xcb_atom_t selection);
  void take_selection(xcb_atom_t selection, std::optional<std::u16string> text);
  std::optional<std::u16string> fetch_selection(xcb_atom_t selection);
  struct transfer {
    std::shared_ptr<const std::string> data;
    std::size_t offset = 0;
    xcb_atom_t type = 0;
  };
  std::map<std::pair<xcb_window_t, xcb_atom_t>, transfer> transfers_;  // reader thread only

  // Threads.
  std::atomic<bool> stopping_{false};
  std::atomic<bool> dead_{false};
  std::atomic<bool> watching_{false};  // session_ending
  std::atomic<bool> given_up_{false};
  std::thread reader_;
  std::thread dispatcher_;
  std::thread timer_;
  tess::winsys::detail::ranked_mutex calls_mtx_{tess::winsys::detail::lock_rank::backend_calls};
  std::condition_variable_any calls_cv_;
  std::deque<std::function<void()>> calls_;
  bool calling_ = false;  // one of calls_ is running
  std::condition_variable_any timed_cv_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> timed_calls_;
  std::atomic<int> pending_maps_{0};  // windows waiting for their first paint to be mapped
};

}  // namespace tess::x11::detail
