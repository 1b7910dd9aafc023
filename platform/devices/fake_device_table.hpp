// A device source for tests: a table of ports that a test fills, and arrivals and removals it
// injects; watchers are called on the injecting thread.
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "platform/base/api.hpp"
#include "platform/devices/device_source.hpp"

TESS_API_BEGIN

namespace tess::devices {

class fake_device_table : public device_source {
 public:
  std::optional<std::vector<serial_device>> enumerate() override;
  bool watch(change_callback callback) override;
  void stop_watching() override;

  // Adds the port and tells the watcher.
  void arrive(const serial_device& device);
  // Removes the port with this syspath and tells the watcher; false when none was present.
  bool remove(const std::string& syspath);
  // The next enumerations fail until cleared.
  void fail_enumeration(bool fail);

 private:
  std::mutex mutex_;
  std::vector<serial_device> devices_;
  change_callback callback_;
  bool failing_ = false;
};

}  // namespace tess::devices

TESS_API_END
