// Tells subscribers that the devices of an interface class changed: a burst of arrivals and
// removals becomes one call, made on a pool thread once no change came for a second.
// Thread mode watches a device source itself; service mode is fed through on_device_change by
// whoever receives the broadcast.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/api.hpp"
#include "platform/base/guid.hpp"
#include "platform/devices/device_broadcast.hpp"
#include "platform/devices/device_source.hpp"

// Internal: declared before the exported part, so that it stays hidden.
namespace tess::devices::detail {
class debounced_call;
}

TESS_API_BEGIN

namespace tess::devices {

class hardware_notifier {
 public:
  using subscription = std::uint64_t;
  static constexpr std::int64_t quiet_time_ms = 1000;

  // Service mode.
  hardware_notifier();
  // Thread mode: every arrival or removal of `source` counts as a change of COM ports.
  explicit hardware_notifier(device_source& source);
  // Stops watching and cancels pending calls; returns when no call runs.
  ~hardware_notifier();
  hardware_notifier(const hardware_notifier&) = delete;
  hardware_notifier& operator=(const hardware_notifier&) = delete;

  // `callback` runs after changes of devices of `interface_class`.
  subscription subscribe(const GUID& interface_class, std::function<void()> callback);
  // A pending call is cancelled; when it returns, the callback does not run (except when called
  // from the callback itself, which then finishes).
  void unsubscribe(subscription handle);
  // A WM_DEVICECHANGE: arrivals and removals with an interface header count; the rest is ignored.
  void on_device_change(std::uint32_t event, const DEV_BROADCAST_HDR* header);

 private:
  void changed(const GUID& interface_class);

  struct entry {
    subscription handle;
    GUID interface_class;
    std::shared_ptr<detail::debounced_call> call;
  };
  std::mutex mutex_;
  std::vector<entry> entries_;
  subscription next_handle_ = 1;
  device_source* source_ = nullptr;
};

}  // namespace tess::devices

TESS_API_END
