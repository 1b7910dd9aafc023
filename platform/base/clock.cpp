/*
 * Supplies time from one process-wide current clock and tells registered callbacks when that clock
 * is swapped or a manual clock moves. read_clock takes its readings under the shared side of the
 * swap lock and scoped_clock swaps the pointer under the exclusive side, so one reading never
 * mixes two clocks. A swap or a move ends in notify_clock_changed, which runs the callbacks on the
 * calling thread once the swap lock is released, so a callback may itself call read_clock.
 */
#include "platform/base/clock.hpp"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "platform/base/time.hpp"

namespace tess {
namespace {

class real_clock final : public clock {
 public:
  std::int64_t system_time() const noexcept override {
    using namespace std::chrono;
    // system_clock counts from 1970; dividing nanoseconds by 100 gives ticks, and the added offset
    // moves the origin to 1601.
    return unix_epoch_ticks +
           duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
  }
  // Time since the system started, suspend included (so "now minus ticks" is the boot time).
  std::int64_t steady_time() const noexcept override {
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    // 2 s and 500 ns become 20000005 ticks.
    return static_cast<std::int64_t>(ts.tv_sec) * 10000000 + ts.tv_nsec / 100;
  }
};

struct listeners {
  std::mutex mutex;
  // Held while callbacks run, so a removed listener is never called after its destructor returned.
  std::recursive_mutex calling;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> entries;
  std::uint64_t next = 1;
};

listeners& clock_listeners() {
  static auto* l = new listeners;  // listeners may outlive static destruction
  return *l;
}

void notify_clock_changed() {
  auto& l = clock_listeners();
  // The mutex is recursive, so a callback may move the clock or destroy a listener on this same
  // thread without deadlock.
  std::lock_guard calling(l.calling);
  std::vector<std::pair<std::uint64_t, std::function<void()>>> calls;
  {
    std::lock_guard lock(l.mutex);
    // The calls run from a copy with the entries mutex free, so callbacks can add or remove
    // listeners. Each id is looked up again just before its call, because an earlier callback may
    // have removed it.
    calls = l.entries;
  }
  for (auto& call : calls) {
    const std::uint64_t id = call.first;
    bool still_listening;
    {
      std::lock_guard lock(l.mutex);
      still_listening =
          std::any_of(l.entries.begin(), l.entries.end(), [&](const auto& e) { return e.first == id; });
    }
    if (still_listening) call.second();
  }
}

// Never destroyed: pool threads read the clock until the process ends.
struct installed_clock {
  real_clock real;
  std::atomic<clock*> current{&real};
  // Held shared while reading the current clock, exclusively while swapping it.
  std::shared_mutex swap;
};

installed_clock& installed() {
  static auto* i = new installed_clock;
  return *i;
}

}  // namespace

struct manual_clock::state {
  std::atomic<std::int64_t> system_time;
  std::atomic<std::int64_t> steady_time{0};
};

manual_clock::manual_clock(std::int64_t system_time) noexcept : state_(std::make_shared<state>()) {
  state_->system_time = system_time;
}

std::int64_t manual_clock::system_time() const noexcept { return state_->system_time.load(); }
std::int64_t manual_clock::steady_time() const noexcept { return state_->steady_time.load(); }

void manual_clock::advance(std::int64_t ticks) noexcept {
  state_->system_time += ticks;
  state_->steady_time += ticks;
  notify_clock_changed();
}

void manual_clock::set_system_time(std::int64_t system_time) noexcept {
  state_->system_time = system_time;
  notify_clock_changed();
}

clock& current_clock() noexcept { return *installed().current.load(); }

clock_reading read_clock() noexcept {
  auto& i = installed();
  std::shared_lock lock(i.swap);
  const clock& c = *i.current.load();
  return {c.system_time(), c.steady_time(), c.is_manual()};
}

scoped_clock::scoped_clock(clock& c) noexcept {
  {
    std::lock_guard lock(installed().swap);
    // The destructor puts this pointer back, so nested scoped clocks must end in the reverse order
    // of their creation.
    previous_ = installed().current.exchange(&c);
  }
  notify_clock_changed();
}

scoped_clock::~scoped_clock() {
  {
    std::lock_guard lock(installed().swap);
    installed().current.store(previous_);
  }
  notify_clock_changed();
}

clock_listener::clock_listener(std::function<void()> on_change) {
  auto& l = clock_listeners();
  std::lock_guard lock(l.mutex);
  id_ = l.next++;
  l.entries.emplace_back(id_, std::move(on_change));
}

clock_listener::~clock_listener() {
  auto& l = clock_listeners();
  {
    // This lock is released before `calling` is taken: a notifier holds `calling` while it takes
    // the entries mutex, so waiting for it with this one held could deadlock.
    std::lock_guard lock(l.mutex);
    std::erase_if(l.entries, [&](const auto& e) { return e.first == id_; });
  }
  std::lock_guard calling(l.calling);  // waits for a call in progress on another thread
}

}  // namespace tess
