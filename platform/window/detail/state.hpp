// The window system's process-wide state, in owned parts each behind its own guard (window
// table, input state, system parameters, hooks, accelerators, atoms, the thread registry) and
// the per-thread queues with a lock of their own. One instance per process, shared by every
// module that links the window system (see instance.cpp).
#pragma once

#include <cairo.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/api.hpp"
#include "platform/base/display_units.hpp"
#include "platform/base/hresult.hpp"
#include "platform/gdi/dc.hpp"
#include "platform/window/backend.hpp"
#include "platform/window/detail/atom_table.hpp"
#include "platform/window/detail/call_out.hpp"
#include "platform/window/detail/guarded.hpp"
#include "platform/window/detail/thread_post_queue.hpp"
#include "platform/window/hooks.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/monitors.hpp"
#include "platform/window/windows.hpp"

using SUBCLASSPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);

namespace tess::winsys::detail {

struct thread_queue;
struct window_record;
struct clipboard_state;
using queue_ptr = std::shared_ptr<thread_queue>;
using window_ptr = std::shared_ptr<window_record>;

struct region_deleter {
  void operator()(cairo_region_t* r) const noexcept { cairo_region_destroy(r); }
};
using region_ptr = std::unique_ptr<cairo_region_t, region_deleter>;
struct surface_deleter {
  void operator()(cairo_surface_t* s) const noexcept { cairo_surface_destroy(s); }
};
using surface_ptr = std::unique_ptr<cairo_surface_t, surface_deleter>;

struct window_class {
  ATOM atom = 0;
  std::u16string name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int wnd_extra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HICON small_icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  std::vector<std::byte> extra;
  int windows = 0;
};

struct subclass_entry {
  SUBCLASSPROC proc;
  UINT_PTR id;
  DWORD_PTR ref;
};

using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

// What the dialog manager keeps for a dialog window.
struct dialog_data {
  bool modal = false;
  bool ended = false;
  INT_PTR result = 0;
  int def_id = 0;
  HWND saved_focus = nullptr;
  SIZE base_units{6, 13};  // average character width and height of the dialog font, pixels
  HWND disabled_owner = nullptr;
  HFONT font = nullptr;
  bool owns_font = false;
  // The template's font (no points: none), made again for a new DPI.
  WORD font_points = 0;
  WORD font_weight = 0;
  bool font_italic = false;
  std::u16string font_face;
};

struct window_record {
  HWND hwnd = nullptr;
  std::shared_ptr<window_class> cls;
  queue_ptr queue;
  DWORD thread_id = 0;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exstyle = 0;
  LONG_PTR id = 0;
  LONG_PTR userdata = 0;
  HINSTANCE instance = nullptr;
  std::vector<std::byte> extra;
  std::u16string text;
  HWND parent = nullptr;  // nullptr for top-level windows
  bool message_only = false;
  HWND owner = nullptr;
  std::vector<HWND> children;  // z-order, topmost first
  RECT rect{};                 // window rectangle in the parent's client coordinates
  RECT client{};               // client rectangle relative to the window rectangle
  std::map<std::u16string, HANDLE> props;
  region_ptr update;       // client coordinates; null when nothing is invalid
  HDC painting = nullptr;  // the DC of the paint in progress, from BeginPaint to EndPaint
  bool erase_pending = false;
  bool frame_pending = false;
  bool redraw_off = false;
  bool created = false;  // WM_NCCREATE answered
  bool destroying = false;
  bool destroyed = false;
  std::vector<subclass_entry> subclasses;
  UINT dpi = default_dpi;
  // The rectangle and DPI a run of DPI changes started from, and the rectangle last suggested:
  // while the window stays where the last change put it, the next one starts from there again.
  struct dpi_start {
    RECT rect;
    UINT dpi;
    RECT suggested;
  };
  std::optional<dpi_start> dpi_origin;
  // Layered windows.
  BYTE layered_alpha = 255;
  COLORREF layered_key = 0;
  DWORD layered_flags = 0;
  surface_ptr layered;              // per-pixel alpha content from UpdateLayeredWindow
  surface_ptr backing;              // top-level windows: the window's pixels
  bool backing_on_display = false;  // made by the display backend, which shows straight from them
  // Top-level windows: pixels a scroll moved in the backing, shown with the paint that follows.
  RECT scrolled_unshown{};
  RECT restore{};            // placement before maximize/minimize
  DWORD mouse_tracking = 0;  // TME_* flags
  WORD ui_state = 0;         // UISF_* flags
  HICON icon_small = nullptr;
  HICON icon_big = nullptr;
  RECT display_frame{};            // frame a desktop's window manager draws (insets)
  bool has_display_frame = false;  // ...in place of the window's own frame
  std::unique_ptr<dialog_data> dialog;
};

struct accelerator {
  BYTE virt;
  WORD key;
  WORD cmd;
};

// A subclass procedure being called (for DefSubclassProc to find the next one).
struct subclass_frame {
  HWND hwnd;
  SUBCLASSPROC proc;
  UINT_PTR id;
  std::size_t index;
};

// A message sent to another thread; `result` and `done` belong to the sender's queue lock. A
// call handed over without waiting has no sender and owns the callable its `lparam` points to.
struct sent_message {
  HWND hwnd;
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
  LRESULT result = 0;
  bool done = false;
  queue_ptr sender;
  std::function<LRESULT()> call;
};

struct timer_entry {
  HWND hwnd;
  UINT_PTR id;
  UINT interval;
  std::uint64_t due;
  TIMERPROC proc;
};

struct hook_entry {
  int kind;
  HOOKPROC proc;
  HHOOK handle;
  DWORD thread_id;
  bool removed = false;
};

constexpr int hook_kinds = 16;
inline int hook_index(int kind) { return kind + 1; }

// An input message waiting in a thread's queue, with the extra information of its event.
struct input_record {
  MSG msg;
  LPARAM extra = 0;
};

// What a thread's queue holds, under the queue's own lock.
struct queue_state {
  std::deque<MSG> posted;
  std::deque<input_record> input;
  std::deque<std::shared_ptr<sent_message>> incoming;
  bool quit = false;
  int quit_code = 0;
  std::vector<timer_entry> timers;
  HWND focus = nullptr;
  HWND active = nullptr;
  MSG last{};
  LPARAM last_extra = 0;
  int receiving = 0;             // depth of sent messages from other threads being handled
  std::array<BYTE, 256> keys{};  // key state as of the last input message retrieved
  bool alive = true;
  int windows = 0;
  std::uint64_t wakes = 0;  // counts wake_up calls, so that a waiter misses none
};

struct thread_queue {
  explicit thread_queue(DWORD tid) : thread_id(tid) {}
  const DWORD thread_id;
  guarded<queue_state> data{lock_rank::queue};
  thread_post_queue posts;                     // thread messages not yet moved into data's posted messages
  std::condition_variable wake;                // waited on with `data`'s lock, notified after it is let go
  std::vector<subclass_frame> subclass_calls;  // used by the owning thread only

