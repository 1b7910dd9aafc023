/*
 * Replaces malloc and its relatives with wrappers that call glibc's allocator and keep a running
 * total of bytes held. Blocks are measured by their usable size, both when they are added and when
 * they are taken off, so the two sides balance. The total and its peak are relaxed atomics, since
 * several threads may allocate at once. The functions at the end read them for the probes; under
 * AddressSanitizer they stay at zero.
 */
#include "bench/listview/heap_probe.hpp"

#include <malloc.h>

#include <atomic>
#include <cstddef>

// glibc's own allocator entry points, which the definitions below wrap.
extern "C" {
void* __libc_malloc(std::size_t);
void __libc_free(void*);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace {

std::atomic<std::int64_t> current{0};
std::atomic<std::int64_t> peak{0};

}  // namespace

// Under AddressSanitizer the allocator belongs to the sanitizer: nothing is counted then.
#if !defined(__SANITIZE_ADDRESS__)

namespace {

// fetch_add returns the old total, hence the second + n. A failed exchange reloads p, so the loop
// ends once the peak is at least now, whichever thread raised it. A shrinking realloc passes a
// negative n.
void grew(std::int64_t n) noexcept {
  const std::int64_t now = current.fetch_add(n, std::memory_order_relaxed) + n;
  std::int64_t p = peak.load(std::memory_order_relaxed);
  while (now > p && !peak.compare_exchange_weak(p, now, std::memory_order_relaxed)) {
  }
}

// Null counts as 0, so a failed allocation or free(nullptr) leaves the total alone.
std::int64_t size_of(void* p) noexcept { return p ? static_cast<std::int64_t>(malloc_usable_size(p)) : 0; }

void* noted(void* p) noexcept {
  grew(size_of(p));
  return p;
}

}  // namespace

extern "C" {

void* malloc(std::size_t n) { return noted(__libc_malloc(n)); }
void free(void* p) {
  // The size must be read while the block is still allocated.
  current.fetch_sub(size_of(p), std::memory_order_relaxed);
  __libc_free(p);
}
void* calloc(std::size_t n, std::size_t size) { return noted(__libc_calloc(n, size)); }
void* realloc(void* p, std::size_t n) {
  // Read first, as p may be gone after the call.
  const std::int64_t old = size_of(p);
  void* q = __libc_realloc(p, n);
  // On success only the difference counts: from 104 to 200 bytes adds 96. Null with n == 0 means
  // the block was freed; null otherwise means failure, and the old block stays counted.
  if (q) {
    grew(size_of(q) - old);
  } else if (n == 0) {
    current.fetch_sub(old, std::memory_order_relaxed);
  }
  return q;
}
void* memalign(std::size_t align, std::size_t n) { return noted(__libc_memalign(align, n)); }
void* aligned_alloc(std::size_t align, std::size_t n) { return noted(__libc_memalign(align, n)); }
int posix_memalign(void** out, std::size_t align, std::size_t n) {
  void* p = __libc_memalign(align, n);
  if (!p) return 12;  // ENOMEM
  *out = noted(p);
  return 0;
}

}  // extern "C"

#endif

namespace bench {

std::int64_t heap_bytes_now() noexcept { return current.load(std::memory_order_relaxed); }
std::int64_t heap_bytes_peak() noexcept { return peak.load(std::memory_order_relaxed); }
void reset_heap_peak() noexcept {
  peak.store(current.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

}  // namespace bench
