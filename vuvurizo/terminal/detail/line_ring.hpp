// Lines of terminal cells in a circular buffer of fixed capacity, each with its marks. Lines move
// between the ends by moving their vectors, never their cells: the screen's rows and the
// scrollback are kept in rings so that a scroll costs a few pointer moves however wide the lines
// are. Each line carries a stamp that is new whenever its cells or marks may have changed (any
// access that could write them), so that a reader can tell an unchanged line without reading it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "vuvurizo/terminal/terminal_cell.hpp"

namespace vuvurizo::detail {

// What a line carries besides its cells.
struct line_marks {
  bool continues = false;  // the text wrapped onto this line from the one before
  // With `continues`: the line before ends in the blank that this line's first character, too
  // wide to fit there, left at its edge.
  bool left_blank = false;
  // A scrollback line whose cells are kept as runs: a cell followed by one of width 3 (which no
  // cell shown has) stands for that cell as many times as the second one's `ch` says.
  bool runs = false;
  line_size size = line_size::normal;
  // A line of double size that a one-column width shows single, cut into rows: the size it takes
  // again at a wider width (on each of its rows), and whether this row goes on with the rows of
  // the same line before it.
  line_size held_size = line_size::normal;
  bool held_goes_on = false;
  uint32_t columns = 0;  // the screen's width when the line was a row (its cells may be fewer)
  friend bool operator==(const line_marks&, const line_marks&) = default;
};

class line_ring {
 public:
  explicit line_ring(size_t capacity = 0)
      : slots_(capacity), marks_(capacity), stamps_(capacity), capacity_(capacity), clock_(take_stamps()) {}
  // Two rings giving out stamps from one range could stamp different lines alike.
  line_ring(const line_ring&) = delete;
  line_ring& operator=(const line_ring&) = delete;
  line_ring(line_ring&& other) noexcept { *this = std::move(other); }
  line_ring& operator=(line_ring&& other) noexcept {
    slots_ = std::move(other.slots_);
    marks_ = std::move(other.marks_);
    stamps_ = std::move(other.stamps_);
    capacity_ = std::exchange(other.capacity_, 0);
    head_ = std::exchange(other.head_, 0);
    size_ = std::exchange(other.size_, 0);
    clock_ = std::exchange(other.clock_, take_stamps());
    other.slots_.clear();
    other.marks_.clear();
    other.stamps_.clear();
    return *this;
  }

  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool full() const { return size_ == capacity_; }
  bool empty() const { return size_ == 0; }

  // Line `index` counted from the front. The writable forms stamp the line anew. Inlined: the
  // screen takes a row for every character it prints.
  [[gnu::always_inline]] terminal_line& operator[](size_t index) {
    const size_t at = slot(index);
    stamps_[at] = next_stamp();
    return slots_[at];
  }
  const terminal_line& operator[](size_t index) const { return slots_[slot(index)]; }
  line_marks& marks(size_t index) {
    const size_t at = slot(index);
    stamps_[at] = next_stamp();
    return marks_[at];
  }
  const line_marks& marks(size_t index) const { return marks_[slot(index)]; }
  // Never 0; equal stamps of lines of any two rings mean the same cells and marks.
  uint64_t stamp(size_t index) const { return stamps_[slot(index)]; }

  // Adding needs room (not full); taking needs a line (not empty).
  void push_back(terminal_line line, line_marks marks = {}) {
    slots_[slot(size_)] = std::move(line);
    marks_[slot(size_)] = marks;
    stamps_[slot(size_)] = next_stamp();
    ++size_;
  }
  void push_front(terminal_line line, line_marks marks = {}) {
    head_ = head_ == 0 ? capacity_ - 1 : head_ - 1;
    slots_[head_] = std::move(line);
    marks_[head_] = marks;
    stamps_[head_] = next_stamp();
    ++size_;
  }
  // The marks of the line taken go to `marks` when given.
  terminal_line pop_front(line_marks* marks = nullptr) {
    if (marks) *marks = marks_[head_];
    terminal_line line = std::move(slots_[head_]);
    head_ = head_ + 1 == capacity_ ? 0 : head_ + 1;
    --size_;
    return line;
  }
  terminal_line pop_back(line_marks* marks = nullptr) {
    --size_;
    if (marks) *marks = marks_[slot(size_)];
    return std::move(slots_[slot(size_)]);
  }
  // Room for `capacity` lines (never fewer than it holds); the lines, their marks and stamps stay.
  void grow(size_t capacity) {
    if (capacity <= capacity_) return;
    std::vector<terminal_line> slots(capacity);
    std::vector<line_marks> marks(capacity);
    std::vector<uint64_t> stamps(capacity);
    for (size_t line = 0; line < size_; ++line) {
      slots[line] = std::move(slots_[slot(line)]);
      marks[line] = marks_[slot(line)];
      stamps[line] = stamps_[slot(line)];
    }
    slots_ = std::move(slots);
    marks_ = std::move(marks);
    stamps_ = std::move(stamps);
    capacity_ = capacity;
    head_ = 0;
  }
  void swap_lines(size_t a, size_t b) {
    std::swap(slots_[slot(a)], slots_[slot(b)]);
    std::swap(marks_[slot(a)], marks_[slot(b)]);
    std::swap(stamps_[slot(a)], stamps_[slot(b)]);
  }

  // Debug self-check: the front and the count lie inside the buffer, and the free slots hold no
  // cells (taken lines were moved out).
  bool self_check() const {
    if (capacity_ != slots_.size() || capacity_ != marks_.size() || capacity_ != stamps_.size() ||
        size_ > capacity_)
      return false;
    if (capacity_ != 0 && head_ >= capacity_) return false;
    for (size_t free = size_; free < capacity_; ++free)
      if (!slots_[slot(free)].empty()) return false;
    for (size_t line = 0; line < size_; ++line)
      if (stamp(line) == 0 || stamp(line) > clock_) return false;
    return true;
  }

 private:
  // Each ring gives out the stamps of a range of its own, and takes a new range when it has given
  // out all of one.
  static constexpr uint64_t stamps_in_range = uint64_t{1} << 32;
  static uint64_t take_stamps() {
    static std::atomic<uint64_t> next_range{1};
    return next_range.fetch_add(1, std::memory_order_relaxed) * stamps_in_range;
  }
  uint64_t next_stamp() {
    if (++clock_ % stamps_in_range == 0) [[unlikely]]
      return new_range();
    return clock_;
  }
  // Out of line, so that the accesses that stamp stay small enough to inline.
  [[gnu::noinline]] uint64_t new_range() {
    clock_ = take_stamps() + 1;
    return clock_;
  }

  size_t slot(size_t index) const {
    size_t at = head_ + index;
    return at >= capacity_ ? at - capacity_ : at;
  }

  std::vector<terminal_line> slots_;
  std::vector<line_marks> marks_;
  std::vector<uint64_t> stamps_;
  size_t capacity_ = 0;  // slots_.size(), kept so that finding a line needs no division
  size_t head_ = 0;
  size_t size_ = 0;
  uint64_t clock_ = 0;  // the last stamp given out
};

}  // namespace vuvurizo::detail
