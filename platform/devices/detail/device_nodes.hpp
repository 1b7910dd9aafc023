// The process's table of device nodes behind the SetupDi* and CM_* calls: each listing of the
// current source refreshes which ports are present, their COM numbers and texts; a port keeps
// its DEVINST (interned per sysfs path) for the life of the process.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/devices/config_manager.hpp"
#include "platform/devices/device_description.hpp"
#include "platform/devices/serial_device.hpp"

namespace tess::devices::detail {

// One present port as the calls describe it (UTF-16 texts, as the calls return them).
struct device_node {
  DEVINST instance = 0;
  serial_device device;
  int com_number = 0;          // 0: none
  std::u16string instance_id;  // "TTY\ttyUSB0"
  std::u16string device_path;  // the device node, "/dev/ttyUSB0"
  std::u16string friendly_name;
  std::u16string description;
  std::u16string manufacturer;
  std::u16string location;
  std::vector<std::u16string> hardware_ids;
};

using node_list = std::vector<std::shared_ptr<const device_node>>;

// Lists the current source's ports and makes them the present ones; nullopt (and nothing
// changes) when the listing failed.
std::optional<node_list> list_present_nodes();
// A present node by DEVINST or instance id (case-insensitive); null when none.
std::shared_ptr<const device_node> find_present_node(DEVINST instance);
std::shared_ptr<const device_node> find_present_node(std::u16string_view instance_id);

}  // namespace tess::devices::detail
