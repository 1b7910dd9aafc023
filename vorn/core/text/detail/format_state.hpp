// Per-call state of ts_printf::format: the conversion buffer (128 characters inline, a heap
// buffer for longer requests) and the condition stack of "?<" items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ts_printf::detail {

template <class Char>
class format_state {
 public:
  static constexpr std::size_t inline_capacity = 128;
  static constexpr int condition_capacity = 8;

  // Room for n characters; the buffer is reused by every item of the call.
  Char* reserve(std::size_t n) {
    if (n > capacity_) {
      heap_.reset(new Char[n]);
      capacity_ = n;
    }
    return capacity_ <= inline_capacity ? inline_ : heap_.get();
  }

  // Conditions. Levels beyond the stack's 8 entries are counted but not kept; "?|" and "?>"
  // without an open level do nothing.
  void push(bool value) noexcept {
    if (depth_ < condition_capacity) {
      stack_[depth_++] = value;
      false_count_ += !value;
    } else {
      ++overflow_;
    }
  }
  void pop() noexcept {
    if (overflow_ > 0) {
      --overflow_;
    } else if (depth_ > 0) {
      false_count_ -= !stack_[--depth_];
    }
  }
  void invert() noexcept {
    if (overflow_ > 0 || depth_ == 0) return;
    bool& top = stack_[depth_ - 1];
    false_count_ += top ? 1 : -1;
    top = !top;
  }
  // Whether some level of the stack is false, so output is suppressed.
  bool suppressed() const noexcept { return false_count_ > 0; }

  char16_t decimal = 0;  // the locale's decimal separator, fetched on first need

 private:
  Char inline_[inline_capacity];
  std::unique_ptr<Char[]> heap_;
  std::size_t capacity_ = inline_capacity;
  bool stack_[condition_capacity] = {};
  int depth_ = 0;
  int overflow_ = 0;
  int false_count_ = 0;
};

}  // namespace ts_printf::detail
