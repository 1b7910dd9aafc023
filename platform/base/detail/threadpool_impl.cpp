/*
 * Runs callbacks on worker threads and turns due timers and signalled waits into such callbacks. A
 * submission is counted on its object, then handed to a parked worker or queued; the worker runs
 * it through the object, which drops it if it was cancelled meanwhile. One reactor thread sleeps
 * in poll until a deadline, a watched descriptor or a wake-up, and submits from there. Pool,
 * object and reactor have separate mutexes. The reactor submits with its own lock held, so nothing
 * may call into it while holding an object's or a pool's lock.
 */
#include "platform/base/detail/threadpool_impl.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "platform/base/clock.hpp"
#include "platform/base/event.hpp"
#include "platform/base/futex_word.hpp"
#include "platform/base/last_error_translation.hpp"
#include "platform/base/thread_start.hpp"

namespace {

// The callback object whose callback runs on this thread, if any.
thread_local const tess::detail::tp_object* t_running_object = nullptr;

// Threads above the pool's minimum end after this long without work.
constexpr auto idle_thread_lifetime = std::chrono::seconds(10);

}  // namespace

bool TP_POOL::start_thread_locked() noexcept {
  // The captured shared_ptr keeps the pool alive until worker() returns. The caller holds mutex_,
  // so the new worker cannot look at threads_ before it has been counted.
  if (!tess::translate_to_last_error(
          [&] { tess::start_thread([pool = shared_from_this()] { pool->worker(); }).detach(); }))
    return false;
  ++threads_;
  return true;
}

// The word is set after the pool lock is released, so the woken worker never runs into it.
void TP_POOL::hand_over(parked_worker& to) noexcept {
  // The release publishes the task written beforehand. An old value of 0 means the worker is not
  // yet asleep and will see the 1 itself, so the system call is saved.
  if (to.word.exchange(1, std::memory_order_release) == 2) tess::futex_wake_one(to.word);
}

bool TP_POOL::enqueue(tess::detail::tp_task task) noexcept {
  std::unique_lock lock(mutex_);
  // Direct hand-over needs an empty queue, or the new task would overtake older ones.
  if (!idle_.empty() && queue_.empty()) {
    parked_worker* w = idle_.back();
    idle_.pop_back();
    w->task.emplace(std::move(task));
    lock.unlock();
    hand_over(*w);
    return true;
  }
  if (!tess::translate_to_last_error([&] { queue_.push_back(std::move(task)); })) return false;
  // Returning workers look at the queue next: with two returning, two queued tasks need no thread,
  // while a third starts one if the maximum allows. A failed start matters only when no worker
  // exists to reach the task; it is then still the last one in the queue and can be taken back.
  if (returning_.load(std::memory_order_relaxed) < queue_.size() && threads_ < maximum_ &&
      !start_thread_locked() && threads_ == 0) {
    queue_.pop_back();
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  return true;
}

bool TP_POOL::park(parked_worker& me, std::unique_lock<std::mutex>& lock) noexcept {
  // Reset before `me` is listed, because a submitter may fill it as soon as the lock is released.
  // On a hand-over this method returns without the lock.
  me.word.store(0, std::memory_order_relaxed);
  me.task.reset();
  idle_.push_back(&me);
  lock.unlock();
  const auto until = std::chrono::steady_clock::now() + idle_thread_lifetime;
  bool expired = false, taken = false;
  for (;;) {
    std::uint32_t w = me.word.load(std::memory_order_acquire);
    if (w == 1) return true;
    if (expired) {
      // Removal from idle_ under the lock decides the race. If `me` is still listed, nobody can
      // hand over any more; if not, a hand-over is certain and must be awaited without a time
      // limit.
      lock.lock();
      auto it = std::find(idle_.begin(), idle_.end(), &me);
      if (it != idle_.end()) {
        idle_.erase(it);
        return false;  // with the lock held
      }
      // Taken just now: the hand-over follows, however late its thread runs.
      lock.unlock();
      expired = false;
      taken = true;
      continue;
    }
    // Announces the sleep. If the exchange fails, the hand-over has arrived and the loop reads it.
    // The futex sleeps only while the word is still 2, so a hand-over just before the call is not
    // missed.
    if (w == 0 && !me.word.compare_exchange_strong(w, 2, std::memory_order_acquire)) continue;
    if (taken) {
      tess::futex_wait(me.word, 2);
      continue;
    }
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      expired = true;
      continue;
    }
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec relative{time_t(ns / 1000000000), long(ns % 1000000000)};
    tess::futex_wait(me.word, 2, &relative);
  }
}

