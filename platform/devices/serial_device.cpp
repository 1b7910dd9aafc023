/*
 * Derives a port's fixed COM number from its kernel name, and its identity strings from the most
 * specific facts known; located_identity extends the result of device_identity.
 */
#include "platform/devices/serial_device.hpp"

#include <charconv>
#include <cstdio>

namespace tess::devices {

int fixed_com_number(const serial_device& device) {
  const std::string_view name = device.kernel_name;
  constexpr std::string_view prefix = "ttyS";
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return 0;
  const std::string_view digits = name.substr(prefix.size());
  int index = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  if (error != std::errc{} || end != digits.data() + digits.size()) return 0;
  // The index is zero-based and COM numbers start at 1: "ttyS0" gives 1, "ttyS255" gives 256 and
  // "ttyS256" gives 0. The lower bound matters because from_chars accepts a minus sign, as in
  // "ttyS-1".
  return index >= 0 && index < 256 ? index + 1 : 0;
}

std::string device_identity(const serial_device& device) {
  if (device.usb && !device.usb->serial.empty()) {
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x", device.usb->vendor, device.usb->product);
    return "usb:" + std::string(ids) + ":" + device.usb->serial + ":" +
           std::to_string(device.usb->interface_number);
  }
  if (!device.id_path.empty()) return device.id_path;
  return device.parent_syspath;
}

std::string located_identity(const serial_device& device) {
  std::string identity = device_identity(device);
  // This repeats the test for the "usb:" form, so path-based identities get no suffix.
  if (!device.usb || device.usb->serial.empty()) return identity;
  return identity + "@" + (device.usb->port_path.empty() ? device.parent_syspath : device.usb->port_path);
}

}  // namespace tess::devices
