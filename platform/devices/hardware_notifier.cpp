/*
 * Changes reach subscribers by two routes, a watched source or the broadcasts handed to
 * on_device_change, and both end in changed, which triggers the debounced call of each entry with
 * the same class. One mutex guards the entries; it is held while calls are triggered, but not
 * while they are destroyed.
 */
#include "platform/devices/hardware_notifier.hpp"

#include <algorithm>

#include "platform/devices/detail/debounced_call.hpp"

namespace tess::devices {

hardware_notifier::hardware_notifier() = default;

hardware_notifier::hardware_notifier(device_source& source) : source_(&source) {
  source.watch([this](device_change, const serial_device&) { changed(GUID_DEVINTERFACE_COMPORT); });
}

hardware_notifier::~hardware_notifier() {
  // Watching ends first, so the source cannot enter changed while the entries are being torn down.
  if (source_) source_->stop_watching();
  std::vector<entry> entries;
  {
    std::lock_guard lock(mutex_);
    entries.swap(entries_);
  }
  entries.clear();  // cancels and waits, without the lock
}

hardware_notifier::subscription hardware_notifier::subscribe(const GUID& interface_class,
                                                             std::function<void()> callback) {
  auto call = std::make_shared<detail::debounced_call>(std::move(callback), quiet_time_ms);
  std::lock_guard lock(mutex_);
  const subscription handle = next_handle_++;
  entries_.push_back({handle, interface_class, std::move(call)});
  return handle;
}

void hardware_notifier::unsubscribe(subscription handle) {
  std::shared_ptr<detail::debounced_call> call;
  {
    std::lock_guard lock(mutex_);
    auto it =
        std::find_if(entries_.begin(), entries_.end(), [&](const entry& e) { return e.handle == handle; });
    if (it == entries_.end()) return;
    // The call leaves the entry under the lock but is destroyed after it. A running callback may
    // itself need mutex_ to subscribe or unsubscribe, and waiting for it with the lock held would
    // deadlock.
    call = std::move(it->call);
    entries_.erase(it);
  }
  call.reset();  // cancels and waits, without the lock
}

void hardware_notifier::on_device_change(std::uint32_t event, const DEV_BROADCAST_HDR* header) {
  if (event != DBT_DEVNODES_CHANGED && event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE)
    return;
  if (!header || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return;
  changed(reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header)->dbcc_classguid);
}

void hardware_notifier::changed(const GUID& interface_class) {
  std::lock_guard lock(mutex_);
  for (const entry& e : entries_) {
    if (e.interface_class == interface_class) e.call->trigger();
  }
}

}  // namespace tess::devices