void TP_POOL::worker() noexcept {
  parked_worker me;
  std::unique_lock lock(mutex_);
  for (;;) {
    std::optional<tess::detail::tp_task> task;
    // Looked at before closed_, so a closing pool still runs the tasks it has queued.
    if (!queue_.empty()) {
      task.emplace(std::move(queue_.front()));
      queue_.pop_front();
      lock.unlock();
    } else if (closed_) {
      --threads_;
      return;
    } else if (park(me, lock)) {
      task = std::move(me.task);  // empty when the pool closes
    } else if (threads_ > minimum_) {
      // The lock has been held since `me` left idle_, so no submission can count on this thread in
      // between.
      --threads_;
      return;
    } else {
      continue;  // the lock is held again: look once more
    }
    if (task) {
      TP_CALLBACK_INSTANCE instance{this};
      if (task->object)
        task->object->run(*task, instance);
      else
        task->simple(&instance, task->context);
      if (instance.event_on_return != nullptr) SetEvent(instance.event_on_return);
      task.reset();  // drop the object reference outside the pool lock
      // Raised before taking the lock, so a submitter that gets there first knows this worker is
      // coming. Lowered under the lock, right before the queue is examined.
      returning_.fetch_add(1, std::memory_order_relaxed);
      lock.lock();
      returning_.fetch_sub(1, std::memory_order_relaxed);
    } else {
      lock.lock();
    }
  }
}

bool TP_POOL::set_minimum(DWORD minimum) noexcept {
  std::lock_guard lock(mutex_);
  minimum_ = minimum;
  if (maximum_ < minimum_) maximum_ = minimum_;
  while (threads_ < minimum_) {
    if (!start_thread_locked()) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return false;
    }
  }
  return true;
}

void TP_POOL::set_maximum(DWORD maximum) noexcept {
  std::lock_guard lock(mutex_);
  // At least one thread must remain possible, or queued tasks would never run. Lowering the limit
  // stops no running thread; surplus workers end after idling.
  maximum_ = std::max<DWORD>(maximum, 1);
  if (minimum_ > maximum_) minimum_ = maximum_;
}

void TP_POOL::close() noexcept {
  std::unique_lock lock(mutex_);
  closed_ = true;
  // Taking the list makes this call owe each parked worker its hand-over. A worker whose time runs
  // out now finds itself unlisted and waits for it.
  std::vector<parked_worker*> idle = std::move(idle_);
  idle_.clear();
  lock.unlock();
  for (parked_worker* w : idle) hand_over(*w);  // with no task: the worker sees closed_ and ends
}

bool TP_POOL::may_run_long() noexcept {
  std::lock_guard lock(mutex_);
  // A parked worker beyond those the queue needs can take new work while the caller blocks.
  // Failing that, there must be room for another thread, and tasks already queued get one now.
  if (idle_.size() > queue_.size()) return true;
  if (threads_ >= maximum_) return false;
  if (!queue_.empty()) start_thread_locked();
  return true;
}

