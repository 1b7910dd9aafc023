// The terminal view: a child window ("qvx.vuvurizo.terminal") that shows a terminal_screen in a
// monospace font at the window's DPI, sends keys and pasted text to the device, selects with the
// mouse (a drag, a word on a double click, a line on a triple click), copies and pastes through the
// clipboard, asks its owner for a context menu, and shows a status line when the port closed. The
// selection stays on its text as the device writes on, and goes when the device changes that text.
// Commands the shell routes to it ("QVX_WM_PROCESSCOMMAND") go to its owner's command callback.
// Bytes from the device may be handed in from any thread; they are fed to the screen on the
// window's thread for at most half a frame at a time, the rest after the window has taken its
// input and painted; repaints are coalesced by invalidation, at most thirty a second, and draw only
// the rows that changed, the rest moved by copying as lines scroll.
// When the device refuses what is sent, the rest of that input is dropped and the owner is told
// once the input has been handled.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/types.hpp"
#include "vuvurizo/serial/chunk_queue.hpp"
#include "vuvurizo/terminal/terminal_screen.hpp"
#include "vuvurizo/terminal/terminal_search.hpp"

namespace vuvurizo {

struct terminal_colors {
  uint32_t foreground;  // 0xRRGGBB
  uint32_t background;
  uint32_t selection_background;
  uint32_t status_foreground;
  uint32_t status_background;
  std::array<uint32_t, 16> sixteen;  // the sixteen colours in this theme's shades
};
terminal_colors light_terminal_colors();
terminal_colors dark_terminal_colors();

// Where the port's thread leaves received bytes and the closing message for the view; it
// outlives the window when the port still holds it. Past `limit` bytes it tells the sender to
// stop, and calls the room callback once the view has taken half of them.
class terminal_inbox {
 public:
  static constexpr size_t limit = 4 * 1024 * 1024;

  explicit terminal_inbox(HWND hwnd) : hwnd_(hwnd) {}
  // Any thread: bytes received from the device, all of them kept. The window is told once until
  // it has taken them all. False when the inbox is full: nothing more should come until the
  // room callback runs.
  bool receive(std::span<const uint8_t> bytes);
  // Any thread: the port has closed; the text stays and the status line shows `message`.
  void show_closed(std::u16string message);
  // A port is open again: the closing message goes.
  void reopen();
  // Called (on the taking thread) when a full inbox has room again.
  void on_room(std::function<void()> callback);

  // Window thread: replaces `into` with the oldest bytes received (up to a chunk); the storage
  // `into` had takes later bytes, so that a burst does not allocate for every read. Whether the
  // port has closed with a message.
  void take(std::vector<uint8_t>& into);
  std::optional<std::u16string> closed() const;
  void detach();

  // Bytes waiting for the view, and the storage held for them.
  size_t size() const;
  size_t capacity() const;

 private:
  mutable std::mutex mutex_;
  HWND hwnd_;                             // guarded by mutex_; null once the window is gone
  chunk_queue bytes_;                     // guarded by mutex_
  bool posted_ = false;                   // guarded by mutex_
  bool full_ = false;                     // guarded by mutex_
  std::function<void()> room_;            // guarded by mutex_
  std::optional<std::u16string> closed_;  // guarded by mutex_
};

class terminal_view {
 public:
  // False when the device refused the bytes.
  using send_function = std::function<bool(std::string_view bytes)>;

  // A child of `parent` (or a top-level window without one); null on failure.
  static HWND create(HWND parent, send_function send, HINSTANCE instance = nullptr);
  // The view of a window made by `create`, or null.
  static terminal_view* from_window(HWND hwnd);

