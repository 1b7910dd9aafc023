// The one-byte spin flag that guards a future's shared state: 1 when free, 0 when held. Waiting
// threads sleep on the byte (WaitOnAddress) instead of spinning.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace quarn::details {

class spin_flag_guard {
 public:
  explicit spin_flag_guard(std::atomic<std::uint8_t>& flag) noexcept : flag_(&flag) {}
  spin_flag_guard(spin_flag_guard&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
  spin_flag_guard(const spin_flag_guard&) = delete;
  spin_flag_guard& operator=(const spin_flag_guard&) = delete;
  ~spin_flag_guard() { unlock(); }

  // Frees the flag (stores 1) and wakes one waiter.
  void unlock() noexcept;
  // Keeps the flag held after the guard goes; someone else unlocks it later.
  void keep() noexcept { flag_ = nullptr; }

 private:
  std::atomic<std::uint8_t>* flag_;
};

// Takes the flag, sleeping while another thread holds it.
[[nodiscard]] spin_flag_guard spin_flag_lock(std::atomic<std::uint8_t>& flag) noexcept;
// Frees a flag that was kept held.
void spin_flag_unlock(std::atomic<std::uint8_t>& flag) noexcept;

}  // namespace quarn::details
