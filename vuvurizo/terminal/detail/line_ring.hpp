// Lines of terminal cells in a circular buffer of fixed capacity. Lines move between the ends by
// moving their vectors, never their cells: the screen's rows and the scrollback are kept in rings
// so that a scroll costs a few pointer moves however wide the lines are.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "vuvurizo/terminal/terminal_cell.hpp"

namespace vuvurizo::detail {

class line_ring {
 public:
  explicit line_ring(size_t capacity = 0) : slots_(capacity) {}

  size_t size() const { return size_; }
  size_t capacity() const { return slots_.size(); }
  bool full() const { return size_ == slots_.size(); }
  bool empty() const { return size_ == 0; }

  // Line `index` counted from the front.
  terminal_line& operator[](size_t index) { return slots_[slot(index)]; }
  const terminal_line& operator[](size_t index) const { return slots_[slot(index)]; }

  // Adding needs room (not full); taking needs a line (not empty).
  void push_back(terminal_line line) {
    slots_[slot(size_)] = std::move(line);
    ++size_;
  }
  void push_front(terminal_line line) {
    head_ = head_ == 0 ? slots_.size() - 1 : head_ - 1;
    slots_[head_] = std::move(line);
    ++size_;
  }
  terminal_line pop_front() {
    terminal_line line = std::move(slots_[head_]);
    head_ = head_ + 1 == slots_.size() ? 0 : head_ + 1;
    --size_;
    return line;
  }
  terminal_line pop_back() {
    --size_;
    return std::move(slots_[slot(size_)]);
  }

  // Debug self-check: the front and the count lie inside the buffer, and the free slots hold no
  // cells (taken lines were moved out).
  bool self_check() const {
    if (size_ > slots_.size()) return false;
    if (!slots_.empty() && head_ >= slots_.size()) return false;
    for (size_t free = size_; free < slots_.size(); ++free)
      if (!slots_[slot(free)].empty()) return false;
    return true;
  }

 private:
  size_t slot(size_t index) const {
    size_t at = head_ + index;
    return at >= slots_.size() ? at - slots_.size() : at;
  }

  std::vector<terminal_line> slots_;
  size_t head_ = 0;
  size_t size_ = 0;
};

}  // namespace vuvurizo::detail
