// A terminal's state: libvterm parses the bytes and keeps the modes and the cursor; the screen of
// rows × columns (and the alternate screen) and our own scrollback of lines that scrolled off the
// top (at most `scrollback_limit` lines as the device sent them) are kept here, in rings of rows.
// Lines are numbered from the oldest scrollback row shown (0) to the last screen row. Keys and
// pasted text are encoded by libvterm (so they follow the modes the device set) and go out through
// the output function.
// Used on one thread.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vuvurizo/terminal/detail/cluster_table.hpp"
#include "vuvurizo/terminal/detail/line_ring.hpp"
#include "vuvurizo/terminal/detail/line_wrapper.hpp"
#include "vuvurizo/terminal/detail/sequence_filter.hpp"
#include "vuvurizo/terminal/detail/unwrapped_lines.hpp"
#include "vuvurizo/terminal/terminal_cell.hpp"

struct VTerm;
struct VTermState;

namespace vuvurizo {

struct terminal_position {
  size_t line = 0;  // in the numbering of all lines (scrollback first)
  int column = 0;
  friend auto operator<=>(const terminal_position&, const terminal_position&) = default;
};

enum class key_modifiers : uint8_t { none = 0, shift = 1, alt = 2, ctrl = 4 };
constexpr key_modifiers operator|(key_modifiers a, key_modifiers b) {
  return static_cast<key_modifiers>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
constexpr bool has(key_modifiers set, key_modifiers m) {
  return (static_cast<uint8_t>(set) & static_cast<uint8_t>(m)) != 0;
}

class terminal_screen {
 public:
  // The scrollback keeps this many lines as the device sent them (a line ends where the device went
  // to a new line), each `cells_per_line` cells of a longer one counted as a line, whatever the
  // width cuts them into. It shows at most `scrollback_rows` rows of them: older rows that a narrow
  // width cuts into more wait unshown until a wider width has room for them.
  static constexpr size_t scrollback_limit = 10000;
  static constexpr size_t cells_per_line = detail::unwrapped_lines::piece_cells;
  static constexpr size_t scrollback_rows = 60000;
  using output_function = std::function<void(std::string_view bytes)>;

  terminal_screen(int rows, int columns, output_function output);
  ~terminal_screen();
  terminal_screen(const terminal_screen&) = delete;
  terminal_screen& operator=(const terminal_screen&) = delete;

  // Bytes from the device (UTF-8 and escape sequences).
  void feed(std::span<const uint8_t> bytes) { feed(bytes, {}); }
  void feed(std::string_view text) { feed({reinterpret_cast<const uint8_t*>(text.data()), text.size()}); }
  // Feeds bytes from the front of `bytes` until all are taken or `enough` answers true; it is asked
  // after writes to the parser that may have touched as many cells as 4 KiB of bytes on a 24 × 80
  // screen (cells the scrollback keeps in new memory weigh more), and after a write that sent the
  // device an answer (of a run of the same whole-screen operation, only the last is written).
  // Answers how many bytes were taken.
  size_t feed(std::span<const uint8_t> bytes, const std::function<bool()>& enough);
  void resize(int rows, int columns);
  // Blanks both screens in the theme's colours and drops the scrollback; the cursor, the modes and
  // the pen stay as the device set them.
  void clear();

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  size_t scrollback_size() const { return scrollback_.size(); }
  size_t line_count() const { return scrollback_.size() + static_cast<size_t>(rows_); }
  // Line `index` of all lines; screen rows have `columns()` cells (one of double width or height
  // keeps those past the edge of a narrower screen), scrollback lines keep the width they had
  // (trailing blanks dropped).
  terminal_line line(size_t index) const;
  // Whether line `index` holds `cells`, as `line` would answer, without copying it.
  bool line_is(size_t index, const terminal_line& cells) const;
  // A number that is new whenever line `index` may have changed, 0 past the last line: while it
  // stays the same, so do the line's cells and marks.
  uint64_t line_stamp(size_t index) const;
  // Whether line `index` goes on with the text of the line before (the device's text wrapped at
  // the right edge), and the first and last line of the wrapped line that holds line `index`.
  bool continues(size_t index) const;
  std::pair<size_t, size_t> wrapped_line(size_t index) const;
  // Whether the last cell of line `index` is the blank a wide character left there when it did
  // not fit and went on to the next line: no text.
  bool ends_in_left_blank(size_t index) const;
  // The edge of line `index`: the screen's width on the screen, the width it had in the
  // scrollback (0 past the last line).
  int edge_of(size_t index) const;
  // How many lines have scrolled off the top of the main screen into the scrollback so far,
  // those the scrollback dropped again included (a narrower or wider screen wraps them anew and
  // does not count).
  uint64_t scrolled_lines() const { return scrolled_lines_; }
  // The characters a cell of this screen's lines shows: its character with the combining marks
  // kept with it (a blank is a space). Valid until the screen is next fed or cleared.
  std::u32string_view characters(const terminal_cell& cell) const {
    return cell.ch == 0 ? U" " : clusters_.characters(cell.ch);
  }
  // The text of a line from `first` to before `last` column, trailing blanks dropped, as UTF-8.
  std::string line_text(size_t index, int first = 0, int last = -1) const;
  // The text between two positions (inclusive start, exclusive end), lines joined with "\n"
  // except where the text wrapped.
  std::string text(terminal_position from, terminal_position to) const;

  terminal_position cursor() const;  // in the numbering of all lines
  bool cursor_visible() const { return cursor_visible_; }
  // Whether the device has reversed the whole screen (cells with reverse video show unreversed).
  bool reversed() const { return reversed_; }
  // How line `index` is drawn: as the device made it (ESC # 3 to 6), in the scrollback too.
  line_size size_of_line(size_t index) const;

  // True once since the last call when anything visible changed.
  bool take_changed();

  // The view's selection: cells from one end up to before the other, either end first. It stays
  // on its text: when the oldest lines leave the scrollback its line numbers go down with them,
  // and a new width of the main screen takes it to where its cells are wrapped. It goes when the
  // device writes, erases or moves any of its cells (unless it is held), switches screens, the
  // width of the alternate screen changes or the text is cleared.
  using selection_ends = std::pair<terminal_position, terminal_position>;
  std::optional<selection_ends>& selection() { return selection_; }
  const std::optional<selection_ends>& selection() const { return selection_; }
  // While a selection is being made (a drag), what the device writes over it does not end it, and
  // an end whose line leaves the full scrollback stays at the start of the oldest line.
  void hold_selection(bool held) { selection_held_ = held; }
  // Asked, while the oldest line is still there, when an end of the selection is on it and it
  // leaves the full scrollback: true keeps the selection with that end at the start of the new
  // oldest line (the caller has kept the text that goes), false lets it go unless it is held.
  void on_selection_leaving(std::function<bool()> keep) { selection_leaving_ = std::move(keep); }

  // Input from the user, encoded for the device. `key` takes a Windows virtual-key code and
  // answers false for keys that send nothing (the caller then waits for the character).
  bool press_key(unsigned virtual_key, key_modifiers modifiers);
  void type_character(char32_t ch, key_modifiers modifiers);
  void paste(std::u32string_view text);

  // The line a view reading back shows at its top. It stays on its text as older lines leave the
  // full scrollback (on the oldest line once its own has gone) and as a new width wraps lines
  // anew (on the line with its first cell); a Clear drops it.
  std::optional<size_t>& reading_line() { return reading_line_; }

  // Whether the middle of long runs of printable ASCII goes straight into the cells (the default)
  // rather than through libvterm a character at a time: the cells come out the same either way.
  void set_direct_text(bool direct) { direct_text_ = direct; }

  // Debug self-check of the line store's invariants.
  bool self_check() const;

 private:
  friend struct state_callbacks;

  // Rows of a rectangle of the shown screen moved up (down when negative) and not yet applied to
  // the cells: a run of scrolls of one rectangle in one direction, or erases of it (a scroll by
  // its height), is applied once. `scrolled` counts the rows that leave the top of the main
  // screen for the scrollback (blank ones once the rectangle's own are gone).
  struct pending_scroll {
    int first_row, last_row, first_column, last_column;
    int downward;
    size_t scrolled;
    uint64_t scrolled_off;  // as `scrolled`, however many
    terminal_cell blank;
    bool scrolls = false;         // rows scrolled (not only erased): those it empties become single
    bool includes_erase = false;  // rows erased to the end no longer run on
  };

  const detail::line_ring& shown() const { return alternate_active_ ? alternate_ : primary_; }
  detail::line_ring& shown() { return alternate_active_ ? alternate_ : primary_; }
  // A blank cell in the current pen's colours, as erasing leaves it.
  terminal_cell blank() const;
  void erase_cells(terminal_line& row, int first, int last, const terminal_cell& erased);
  // Scrolls whole rows [first, last) up (downward > 0) or down, erasing the rows left behind
  // with `erased`; rows leaving the top of the main screen go to the scrollback.
  void scroll_rows(int first, int last, int downward, const terminal_cell& erased);
  // Scrolls (or erases, by the height or more) the rows of a rectangle, or leaves it pending with
  // the scrolls before it; false when the rectangle is not one that can wait (a wide character
  // crosses its side).
  bool defer_scroll(pending_scroll scroll);
  // Whether the pending scroll is of the same rectangle.
  bool pending_over(const pending_scroll& scroll) const;
  // Applies the pending scroll to the cells.
  void flush();
  // Drops the scrollback (CSI 3 J).
  void drop_scrollback();
  // The device erased or moved whole rows of the main screen: the rows there are where it put them.
  void device_moved_rows() {
    if (!alternate_active_) device_top_.reset();
  }
  // Its rows, those not shown and their count gone.
  void empty_scrollback();
  // The lines of the scrollback's limit that its rows and the rows not shown count.
  size_t scrollback_lines() const { return unwrapped_.lines() + scrollback_units_; }
  // What a row going into the scrollback after the others adds to the count of its lines: `cells`
  // more of the line it goes on with (`continues`) or of a new one.
  uint32_t row_units(size_t cells, bool continues);
  // Adds a row at the end of the scrollback that adds `units` to the count of its lines.
  void append_scrollback_row(terminal_line row, detail::line_marks marks, uint32_t units);
  // The oldest row shown leaves the scrollback (to wait unshown when `keep`); a selection or a
  // reading line on it moves with the line numbers (`ask`: whether `selection_leaving_` is asked,
  // not while a resize has the rows half moved). Answers storage it freed, if any.
  terminal_line leave_oldest_row(bool keep, bool ask);
  // Drops the oldest line of the limit (of the rows not shown first); answers storage it freed, if any.
  terminal_line drop_oldest(bool ask);
  // Drops the oldest lines while there are more than the limit, in a resize; answers how many rows
  // shown went.
  size_t keep_within_limit();
  // Storage of rows that left the scrollback, kept (a few, each as wide as the screen) for rows
  // that take the place of others going into it: a long line leaves with many rows, one at a time
  // goes in.
  static constexpr size_t spare_rows_kept = 64;
  std::vector<terminal_line> spare_rows_;
  void keep_spare(terminal_line storage);
  // Moves a screen row into the scrollback; answers the line to use in its place (recycled).
  // `runs_on`: the row's text wraps onto the row below it.
  terminal_line push_scrollback(terminal_line row, detail::line_marks marks, bool runs_on);
  // Cells [first, last) of shown rows [top, bottom) now hold something else: a selection over
  // any of them goes.
  void cells_changed(int top, int bottom, int first = 0, int last = std::numeric_limits<int>::max());
  // New size of both screens; the cursor moves by the deltas with the lines.
  void change_size(int rows, int columns, int& cursor_row_delta, int& cursor_column_delta);
  // Where a rewrap put the cursor: on its cell, and waiting at the edge after it when `waits`.
  // With `above`, its line went above the screen (line `line` of all lines, where it stands at
  // `line_column`, or after that cell when `line_after_cell`) and it stands on the top row.
  struct cursor_place {
    int row = 0;
    int column = 0;
    bool waits = false;
    bool above = false;
    size_t line = 0;
    int line_column = 0;
    bool line_after_cell = false;
    int sized_column = -1;  // on a line of double size: its column there, inside the width or not
  };
  // The main screen and the scrollback wrapped anew at `columns` cells and shown on `rows`: rows
  // stay where the device put them while their text fits, lines come back from the scrollback
  // only for rows added, and text that needs more rows than there are sends its top lines to the
  // scrollback, never its last ones away. Answers where the cursor (at `cursor`, waiting after
  // its character when `waiting`) went with its character; the selection and the reading line
  // stay on their text.
  cursor_place rewrap(int rows, int columns, size_t cursor_line, int cursor_column, bool waiting);
  // The lines a rewrap takes and the rows it makes, emptied, with their room kept for the next step
  // of a drag (new memory costs more than the cutting), until the device writes again.
  std::vector<detail::stored_line> rewrap_lines_, rewrap_rows_;
  void release_rewrap_room();
  // The scrollback's rows and the main screen's rows down to `last` after `lines`.
  void take_main_lines(std::vector<detail::stored_line>& lines, int last);
  // Wide characters that a one-column width kept in one cell take two again in `lines`.
  void widen_narrowed_characters(std::vector<detail::stored_line>& lines,
                                 std::span<detail::text_place> places);
  // Rows [0, dropped) of `wrapped` to wait unshown, [dropped, top) into the scrollback, the next
  // `rows` onto the main screen.
  void place_wrapped(std::vector<detail::stored_line>& wrapped, size_t dropped, size_t top, int rows,
                     int columns);
  // The main screen shown again after the alternate one, at the size of now.
  void main_screen_back();
  // Puts the cursor where the main screen's rewrap took it, once libvterm has restored it.
  void place_main_cursor();
  // Puts libvterm's cursor where a rewrap put the cursor of the main screen shown.
  void place_rewrapped_cursor(const cursor_place& at);
  // The width of the glyph just before `column` of a main screen row when nothing but blanks
  // follows it, else 0.
  int glyph_before_blanks(int row, int column) const;
  // How many cells a main screen row shows.
  int shown_width(int row) const;
  // The character (with its marks) to print again at a cell of the main screen to make libvterm
  // wait there.
  std::string glyph_at(int row, int column);
  // Whether libvterm's cursor waits to wrap; it stays as it was (a wait short of the edge only
  // where wait_inside_row can make it again).
  bool libvterm_waits();
  // Makes libvterm wait at `column` of a single-width row shown, short of its edge, as it
  // does after a double-width line waiting at its edge is made single; false where that cannot
  // be done at this width (the row's cells stay).
  bool wait_inside_row(int row, int column);
  // Cells [first, last) of shown rows [top, bottom) changed: a row whose first character they
  // touch no longer starts with the wide character that left a blank at the end of the row before.
  void forget_left_blanks(int top, int bottom, int first_column, int last_column);
  // Whether a row's text wrapped onto it ends where the cells [first, last) of `row` are erased.
  void forget_wraps(int first_row, int last_row, int first_column, int last_column);
  // libvterm's sizes of the shown rows set from theirs (it keeps them by row number).
  void tell_line_sizes();
  void tell_line_size(int row, line_size size);
  const terminal_line* line_at(size_t index) const;  // null past the last line
  const detail::line_marks* marks_at(size_t index) const;
  // The text of a line's cells [first, last); `to_edge` keeps the blanks at its end, up to the
  // edge of the screen it had.
  void append_text(std::string& text, size_t index, int first, int last, bool to_edge) const;
  // Combining marks at the front of `run` that libvterm would not join to the character before
  // them: joined to it here, and left out of the run.
  std::span<const uint8_t> join_stranded_marks(std::span<const uint8_t> run);
  // REP: the last glyph the device printed, printed `count` times more.
  void repeat_glyph(uint32_t count);
  // Moves libvterm's cursor past a combining mark it put in a cell of its own.
  void step_past_lone_mark();
  // The width of the row the last glyph went to, as libvterm counts it (half on a double-width row).
  int glyph_row_width() const { return glyph_double_width_ ? columns_ / 2 : columns_; }
  // The cell character for a character and its marks; when the cluster table is full, clusters
  // no cell names any more are freed first (at most once every `capacity` glyphs printed).
  char32_t cluster_of(std::u32string_view chars);
  void free_unused_clusters();
  bool joins_previous(char32_t ch);
  // What libvterm's own tables make of UTF-8 `text` printed at the start of a row: the first
  // glyph's width, and whether a character after it joined it.
  struct probed_glyph {
    int width = 0;
    bool joined = false;
  };
  probed_glyph probe_glyph(const std::string& text);
  // Hands a write of the filter's to libvterm, the middle of its long runs of printable ASCII
  // written here (`whole_answer`: the write is the filter's answer as it was given, so that its
  // runs are where it says).
  void write_to_parser(std::span<const uint8_t> run, bool whole_answer);
  // Puts the front of `text` (printable ASCII after the glyph libvterm just printed) into the
  // cells and moves libvterm's cursor past it, when libvterm would print it there one for one;
  // answers how many characters it took.
  size_t write_text_directly(std::span<const uint8_t> text, uint32_t mode_changes);
  // Whether neither the origin nor the insert mode is set, asked of libvterm once for each count
  // of the filter's mode changes (false, unasked, while the cursor is outside the margins).
  bool plain_text_modes(uint32_t mode_changes);
  // libvterm's answer to a query of its state (the device does not see it).
  std::string ask(std::string_view query);
  // Answers a status request that the filter kept from libvterm.
  void refuse_status_request();
  // libvterm's scroll margins as it reports them (from 1, the last row and column included; zeros
  // when it did not answer).
  struct margins {
    int top, bottom, left, right;
  };
  margins asked_margins();
  // Resets scroll margins that no longer fit a smaller size.
  void keep_margins_inside();
  // Moves a cursor that was restored outside the screen to its nearest cell.
  void keep_cursor_inside();
  // Saves the cursor as a reset leaves it, so that a restore with nothing saved since goes home
  // with the default pen and a visible cursor.
  void save_reset_cursor();
  // Makes every double-width line single width again (a one-column screen has no room for them).
  void single_width_lines();
  // The line of double size that a one-column width shows row `row` of is made single.
  void forget_held_size(int row);
  bool singling_lines_ = false;  // while it does: the lines keep the size they take again

  VTerm* vt_;
  VTermState* state_;
  detail::sequence_filter filter_;  // in front of libvterm's parser
  int rows_;
  int columns_;
  output_function output_;
  detail::line_ring primary_;
  detail::line_ring alternate_;
  bool alternate_active_ = false;
  // The main screen keeps its width while the alternate one is shown (and its rows: it is wrapped
  // anew when it is shown again), with the cursor it had.
  int primary_columns_;
  std::pair<int, int> main_cursor_{0, 0};
  std::optional<std::pair<int, int>> rewrapped_main_cursor_;  // waiting for libvterm to restore it
  detail::line_ring scrollback_{scrollback_limit};
  detail::unwrapped_lines unwrapped_;  // rows older than those of `scrollback_`, not shown
  std::deque<uint32_t> row_units_;     // what each scrollback row adds to the count of its lines
  size_t scrollback_units_ = 0;        // their sum
  size_t line_cells_ = 0;              // the cells of the last scrollback row's line so far
  // The first cell of the main screen's top row as the device last had it, while a narrower width
  // keeps it in the scrollback: a width that has room again shows the screen from there.
  std::optional<terminal_position> device_top_;
  int device_rows_ = 0;          // the rows of the screen the device had then
  size_t lines_over_limit_ = 0;  // such lines of the scrollback past its limit, until the device scrolls
  detail::cluster_table clusters_;
  char32_t repeated_glyph_ = 0;          // the cell character of the last glyph printed, with its marks
  bool repeating_cluster_ = false;       // REP prints the first character of repeated_glyph_
  bool lone_mark_ = false;               // the last glyph printed is marks alone, the cursor on it
  size_t next_cluster_sweep_ = 0;        // in printed cells
  terminal_cell pen_;                    // the attributes new characters get (ch and width unused)
  std::array<uint32_t, 256> palette_{};  // the indexed colours as 0xRRGGBB
  bool cursor_visible_ = true;
  bool reversed_ = false;
  bool changed_ = true;
  std::optional<pending_scroll> pending_;
  std::optional<selection_ends> selection_;
  bool selection_held_ = false;
  std::function<bool()> selection_leaving_;
  std::optional<size_t> reading_line_;
  std::string* answer_ = nullptr;  // collects libvterm's output while asking
  bool answered_ = false;          // output went to the device during the last write
  VTerm* probe_ = nullptr;         // tells how libvterm measures and joins characters
  // The last glyph libvterm printed, and whether the last write ended with printed text.
  int glyph_row_ = -1;
  int glyph_column_ = 0;
  int glyph_width_ = 0;
  size_t glyph_characters_ = 0;  // the characters libvterm keeps for the glyph, marks included
  bool glyph_protected_ = false;
  bool glyph_double_width_ = false;
  uint8_t glyph_double_height_ = 0;
  bool direct_text_ = true;
  // What plain_text_modes() last found, and at which count of mode changes (only the device's
  // sequences change those modes).
  bool text_modes_known_ = false;
  uint32_t text_modes_at_ = 0;
  bool plain_text_modes_ = false;
  bool text_ended_ = false;
  // Where the cursor stands after the last glyph printed (on it when it reached the edge): the
  // next glyph at the start of the row below goes on with that line's text. The row is -1 once
  // that line scrolled into the scrollback.
  struct wrap_point {
    int row, column;
    bool at_edge;
    // Cells after the glyph, when the cursor waited on it at the edge before a resize made room.
    int waited = 0;
  };
  std::optional<wrap_point> wrap_from_;
  // Puts the alternate screen's cursor back on or after the glyph (`waited` cells wide) it waited
  // on at the edge.
  void place_alternate_cursor(const wrap_point& glyph);
  bool sized_lines_ = false;                      // some line was made double width or height since the start
  std::optional<cursor_place> rewrapped_cursor_;  // where a rewrap put a cursor that waited
  // A cursor whose line a resize took above the screen, until the device moves it or writes.
  struct cursor_memory {
    size_t line;
    int column;
    bool after_cell;
    int shown_column;  // where it stands on the top row
    bool right_half;   // on the right half of a wide character
    bool narrowed;     // that one column narrowed: `column` is the whole one's
  };
  std::optional<cursor_memory> cursor_above_;
  // Where a one-column width put a cursor that stood on the right half of a wide character, until
  // the device moves it or writes; and whether the rewrap under way takes it back there.
  std::optional<std::pair<int, int>> cursor_on_right_half_;
  bool rewrap_right_half_ = false;
  // Where a resize put a cursor that the width of its line of double size kept from its cell
  // (`column`, waiting after it when `waits`), until the device moves it or writes.
  struct sized_line_cursor {
    int row, shown_column, column;
    bool waits;
  };
  std::optional<sized_line_cursor> cursor_on_sized_line_;
  // Where a resize put a cursor that waits short of the edge of its row (libvterm waits there
  // only at widths that let it), until the device moves it or writes.
  std::optional<std::pair<int, int>> wait_inside_row_;
  bool replaying_ = false;  // libvterm prints again where a cell already is: the cells stay
  bool probing_ = false;    // libvterm prints to show where its cursor goes: nothing changes
  std::optional<std::pair<int, int>> probed_;  // where the probe printed
  bool probe_scrolled_ = false;
  uint64_t scrolled_lines_ = 0;
  // Lines with cells that went to the scrollback so far, and the cells in new memory a byte may
  // have taken lately.
  size_t kept_lines_ = 0;
  size_t new_cells_per_byte_ = 0;
  // Characters printed so far (the alignment pattern's cells included), and how many a byte
  // printed lately.
  size_t printed_cells_ = 0;
  size_t printed_cells_per_byte_ = 0;
  // Until a write shows otherwise: as if every six bytes scrolled a screen full of text off.
  size_t first_new_cells_per_byte() const { return size_t(rows_) * size_t(columns_) / 6; }
};

}  // namespace vuvurizo