namespace tess::detail {

std::shared_ptr<TP_POOL> default_pool() noexcept {
  static auto* pool = new std::shared_ptr<TP_POOL>(std::make_shared<TP_POOL>());  // lives until exit
  return *pool;
}

std::shared_ptr<TP_POOL> pool_of(PTP_CALLBACK_ENVIRON env) noexcept {
  if (env != nullptr && env->Pool != nullptr) return env->Pool->shared_from_this();
  return default_pool();
}

void tp_object::submit(DWORD wait_result) noexcept {
  std::uint64_t epoch;
  {
    std::lock_guard lock(mutex_);
    // Counted before queueing, since the callback may run before enqueue returns.
    ++pending_;
    epoch = epoch_;
  }
  if (!pool_->enqueue(tp_task{shared_from_this(), nullptr, nullptr, epoch, wait_result})) {
    std::lock_guard lock(mutex_);
    // A cancel in between has already zeroed the count, and what is pending now belongs to a newer
    // epoch.
    if (epoch == epoch_ && pending_ > 0) --pending_;
    idle_.notify_all();
  }
}

void tp_object::run(const tp_task& task, TP_CALLBACK_INSTANCE& instance) noexcept {
  {
    std::lock_guard lock(mutex_);
    // A task queued in epoch 0 does nothing once a cancel has made it 1, while one submitted after
    // the cancel carries 1 and runs.
    if (task.epoch != epoch_ || pending_ == 0) return;  // cancelled while queued
    --pending_;
    ++running_;
  }
  const tp_object* outer = std::exchange(t_running_object, this);
  invoke(instance, task.wait_result);
  t_running_object = outer;
  {
    std::lock_guard lock(mutex_);
    --running_;
  }
  // The task still holds a reference to this object, so it outlives the notification made after
  // unlocking.
  idle_.notify_all();
}

void tp_object::wait_callbacks(bool cancel_pending) noexcept {
  std::unique_lock lock(mutex_);
  if (cancel_pending) {
    ++epoch_;
    pending_ = 0;
  }
  const DWORD own = t_running_object == this ? 1 : 0;  // never wait for the callback we are in
  idle_.wait(lock, [&] { return pending_ == 0 && running_ <= own; });
}

reactor& reactor::instance() noexcept {
  static auto* r = new reactor;  // its thread runs until exit
  return *r;
}

reactor::reactor() noexcept {
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  static auto* listener = new tess::clock_listener([this] { wake(); });
  (void)listener;
}

void reactor::wake() noexcept {
  const std::uint64_t one = 1;
  // The result can be ignored: a full eventfd counter refuses the write, but is then readable and
  // wakes poll anyway.
  [[maybe_unused]] auto r = ::write(wake_fd_, &one, sizeof one);
}

std::int64_t reactor::steady_deadline(const FILETIME& due) const noexcept {
  const auto c = read_clock();
  const auto value =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(due.dwHighDateTime) << 32) | due.dwLowDateTime);
  // Negative values are relative, in 100 ns ticks: -50000 is 5 ms from now. Others are absolute
  // system times turned into a distance from now, with past ones clamped to now.
  if (value < 0) return c.steady_time - value;
  return c.steady_time + std::max<std::int64_t>(0, value - c.system_time);
}

// Debug self-check: every timer in the map knows its own key, and every wait watches an object.
void reactor::check() const noexcept {
#ifndef NDEBUG
  for (const auto& [key, timer] : timers_) assert(timer->key == key);
  for (const auto& wait : waits_) assert(wait->watched != nullptr);
#endif
}

void reactor::set_timer(TP_TIMER& timer, const FILETIME* due, DWORD period_ms) noexcept {
  std::lock_guard lock(mutex_);
  if (timer.key) {
    timers_.erase(*timer.key);
    timer.key.reset();
  }
  if (due != nullptr) {
    tess::translate_to_last_error([&] {
      // The sequence number keeps timers due at the same tick apart and fires them in the order
      // they were set.
      const std::pair key{steady_deadline(*due), ++sequence_};
      timers_.emplace(key, std::static_pointer_cast<TP_TIMER>(timer.shared_from_this()));
      // Set only after the insertion succeeded, so a failed allocation leaves the timer unset
      // rather than with a key that is not in the map.
      timer.key = key;
      timer.period_ms = period_ms;
    });
    start_locked();
  }
  check();
  wake();
}

void reactor::start_locked() noexcept {
  if (running_) return;
  // On failure, retried by the next registration.
  running_ = tess::translate_to_last_error([&] { tess::start_thread([this] { loop(); }).detach(); });
}

bool reactor::timer_set(TP_TIMER& timer) noexcept {
  std::lock_guard lock(mutex_);
  return timer.key.has_value();
}

