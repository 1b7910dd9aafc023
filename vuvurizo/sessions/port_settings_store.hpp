// The line settings remembered per port name, so that a port opens with the settings it had.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vuvurizo/serial/port_settings.hpp"

namespace vuvurizo {

class port_settings_store {
 public:
  virtual ~port_settings_store() = default;
  // The remembered settings, or the defaults (115200 8N1, no flow control).
  virtual port_settings load(std::u16string_view port_name) = 0;
  virtual void save(std::u16string_view port_name, const port_settings& settings) = 0;
};

// Values under HKEY_CURRENT_USER\Software\Tessaline\Vuvurizo\Ports, one per port name.
std::shared_ptr<port_settings_store> registry_port_settings_store();

}  // namespace vuvurizo