  // Tells a thread waiting for messages to look again.
  void wake_up() {
    ++data.lock()->wakes;
    wake.notify_all();
  }
};

// `leave`: the pointer went to a window of another program (a desktop backend tells).
enum class mouse_event {
  move,
  left_down,
  left_up,
  right_down,
  right_up,
  middle_down,
  middle_up,
  wheel,
  hwheel,
  leave
};

// Input as it arrived, before it is given to a window: that happens when a thread looks for
// messages, so that capture and focus are those of that moment.
struct raw_input {
  enum class kind { mouse, key, character } type = kind::mouse;
  mouse_event mouse = mouse_event::move;
  POINT pt{};
  int delta = 0;
  WPARAM mouse_keys = 0;
  int vk = 0;
  bool down = false;
  bool alt = false;
  bool ctrl = false;
  LPARAM key_lparam = 0;
  char16_t ch = 0;
  LPARAM extra = 0;
  DWORD time = 0;
};

struct monitor {
  RECT rect;
  RECT work;
  UINT dpi = default_dpi;
  std::u16string device;
};

// Windows, classes and the window tree.
struct window_table {
  std::unordered_map<HWND, window_ptr> windows;
  // Key: the lowered name for global classes (CS_GLOBALCLASS and the built-in ones); the lowered
  // name, U+0001 and the module for a module's own classes (class_key_of).
  std::map<std::u16string, std::shared_ptr<window_class>> classes;
  std::vector<HWND> top_levels;  // z-order, topmost first
  std::vector<HWND> message_windows;
  std::uintptr_t next_handle = 0x10010;
  HWND desktop = nullptr;  // the root of the tree, made on first use (desktop.cpp)
};

// Input state shared by all threads.
struct input_state {
  HWND foreground = nullptr;
  HWND capture = nullptr;  // one mouse: one capture window in the process
  std::array<BYTE, 256> async_keys{};
  POINT cursor{};
  HCURSOR cursor_shape = nullptr;
  // Double-click tracking.
  HWND last_click_hwnd = nullptr;
  UINT last_click_msg = 0;
  DWORD last_click_time = 0;
  POINT last_click_pt{};
  HWND mouse_window = nullptr;  // window under the cursor at the last move
  UINT mouse_hit = 0;
  std::deque<raw_input> raw;  // input not given to a window yet
  bool routing = false;       // a thread is giving it out
};

// System parameters the tests may change.
struct system_parameters {
  std::vector<monitor> monitors;
  BOOL keyboard_cues = FALSE;
  BOOL high_contrast = FALSE;
  UINT menu_show_delay = 400;
  UINT double_click_time = 500;
  int drag_threshold = 0;          // pixels, from the desktop; 0: the default
  unsigned hung_thread_ms = 5000;  // how long a broadcast waits for a thread to take it
};

// Hook chains of every thread, newest first.
struct hook_table {
  std::map<DWORD, std::array<std::vector<std::shared_ptr<hook_entry>>, hook_kinds>> chains;
  std::uintptr_t next_hook = 0x20000;
};

struct accelerator_tables {
  std::map<std::uintptr_t, std::vector<accelerator>> tables;
};

struct atom_tables {
  atom_table user;    // registered messages and class names
  atom_table global;  // GlobalAddAtomW
  atom_table local;   // AddAtomW
};

using thread_registry = std::map<DWORD, queue_ptr>;

// The process-wide state, in parts that each have their own lock (see guarded.hpp for the
// order in which a thread may hold several).
struct process_state {
  guarded<window_table> windows{lock_rank::windows};
  guarded<input_state> input{lock_rank::input};
  guarded<system_parameters> parameters{lock_rank::parameters};
  guarded<hook_table> hooks{lock_rank::hooks};
  guarded<accelerator_tables> accelerators{lock_rank::accelerators};
  guarded<atom_tables> atoms{lock_rank::atoms};
  guarded<thread_registry> threads{lock_rank::threads};
  // The registered message that runs a function on a window's thread, and its key; set once.
  std::atomic<UINT> internal_call{0};
  std::atomic<WPARAM> internal_call_key{0};
  std::atomic<void (*)(const char*)> exception_reporter{nullptr};
  std::atomic<display_backend*> backend{nullptr};
  std::atomic<clipboard_state*> clipboard{nullptr};  // made on first use (clipboard.cpp), never freed
  std::atomic<std::uint64_t> cursor{0};  // input.cursor packed (x low, y high), read without the lock
};

// Debug self-check of the window tree: parents list their children once, sibling lists hold
// live windows of the right kind, topmost windows come first.
bool tree_is_consistent(const window_table& t);

// Decimal text of a number.
std::u16string to_u16(long long value);

// The process-wide instance.
TESS_API process_state& state();

// Milliseconds of the process clock (steady time); manual_clock() tells whether it only moves
// when a test advances it.
std::uint64_t now_ms();
bool manual_clock();

// The calling thread's queue, created on first use.
queue_ptr current_queue();
DWORD current_thread_id();
queue_ptr queue_of_thread(DWORD tid);  // null if none

// Window lookups in the table.
window_ptr find_window(const window_table& t, HWND hwnd);
// Sets ERROR_INVALID_WINDOW_HANDLE when the handle is not a live window.
window_ptr checked_window(const window_table& t, HWND hwnd);
bool is_descendant(const window_table& t, HWND ancestor, HWND hwnd);
HWND top_level_of(const window_table& t, HWND hwnd);
std::vector<HWND> thread_top_levels(const window_table& t, DWORD tid);

// The cursor position (for messages that carry it), read without the input lock; it is set
// with set_cursor_pos under that lock.
POINT cursor_pos();
void set_cursor_pos(input_state& in, POINT pt);

// Wakes every thread waiting for messages (after the clock or input moved).
void wake_all_queues();
void wake(const queue_ptr& q);

// Calls a window procedure at the dispatch boundary: exceptions are caught and reported.
LRESULT call_proc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept;
// Delivers a message to a window on its own thread: WH_CALLWNDPROC hooks, subclasses, the
// window procedure. The window record stays alive for the call.
LRESULT deliver(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept;
// The same for posted messages (DispatchMessageW): no WH_CALLWNDPROC hooks.
LRESULT deliver_without_hooks(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept;
// A visible window of the thread with something to paint (parents before children).
HWND find_window_to_paint(const window_table& t, DWORD tid, HWND filter);
// Runs a hook chain of the calling thread; returns the first hook's result (0 if none).
LRESULT call_hooks(int kind, int code, WPARAM wp, LPARAM lp) noexcept;
bool has_hooks(int kind);

// Runs `fn` on the thread that owns `hwnd` (directly when that is the calling thread) and
// returns its result; 0 when the window is gone.
LRESULT run_on_window_thread(HWND hwnd, const std::function<LRESULT()>& fn);
// Hands `fn` to the thread that owns `hwnd` without waiting for it: the thread runs it before the
// next message it retrieves (the calling thread runs it at once). False when the window is gone.
bool hand_to_window_thread(HWND hwnd, std::function<void()> fn);
// The same for the thread `thread`, whatever becomes of its windows. False when it takes no
// messages (it has ended, or never had a queue).
bool hand_to_thread(DWORD thread, std::function<void()> fn);
// Marks the calling thread as one that never waits on a window's thread (a display's threads,
// which the windows' threads wait on in turn): from then on its broadcasts (SendMessageW to
// HWND_BROADCAST) and DPI changes are handed to each window's thread instead of sent, and return
// at once. A broadcast's lParam must then outlive the call.
TESS_API void never_wait_on_window_threads() noexcept;
bool waits_on_window_threads() noexcept;

// The session has not ended (tests start afresh).
void reset_session() noexcept;

// Answers messages sent to the calling thread by other threads. Call without any lock.
bool process_incoming(const queue_ptr& q);
// Answers sent messages that will never be handled (their window or thread is gone) with 0 and
// wakes their senders. Call without any queue lock.
void answer_unhandled(std::deque<std::shared_ptr<sent_message>>& messages);
// Posts to a queue and wakes it; takes the queue's lock.
void post_to(const queue_ptr& q, const MSG& m);
void post_input(const queue_ptr& q, const MSG& m, LPARAM extra);

// Input state when a window is hidden or about to be destroyed: capture is released, focus
// leaves it, and activation passes to another window. Call without any lock, on the
// window's thread.
void release_input_state(HWND hwnd, bool destroying);
// Activates a top-level window of the calling thread (or none); `how` is WA_ACTIVE or
// WA_CLICKACTIVE.
void activate(HWND hwnd, WORD how);
// Moves a top-level window and its children to a new DPI: WM_DPICHANGED_BEFOREPARENT to the
// children, WM_DPICHANGED with the suggested rectangle, WM_DPICHANGED_AFTERPARENT.
void change_window_dpi(HWND top, UINT dpi, RECT suggested);
// Records a key going down or up in a key-state array (bit 7 down, bit 0 toggled); the
// generic Shift, Ctrl and Alt keys and their left-hand keys move together.
void set_key_state(std::array<BYTE, 256>& keys, int vk, bool down);

// Scripted input as the headless backend produces it.
void inject_mouse(mouse_event kind, POINT screen, int wheel_delta, LPARAM extra);
void inject_key(int vk, bool down, LPARAM extra);
void inject_char(char16_t ch, LPARAM extra);
// Gives queued raw input to the windows that take it now; called by threads looking for
// messages, while their own input queue is empty. Call without any lock.
void route_raw_input(thread_queue& q);
// The deepest window under a screen point and its hit-test code (WM_NCHITTEST).
HWND hit_window(POINT screen, LRESULT* hit);
// Tells the display backend, if any, about a top-level window; call without any lock.
void backend_window_changed(HWND hwnd);
void backend_window_destroyed(HWND hwnd);
void backend_window_painted(HWND hwnd, RECT dirty_in_top);
// The display moves the pixels a scroll moved (top-level window coordinates) itself, and the
// window's `unmoved` pixels with them when given; false when it cannot.
bool backend_window_scrolled(HWND hwnd, RECT moved_in_top, POINT by, cairo_surface_t* unmoved);

// Windows whose size WM_GETMINMAXINFO limits (sizing frame or overlapped), and the limit.
bool has_size_limits(DWORD style);
SIZE limit_size(HWND hwnd, SIZE size);

// Marks the window frame (non-client area) for repainting; the client area stays valid.
void invalidate_frame(HWND hwnd);
// The class registered under `name` (a string or an atom), or null.
// The class a window of `instance` gets for `name`: the module's own class, else the global
// one, else a class registered without a module, else any module's class of that name.
std::shared_ptr<window_class> find_class(window_table& t, LPCWSTR name, HINSTANCE instance = nullptr);
// Registers the built-in classes (the dialog class) once.
void register_builtin_classes(window_table& t);
// The desktop window: the root of the window tree, covering every monitor. Made on first use.
HWND desktop_window(window_table& t);
// A parent handle as the tree keeps it: the desktop window stands for "no parent".
inline HWND tree_parent(const window_table& t, HWND parent) {
  return parent == t.desktop && parent != nullptr ? nullptr : parent;
}
// Moves the desktop window to the union of the monitors (after they changed).
void fit_desktop_to_monitors(window_table& t, const std::vector<monitor>& monitors);

}  // namespace tess::winsys::detail
