// The line settings remembered per port name, so that a port opens with the settings it had.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "vorn/core/settings/component.hpp"
#include "vuvurizo/serial/port_settings.hpp"

namespace vuvurizo {

class port_settings_store {
 public:
  virtual ~port_settings_store() = default;
  // The remembered settings, or the defaults (115200 8N1, no flow control).
  virtual port_settings load(std::u16string_view port_name) = 0;
  virtual void save(std::u16string_view port_name, const port_settings& settings) = 0;
};

// A store in the "Ports" settings component that `find` gives each time (the settings site may
// replace the component when it loads the application's settings). No component, or one of
// another type, reads as the defaults and keeps nothing.
std::shared_ptr<port_settings_store> component_port_settings_store(
    std::function<vorn::com::details::com_ptr<vorn::nsm::details::IComponent>()> find);

}  // namespace vuvurizo
