// Internals of the thread pool: pools with their worker threads, the callback objects (work,
// timer, wait) and the reactor thread that fires timers and watches handles.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/base/threadpool.hpp"

namespace tess::detail {

class tp_object;

// One queued callback. An object callback runs only if the object's cancel epoch is unchanged.
struct tp_task {
  std::shared_ptr<tp_object> object;
  PTP_SIMPLE_CALLBACK simple = nullptr;
  void* context = nullptr;
  std::uint64_t epoch = 0;
  DWORD wait_result = 0;
};

}  // namespace tess::detail

struct TP_POOL : std::enable_shared_from_this<TP_POOL> {
  // Queues a task and starts a thread when no idle one will take it. False when no thread can run it.
  bool enqueue(tess::detail::tp_task task) noexcept;
  bool set_minimum(DWORD minimum) noexcept;
  void set_maximum(DWORD maximum) noexcept;
  void close() noexcept;
  bool may_run_long() noexcept;

  std::shared_ptr<TP_POOL> self;  // the creator's reference, dropped by CloseThreadpool

 private:
  // An idle worker, parked on its own word until a submitter hands it a task (or none, to end).
  // word: 0 parked, 2 parked and asleep in the kernel, 1 handed over.
  struct parked_worker {
    std::atomic<std::uint32_t> word{0};
    std::optional<tess::detail::tp_task> task;
  };

  bool start_thread_locked() noexcept;
  void worker() noexcept;
  // Sleeps until handed over; false when the idle lifetime ran out first and nobody took `me`.
  bool park(parked_worker& me, std::unique_lock<std::mutex>& lock) noexcept;
  static void hand_over(parked_worker& to) noexcept;

  std::mutex mutex_;
  // Idle workers, the most recently idle (cache-warm) last; a submission goes to the last one.
  std::vector<parked_worker*> idle_;
  std::deque<tess::detail::tp_task> queue_;
  DWORD threads_ = 0;
  // Workers back from a callback that have not yet taken the next task or parked: they will
  // take queued tasks, so no thread is started for those.
  std::atomic<DWORD> returning_{0};
  DWORD minimum_ = 0;
  DWORD maximum_ = 512;
  bool closed_ = false;
};

struct TP_CALLBACK_INSTANCE {
  TP_POOL* pool = nullptr;
  HANDLE event_on_return = nullptr;
};

namespace tess::detail {

std::shared_ptr<TP_POOL> default_pool() noexcept;
std::shared_ptr<TP_POOL> pool_of(PTP_CALLBACK_ENVIRON env) noexcept;

// What work items, timers and waits share: the pool they run on and the count of queued and
// running callbacks that WaitFor…Callbacks waits for.
class tp_object : public std::enable_shared_from_this<tp_object> {
 public:
  explicit tp_object(std::shared_ptr<TP_POOL> pool, void* context) noexcept
      : pool_(std::move(pool)), context_(context) {}
  virtual ~tp_object() = default;

  void submit(DWORD wait_result = 0) noexcept;
  // Runs one queued callback unless it was cancelled.
  void run(const tp_task& task, TP_CALLBACK_INSTANCE& instance) noexcept;
  void wait_callbacks(bool cancel_pending) noexcept;

  std::shared_ptr<tp_object> self;  // the creator's reference, dropped by Close…

 protected:
  virtual void invoke(TP_CALLBACK_INSTANCE& instance, DWORD wait_result) noexcept = 0;
  void* context() const noexcept { return context_; }

 private:
  std::shared_ptr<TP_POOL> pool_;
  void* context_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::uint64_t epoch_ = 0;
  DWORD pending_ = 0;
  DWORD running_ = 0;
};

}  // namespace tess::detail

struct TP_WORK final : tess::detail::tp_object {
  TP_WORK(std::shared_ptr<TP_POOL> pool, PTP_WORK_CALLBACK callback, void* context)
  noexcept : tp_object(std::move(pool), context), callback_(callback) {}

 private:
  void invoke(TP_CALLBACK_INSTANCE& instance, DWORD) noexcept override {
    callback_(&instance, context(), this);
  }
  PTP_WORK_CALLBACK callback_;
};

struct TP_TIMER final : tess::detail::tp_object {
  TP_TIMER(std::shared_ptr<TP_POOL> pool, PTP_TIMER_CALLBACK callback, void* context)
  noexcept : tp_object(std::move(pool), context), callback_(callback) {}

  // Reactor state, guarded by the reactor's lock.
  std::optional<std::pair<std::int64_t, std::uint64_t>> key;  // position in the reactor's timer map
  DWORD period_ms = 0;

 private:
  void invoke(TP_CALLBACK_INSTANCE& instance, DWORD) noexcept override {
    callback_(&instance, context(), this);
  }
  PTP_TIMER_CALLBACK callback_;
};

struct TP_WAIT final : tess::detail::tp_object {
  TP_WAIT(std::shared_ptr<TP_POOL> pool, PTP_WAIT_CALLBACK callback, void* context)
  noexcept : tp_object(std::move(pool), context), callback_(callback) {}

  // Reactor state, guarded by the reactor's lock.
  std::shared_ptr<tess::kernel_object> watched;
  std::optional<std::int64_t> deadline;  // steady ticks

 private:
  void invoke(TP_CALLBACK_INSTANCE& instance, DWORD result) noexcept override {
    callback_(&instance, context(), this, result);
  }
  PTP_WAIT_CALLBACK callback_;
};

namespace tess::detail {

// The one thread that turns due timers and signalled or timed-out waits into queued callbacks.
class reactor {
 public:
  static reactor& instance() noexcept;

  // due: null = cancel; see SetThreadpoolTimer.
  void set_timer(TP_TIMER& timer, const FILETIME* due, DWORD period_ms) noexcept;
  bool timer_set(TP_TIMER& timer) noexcept;
  void set_wait(TP_WAIT& wait, std::shared_ptr<kernel_object> object, const FILETIME* timeout) noexcept;

 private:
  reactor() noexcept;
  void start_locked() noexcept;
  void loop() noexcept;
  void wake() noexcept;
  void check() const noexcept;
  std::int64_t steady_deadline(const FILETIME& due) const noexcept;

  std::mutex mutex_;
  std::map<std::pair<std::int64_t, std::uint64_t>, std::shared_ptr<TP_TIMER>> timers_;
  std::vector<std::shared_ptr<TP_WAIT>> waits_;
  std::uint64_t sequence_ = 0;
  int wake_fd_ = -1;
  bool running_ = false;
};

}  // namespace tess::detail
