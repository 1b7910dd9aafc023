// The device node of a serial port (e.g. "/dev/ttyUSB0"), carried by its device-tree node, so
// that a session opens the port the enumeration found.
#pragma once

#include <string>

#include "valdrin/outside/interfaces.hpp"

namespace vuvurizo {

class DevicePath : public properties::prop<DevicePath, 0x01D68869AE414AD1ull, 0> {
 public:
  explicit DevicePath(std::string device = {}) : path(std::move(device)) {}
  std::string path;
};

}  // namespace vuvurizo
