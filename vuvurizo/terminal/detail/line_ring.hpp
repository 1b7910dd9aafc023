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
  explicit line_ring(size_t capacity = 0) : slots_(capacity), capacity_(capacity) {}

  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool full() const { return size_ == capacity_; }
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
    head_ = head_ == 0 ? capacity_ - 1 : head_ - 1;
    slots_[head_] = std::move(line);
    ++size_;
  }
  terminal_line pop_front() {
    terminal_line line = std::move(slots_[head_]);
    head_ = head_ + 1 == capacity_ ? 0 : head_ + 1;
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
    if (capacity_ != slots_.size() || size_ > capacity_) return false;
    if (capacity_ != 0 && head_ >= capacity_) return false;
    for (size_t free = size_; free < capacity_; ++free)
      if (!slots_[slot(free)].empty()) return false;
    return true;
  }

 private:
  size_t slot(size_t index) const {
    size_t at = head_ + index;
    return at >= capacity_ ? at - capacity_ : at;
  }

  std::vector<terminal_line> slots_;
  size_t capacity_;  // slots_.size(), kept so that finding a line needs no division
  size_t head_ = 0;
  size_t size_ = 0;
};

}  // namespace vuvurizo::detail
