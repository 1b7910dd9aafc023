// guarded<T>: a part of the window system's state that is reachable only under its own lock.
// lock() returns an access object that holds the (non-recursive) mutex for its lifetime.
//
// Lock order: a thread holding several parts takes them in increasing lock_rank and never the
// same part twice. Debug builds check both, and call_out() checks that a thread holds no part
// of the window system when it calls user code (window, hook, dialog and timer procedures),
// since that code may call back in.
#pragma once

#include <array>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace tess::winsys::detail {

enum class lock_rank : int {
  // The X11 display backend's own locks, taken before any part of the window system.
  backend_desktop = -8,  // one desktop refresh at a time; held while windows are told of it
  backend_fetch,         // one clipboard fetch at a time
  backend_selection,     // the selection's state and the events a fetch waits for
  backend_windows,       // the X windows of the top-level windows, the cursor, the pointer grab
  backend_key_texts,     // texts of recent key presses
  backend_calls,         // calls queued for the backend's dispatcher thread
  windows = 1,           // window table: windows, classes, z-order, message windows, handles
  input,                 // input state: foreground, capture, cursor, keys, raw input, clicks
  parameters,            // system parameters: monitors, metrics, delays
  hooks,                 // hook table
  accelerators,          // accelerator tables
  atoms,                 // atom tables
  threads,               // thread-queue registry
  queue,                 // one thread's queue (any number of them one after another, never two)
  gdi,                   // GDI objects
};

namespace guard_check {

// The parts the calling thread holds, in the order taken (debug builds keep count).
struct held_locks {
  std::array<const void*, 8> parts{};
  std::array<lock_rank, 8> ranks{};
  int count = 0;
};
inline thread_local held_locks held;

inline void taking(const void* part, lock_rank rank) noexcept {
  auto& h = held;
  for (int i = 0; i < h.count; ++i) {
    assert(h.parts[static_cast<std::size_t>(i)] != part && "a window-system lock taken twice by one thread");
    assert(h.ranks[static_cast<std::size_t>(i)] < rank && "window-system locks taken out of order");
  }
  assert(h.count < static_cast<int>(h.parts.size()));
  h.parts[static_cast<std::size_t>(h.count)] = part;
  h.ranks[static_cast<std::size_t>(h.count)] = rank;
  ++h.count;
}

inline void released(const void* part) noexcept {
  auto& h = held;
  for (int i = h.count; i-- > 0;)
    if (h.parts[static_cast<std::size_t>(i)] == part) {
      for (int j = i; j + 1 < h.count; ++j) {
        h.parts[static_cast<std::size_t>(j)] = h.parts[static_cast<std::size_t>(j) + 1];
        h.ranks[static_cast<std::size_t>(j)] = h.ranks[static_cast<std::size_t>(j) + 1];
      }
      --h.count;
      return;
    }
}

// Whether the calling thread holds any part of the window system. The desktop refresh of the
// display backend tells windows of the change it made, so it may hold its lock meanwhile.
inline bool any_held() noexcept {
  for (int i = 0; i < held.count; ++i)
    if (held.ranks[static_cast<std::size_t>(i)] != lock_rank::backend_desktop) return true;
  return false;
}

}  // namespace guard_check

// A mutex that takes part in the lock-order check.
class ranked_mutex {
 public:
  explicit ranked_mutex(lock_rank rank) noexcept : rank_(rank) {}
  void lock() {
    guard_check::taking(this, rank_);
    mutex_.lock();
  }
  void unlock() noexcept {
    mutex_.unlock();
    guard_check::released(this);
  }
  // For a condition variable's wait, which lets the mutex go and takes it again.
  std::mutex& underlying() noexcept { return mutex_; }

 private:
  std::mutex mutex_;
  lock_rank rank_;
};

template <class T>
class guarded {
 public:
  // Holds the part's lock; unlock()/lock() let a caller step out for a call and come back
  // (the part may have changed meanwhile).
  class access {
   public:
    explicit access(guarded& g) : lock_(g.mutex_), value_(&g.value_) {}
    access(const access&) = delete;
    access& operator=(const access&) = delete;
    T* operator->() const noexcept {
      assert(lock_.owns_lock());
      return value_;
    }
    T& operator*() const noexcept {
      assert(lock_.owns_lock());
      return *value_;
    }
    void unlock() { lock_.unlock(); }
    void lock() { lock_.lock(); }
    // Waits on `cv` with the lock let go meanwhile. A notifier may notify after it has let the
    // lock go itself: the woken thread then finds it free.
    void wait(std::condition_variable& cv) {
      with_mutex([&](std::unique_lock<std::mutex>& l) { cv.wait(l); });
    }
    template <class Clock, class Duration>
    std::cv_status wait_until(std::condition_variable& cv,
                              const std::chrono::time_point<Clock, Duration>& t) {
      std::cv_status status = std::cv_status::no_timeout;
      with_mutex([&](std::unique_lock<std::mutex>& l) { status = cv.wait_until(l, t); });
      return status;
    }

   private:
    template <class F>
    void with_mutex(F wait) {
      assert(lock_.owns_lock());
      std::unique_lock<std::mutex> l(lock_.mutex()->underlying(), std::adopt_lock);
      wait(l);
      l.release();
    }
    std::unique_lock<ranked_mutex> lock_;
    T* value_;
  };

  template <class... Args>
  explicit guarded(lock_rank rank, Args&&... args) : mutex_(rank), value_(std::forward<Args>(args)...) {}

  access lock() { return access(*this); }

 private:
  ranked_mutex mutex_;
  T value_;
};

}  // namespace tess::winsys::detail
