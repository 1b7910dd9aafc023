// The texts a port shows under the Configuration Manager's property names: friendly name,
// description, manufacturer, location and hardware ids, from what the source found.
#pragma once

#include <string>
#include <vector>

#include "platform/base/api.hpp"
#include "platform/devices/serial_device.hpp"

TESS_API_BEGIN

namespace tess::devices {

struct device_description {
  std::string friendly_name;  // "<description> (COM<n>)"
  std::string description;
  std::string manufacturer;
  std::string location;
  std::vector<std::string> hardware_ids;
};

// `com_number` 0: the port has none, and the friendly name is the description.
device_description describe(const serial_device& device, int com_number);

// The class of every serial port: Ports {4D36E978-E325-11CE-BFC1-08002BE10318}.
inline constexpr const char16_t* ports_class_guid = u"{4D36E978-E325-11CE-BFC1-08002BE10318}";
inline constexpr const char16_t* ports_class_name = u"Ports";
inline constexpr const char16_t* ports_class_description = u"Ports (COM & LPT)";

}  // namespace tess::devices

TESS_API_END
