/*
 * Queues calls until the window is enabled and outside modal sections, then runs them in order
 * through a runner posted by a hook. Each call gets a bool: false when it runs normally, true when
 * the window is closing or the queue is cancelled.
 */
#include "vintrop/services/idle_queue.hpp"

#include <utility>

namespace vintrop {

idle_queue::idle_queue(hooks h) : hooks_(std::move(h)) {}

void idle_queue::run_when_idle(idle_call call) {
  if (!call) return;  // an empty item could not run and would end the runner
  if (hooks_.closing()) {
    call(true);
    return;
  }
  std::lock_guard lock(lock_);
  queue_.push_back(std::move(call));
  // Posted with lock_ held: a hook that ran the runner in place would run queued calls under this
  // lock.
  post_runner_if_idle_locked();
}

void idle_queue::enter_modal_section() {
  std::lock_guard lock(lock_);
  ++modal_count_;
}

void idle_queue::leave_modal_section() {
  std::lock_guard lock(lock_);
  if (modal_count_ == 0) return;  // unbalanced leave: nothing to close
  if (--modal_count_ == 0 && !queue_.empty()) hooks_.post([this] { run_queue(); });
}

void idle_queue::on_enable(bool enabled) {
  if (!enabled) return;
  std::lock_guard lock(lock_);
  if (!queue_.empty()) hooks_.post([this] { run_queue(); });
}

void idle_queue::post_runner_if_idle_locked() {
  if (modal_count_ == 0 && hooks_.enabled()) hooks_.post([this] { run_queue(); });
}

idle_call idle_queue::take_front() {
  std::lock_guard lock(lock_);
  if (queue_.empty()) return {};
  idle_call call = std::move(queue_.front());
  queue_.pop_front();
  return call;
}

void idle_queue::run_queue() {
  // Enabled is asked again before each call, since a call may disable the window; the rest then
  // stays queued until on_enable(true). Surplus runners find the queue empty and return.
  while (hooks_.enabled()) {
    idle_call call = take_front();
    if (!call) return;
    call(false);
  }
}

// Calls added while this drains are cancelled too.
void idle_queue::cancel_all() {
  while (idle_call call = take_front()) call(true);
}

std::size_t idle_queue::size() const {
  std::lock_guard lock(lock_);
  return queue_.size();
}

std::uint32_t idle_queue::modal_count() const {
  std::lock_guard lock(lock_);
  return modal_count_;
}

}  // namespace vintrop
