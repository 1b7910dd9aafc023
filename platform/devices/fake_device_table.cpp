/*
 * The table holds the ports behind one mutex, and arrive and remove change it before they report
 * the change, on the calling thread, to the single callback that watch stored.
 */
#include "platform/devices/fake_device_table.hpp"

#include <algorithm>

namespace tess::devices {

std::optional<std::vector<serial_device>> fake_device_table::enumerate() {
  std::lock_guard lock(mutex_);
  if (failing_) return std::nullopt;
  return devices_;
}

bool fake_device_table::watch(change_callback callback) {
  std::lock_guard lock(mutex_);
  callback_ = std::move(callback);
  return true;
}

void fake_device_table::stop_watching() {
  std::lock_guard lock(mutex_);
  callback_ = nullptr;
}

void fake_device_table::arrive(const serial_device& device) {
  change_callback callback;
  {
    std::lock_guard lock(mutex_);
    devices_.push_back(device);
    // The callback is copied under the lock and called after its release, so it can call enumerate
    // or stop_watching on this table without blocking on the mutex its own thread holds.
    callback = callback_;
  }
  if (callback) callback(device_change::arrival, device);
}

bool fake_device_table::remove(const std::string& syspath) {
  change_callback callback;
  serial_device removed;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(devices_.begin(), devices_.end(),
                           [&](const serial_device& d) { return d.syspath == syspath; });
    if (it == devices_.end()) return false;
    removed = *it;
    devices_.erase(it);
    callback = callback_;
  }
  if (callback) callback(device_change::removal, removed);
  return true;
}

void fake_device_table::fail_enumeration(bool fail) {
  std::lock_guard lock(mutex_);
  failing_ = fail;
}

}  // namespace tess::devices