  const std::shared_ptr<terminal_inbox>& inbox() const { return inbox_; }
  // Window thread: called once the view has shown that the port closed, and when the window is
  // being destroyed.
  void on_port_closed(std::function<void()> callback) { port_closed_ = std::move(callback); }
  void on_destroy(std::function<void()> callback) { destroyed_ = std::move(callback); }
  // Window thread: called after the input during which a send was refused; what that input
  // sends after the refusal is dropped until the callback has returned.
  void on_send_refused(std::function<void()> callback) { send_refused_ = std::move(callback); }
  void set_send(send_function send) { send_ = std::move(send); }
  // Window thread: called with whether the view has the focus when it gains or loses it, and
  // while it has it, when its selection changes or its port closes or opens again.
  void on_edit_state(std::function<void(bool focused)> callback) { edit_state_ = std::move(callback); }
  // Window thread: a command routed to the view by its id; true when the callback took it.
  void on_command(std::function<bool(WORD id)> callback) { command_ = std::move(callback); }
  // Window thread: the context menu asked for by a right click, Shift+F10 or the Menu key, with
  // the screen point it opens at (from the keyboard: below the selection's start, else the cursor).
  void on_context_menu(std::function<void(POINT at)> callback) { context_menu_ = std::move(callback); }
  // Window thread: Shift+F3, a search backward; false lets the key go to the device.
  void on_find_previous(std::function<bool()> callback) { find_previous_ = std::move(callback); }
  // Window thread: true when the key with these modifiers runs a command that acts on the view
  // now; the view then leaves that key to the shell's shortcuts. Every other key that sends
  // something goes to the device ahead of the shortcuts.
  void on_key_command(std::function<bool(unsigned virtual_key, key_modifiers modifiers)> callback) {
    key_command_ = std::move(callback);
  }

  // Window thread only:
  terminal_screen& screen() { return screen_; }
  void set_dark(bool dark);
  // Feeds every byte received so far (tests and the benchmark; the window does it from its
  // queue otherwise).
  void drain_received();
  std::optional<std::u16string> closed_message() const;
  // A new port feeds the view after it had closed: the status line goes and input is sent again;
  // the text stays.
  void reopen();
  void select(terminal_position from, terminal_position to);
  // Every line, scrollback and screen; select_none drops the selection.
  void select_all();
  void select_none();
  // Empties the view and its scrollback.
  void clear_text();
  // The selection, its start first; nothing when no cell is selected.
  std::optional<text_range> selection() const;
  // Blank rows at the bottom of the screen add no line breaks to these texts.
  std::string selected_text() const;
  std::string all_text() const;
  // Where a search starts: the end of the selection, else where the user clicked or went to
  // last, else the cursor.
  terminal_position caret() const;
  // Selects `range` and scrolls its line into sight.
  void show_found(text_range range);
  // Shows line `index` at the top, as far as the lines go, with the caret at its start; the
  // selection goes.
  void go_to_line(size_t index);
  void copy_selection();
  void paste_clipboard();
  // Received bytes fed to the screen so far.
  size_t bytes_fed() const { return bytes_fed_; }
  // The first line shown (in the screen's numbering of all lines).
  size_t top_line() const { return top_line_; }
  SIZE cell_size() const { return cell_; }
  bool self_check() const;

 private:
  terminal_view(HWND hwnd, send_function send);
  ~terminal_view();
  static LRESULT window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

  void on_paint();
  void on_size();
  void on_dpi_changed();
  bool wants_key(unsigned virtual_key) const;
  bool on_key_down(unsigned virtual_key);
  void on_char(char16_t unit);
  void on_mouse_down(LPARAM lparam);
  void on_double_click(LPARAM lparam);
  void on_mouse_move(WPARAM wparam, LPARAM lparam);
  void on_mouse_up(LPARAM lparam);
  // The end of the selection being made at a point of the pointer.
  void drag_to(LPARAM lparam);
  void open_context_menu(LPARAM lparam);
  void on_wheel(WPARAM wparam);
  void on_received();
  // Feeds the rest of the received bytes once the window has taken its input and painted.
  void feed_later();
  void on_closed();
  void on_refused();
  void on_timer(UINT_PTR id);
  void repaint_soon();
  void edit_state_changed();

