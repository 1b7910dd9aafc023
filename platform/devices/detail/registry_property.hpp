// The bytes of one registry property of a device node (CM_DRP_* numbering), as REG_SZ with its
// terminator or REG_MULTI_SZ with the closing empty string.
#pragma once

#include <optional>
#include <vector>

#include "platform/devices/detail/device_nodes.hpp"

namespace tess::devices::detail {

struct property_value {
  DWORD type = 0;
  std::vector<BYTE> bytes;
};

// nullopt when the node has no such property.
std::optional<property_value> registry_property(const device_node& node, ULONG property);

}  // namespace tess::devices::detail
