// Counts the bytes the process holds on the heap (malloc and everything built on it) and the
// peak since a probe started, so that benchmarks can report the memory a structure needed.
#pragma once

#include <cstdint>

namespace bench {

std::int64_t heap_bytes_now() noexcept;
std::int64_t heap_bytes_peak() noexcept;
void reset_heap_peak() noexcept;

class heap_probe {
 public:
  heap_probe() noexcept : base_(heap_bytes_now()) { reset_heap_peak(); }
  std::int64_t peak() const noexcept { return heap_bytes_peak() - base_; }
  std::int64_t now() const noexcept { return heap_bytes_now() - base_; }

 private:
  std::int64_t base_;
};

}  // namespace bench
