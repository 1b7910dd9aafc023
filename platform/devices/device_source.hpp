// Where the serial ports come from: the machine (sysfs and udev), or a table a test fills.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/base/api.hpp"
#include "platform/devices/serial_device.hpp"

TESS_API_BEGIN

namespace tess::devices {

enum class device_change { arrival, removal };

class device_source {
 public:
  using change_callback = std::function<void(device_change, const serial_device&)>;

  virtual ~device_source() = default;
  // The present serial ports, in a stable order; nothing when the listing failed.
  virtual std::optional<std::vector<serial_device>> enumerate() = 0;
  // Starts telling `callback` of arrivals and removals, from a thread of the source; replaces
  // the previous callback. False when the source cannot watch (no uevents in a container).
  virtual bool watch(change_callback callback) = 0;
  // Stops telling; when it returns, no call is running or will start.
  virtual void stop_watching() = 0;
};

// The machine's ports: sysfs, udevd's database and uevents.
std::unique_ptr<device_source> make_udev_source();

// The source every device call uses; the machine's unless a test installed its own.
device_source& current_source();
// Installs `source` for the process (null: back to the machine's). Tests only.
void install_source(std::shared_ptr<device_source> source);

}  // namespace tess::devices

TESS_API_END