void reactor::set_wait(TP_WAIT& wait, std::shared_ptr<kernel_object> object,
                       const FILETIME* timeout) noexcept {
  std::lock_guard lock(mutex_);
  std::erase_if(waits_, [&](const auto& w) { return w.get() == &wait; });
  wait.watched.reset();
  wait.deadline.reset();
  if (object) {
    tess::translate_to_last_error([&] {
      // The step that can throw comes first: if it fails, the wait is neither listed nor watching.
      // The lock hides the moment when it is listed without an object.
      waits_.push_back(std::static_pointer_cast<TP_WAIT>(wait.shared_from_this()));
      wait.watched = std::move(object);
      if (timeout != nullptr) wait.deadline = steady_deadline(*timeout);
    });
    start_locked();
  }
  check();
  wake();
}

void reactor::loop() noexcept {
  std::vector<pollfd> fds;
  std::vector<std::shared_ptr<TP_WAIT>> polled;
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto c = read_clock();
    const std::int64_t now = c.steady_time;
    while (!timers_.empty() && timers_.begin()->first.first <= now) {
      auto node = timers_.extract(timers_.begin());
      auto timer = std::move(node.mapped());
      timer->key.reset();
      if (timer->period_ms != 0) {
        const std::int64_t period = static_cast<std::int64_t>(timer->period_ms) * 10000;
        // Counted from the old deadline, so late wake-ups do not add up. Due at 100000 with period
        // 50000, a timer seen at 120000 is next due at 150000; seen at 270000, it has missed that
        // and gets 320000.
        std::int64_t next = node.key().first + period;
        if (next <= now) next = now + period;  // skip missed periods instead of firing a burst
        const std::pair key{next, ++sequence_};
        timer->key = key;
        timers_.emplace(key, timer);
      }
      timer->submit();
    }
    std::optional<std::int64_t> next_deadline;
    if (!timers_.empty()) next_deadline = timers_.begin()->first.first;
    for (auto it = waits_.begin(); it != waits_.end();) {
      auto& wait = **it;
      if (wait.deadline && *wait.deadline <= now) {
        // A wait fires once per registration. The local reference keeps it alive after the list
        // drops its own.
        auto expired = std::move(*it);
        it = waits_.erase(it);
        expired->watched.reset();
        expired->deadline.reset();
        expired->submit(WAIT_TIMEOUT);
        continue;
      }
      if (wait.deadline) next_deadline = std::min(next_deadline.value_or(*wait.deadline), *wait.deadline);
      ++it;
    }
    check();

    int timeout_ms = -1;
    // Rounds up, so poll does not return just short of the deadline and spin: 10001 ticks become 2
    // ms. With a manual clock, real time says nothing about deadlines, so only a wake-up or a
    // descriptor ends the poll.
    if (next_deadline && !c.manual)
      timeout_ms = static_cast<int>(std::min<std::int64_t>((*next_deadline - now + 9999) / 10000, 1 << 30));
    // The lock is released during poll, so the loop works on a copy that keeps the waits alive.
    // Slot 0 is the wake descriptor, hence polled[i] belongs to fds[i + 1].
    polled = waits_;
    fds.assign(1, pollfd{wake_fd_, POLLIN, 0});
    for (const auto& wait : polled) fds.push_back(pollfd{wait->watched->wait_fd(), POLLIN, 0});

    lock.unlock();
    int r = ::poll(fds.data(), fds.size(), timeout_ms);
    lock.lock();
    if (r <= 0) continue;
    if (fds[0].revents & POLLIN) {
      std::uint64_t value;
      // Resets the counter; otherwise every later poll would return at once.
      [[maybe_unused]] auto n = ::read(wake_fd_, &value, sizeof value);
    }
    for (std::size_t i = 0; i < polled.size(); ++i) {
      if ((fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      auto it = std::find(waits_.begin(), waits_.end(), polled[i]);
      // The wait may have been cancelled or pointed at another object during poll, so its
      // registration is checked again. acquire() comes last and is tried only for a current one;
      // if it fails, the wait stays listed.
      if (it == waits_.end() || (*it)->watched->wait_fd() != fds[i + 1].fd || !(*it)->watched->acquire())
        continue;
      auto signalled = std::move(*it);
      waits_.erase(it);
      signalled->watched.reset();
      signalled->deadline.reset();
      signalled->submit(WAIT_OBJECT_0);
    }
    polled.clear();
  }
}

}  // namespace tess::detail