  void update_font();
  void scroll_to(size_t top);
  void follow_output();
  terminal_position position_at(POINT pt) const;
  // The cell under the point (position_at gives the nearest boundary between cells).
  terminal_position cell_at(POINT pt) const;
  // The run of cells of one kind around `at`: a word, blanks, or one punctuation character repeated.
  text_range word_at(terminal_position at) const;
  std::string text_between(terminal_position from, terminal_position to) const;
  // The screen asks before the oldest line leaves with an end of the selection on it: its
  // selected text is kept in `gone_`.
  bool keep_leaving_text();
  // The selection set anew (none: dropped); what was kept of the last one goes.
  void set_selection(std::optional<terminal_screen::selection_ends> ends);
  int text_rows() const;
  // How a row is drawn: a row whose look changed is drawn again.
  struct row_look {
    terminal_line cells;
    line_size size = line_size::normal;
    int cursor = -1;                         // the cursor's column, -1 when it is not drawn on the row
    int selected_from = 0, selected_to = 0;  // the selected columns
    uint64_t stamp = 0;                      // the line's stamp when its cells were taken
    friend bool operator==(const row_look&, const row_look&) = default;
  };
  row_look look_of(size_t index) const;
  // Whether line `index` still looks as `drawn` (look_of without copying the line); when it does,
  // `drawn` takes the line's stamp of now.
  bool looks_as(size_t index, row_look& drawn) const;
  // The look of line `index` but its cells.
  row_look marks_of(size_t index) const;
  // Which line this is among all the lines that ever scrolled through the view.
  uint64_t line_number(size_t index) const;
  // Invalidates the rows whose look differs from what was drawn; when the view's lines moved by
  // fewer rows than it shows, the drawn rows move by copying first.
  void invalidate_changes();
  void invalidate_all();
  // Where the pixels of a row drawn with `look` end: past it the row shows the plain background.
  int ink_end(const row_look& look, int width) const;
  // From where shown row `row` is known to show the plain background (`width` when not known).
  int plain_from(int row, int width) const;
  // Forgets what was known plain when the rows or the width changed.
  void check_plain(int rows, int width);
  // Draws line `index`, whose cells are `cells`, at `y`: the cells that start left of `right`
  // (the paint's right edge).
  void paint_line(HDC dc, size_t index, const terminal_line& cells, int y, int right);
  // A cell's colour as this theme draws it.
  uint32_t shade(uint32_t color, uint32_t theme_default) const;

  HWND hwnd_;
  send_function send_;
  terminal_screen screen_;
  terminal_colors colors_;
  HFONT font_ = nullptr;
  HFONT bold_font_ = nullptr;
  HFONT italic_font_ = nullptr;
  HFONT bold_italic_font_ = nullptr;
  SIZE cell_{8, 16};
  int ascent_ = 12;
  size_t top_line_ = 0;
  bool following_ = true;  // the view keeps the last line in sight (else the screen keeps its top line)
  bool selecting_ = false;
  // When and where the last double click was: a press soon after at the same place is a triple one.
  struct click {
    LONG time;
    POINT pt;
  };
  std::optional<click> double_click_;
  // Kept by the screen, which drops it when the device changes the text under it.
  std::optional<terminal_screen::selection_ends>& selection_;
  // The selection's text on lines that left the full scrollback, from where the first of its ends
  // that went stood up to the oldest line now. An end that went stands at the oldest line's start;
  // here it keeps its place in this text.
  struct gone_text {
    std::string text;
    std::optional<size_t> first, second;
  };
  gone_text gone_;
  // A drag moved the pointer and no key was pressed since: Ctrl+C then never reaches the device.
  bool dragged_ = false;
  POINT drag_point_{};  // where the drag's end was last taken, in client pixels
  std::optional<terminal_position> caret_;
  char16_t pending_high_surrogate_ = 0;
  bool control_sent_ = false;  // the last key-down sent a control character; its text is not typed
  std::shared_ptr<terminal_inbox> inbox_;
  std::vector<uint8_t> unfed_;  // taken from the inbox; fed to the screen up to unfed_offset_
  size_t unfed_offset_ = 0;
  size_t bytes_fed_ = 0;
  // The look each shown row was last drawn with (none: not drawn), the line number of the top
  // row then, and whether the screen was reversed.
  std::vector<std::optional<row_look>> drawn_;
  uint64_t drawn_top_ = 0;
  bool drawn_reversed_ = false;
  // Per shown row, the x from which its pixels are the plain background, for a client `plain_width_`
  // wide: a log of short lines on a wide window then invalidates, scrolls and sends only the part
  // of its rows that holds text.
  std::vector<int> plain_from_;
  int plain_width_ = 0;
  uint64_t last_repaint_ms_ = 0;
  bool repaint_timer_ = false;
  bool feed_timer_ = false;  // the rest of the received bytes waits for the feed timer
  std::optional<std::u16string> closed_;
  std::function<void()> port_closed_;
  std::function<void()> destroyed_;
  std::function<void()> send_refused_;
  std::function<void(bool)> edit_state_;
  std::function<bool(WORD)> command_;
  std::function<bool()> find_previous_;
  std::function<void(POINT)> context_menu_;
  std::function<bool(unsigned, key_modifiers)> key_command_;
  bool refusing_ = false;  // a send was refused and the owner has not been told yet
};

}  // namespace vuvurizo
