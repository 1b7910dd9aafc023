// The clock behind thread-pool timers and time-outs: the real one, or a manual one that tests drive.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/base/api.hpp"

TESS_API_BEGIN

namespace tess {

// Both readings are in 100-ns ticks.
class clock {
 public:
  virtual ~clock() = default;
  // Ticks since 1601-01-01 UTC (FILETIME scale).
  virtual std::int64_t system_time() const noexcept = 0;
  // Monotonic ticks; for the real clock, since the system started.
  virtual std::int64_t steady_time() const noexcept = 0;
  // True when time moves only when told (then waiters rely on change notifications alone).
  virtual bool is_manual() const noexcept { return false; }
};

// A clock that stands still until advance() or set_system_time() moves it.
class manual_clock final : public clock {
 public:
  // Starts at the given system time (default 2024-01-01 00:00 UTC) and steady time 0.
  explicit manual_clock(std::int64_t system_time = 133485408000000000) noexcept;
  std::int64_t system_time() const noexcept override;
  std::int64_t steady_time() const noexcept override;
  bool is_manual() const noexcept override { return true; }

  // Moves both readings forward; notifies clock listeners.
  void advance(std::int64_t ticks) noexcept;
  void advance_ms(std::int64_t milliseconds) noexcept { advance(milliseconds * 10000); }
  // Jumps the wall clock only (steady time is unchanged); notifies clock listeners.
  void set_system_time(std::int64_t system_time) noexcept;

 private:
  struct state;
  std::shared_ptr<state> state_;
};

// The process's current clock (the real clock unless a test installed another). The reference is
// valid while the installed clock is; code on other threads reads through read_clock() instead.
clock& current_clock() noexcept;

// One reading of the current clock, safe against a clock being installed or removed meanwhile.
struct clock_reading {
  std::int64_t system_time = 0;
  std::int64_t steady_time = 0;
  bool manual = false;
};
clock_reading read_clock() noexcept;

// Installs a clock for the process while in scope. Install before creating timers that should
// follow it; timers set under one clock are not moved to another.
class scoped_clock {
 public:
  explicit scoped_clock(clock& c) noexcept;
  ~scoped_clock();
  scoped_clock(const scoped_clock&) = delete;
  scoped_clock& operator=(const scoped_clock&) = delete;

 private:
  clock* previous_ = nullptr;
};

// Called (on the thread that moved the clock) after the current clock changed or moved.
class clock_listener {
 public:
  explicit clock_listener(std::function<void()> on_change);
  ~clock_listener();
  clock_listener(const clock_listener&) = delete;
  clock_listener& operator=(const clock_listener&) = delete;

 private:
  std::uint64_t id_;
};

}  // namespace tess

TESS_API_END
