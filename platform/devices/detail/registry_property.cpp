/*
 * Turns a node's UTF-16 texts into the raw bytes of a registry value. Single texts go through
 * text(), the hardware ids are joined into one list, and both rely on append() for terminators.
 */
#include "platform/devices/detail/registry_property.hpp"

#include <cstring>

#include "platform/base/guid.hpp"
#include "platform/devices/setup_api.hpp"
#include "platform/registry/registry.hpp"

namespace tess::devices::detail {
namespace {

// Sizes are in bytes with the terminator: "Ports" takes (5 + 1) * 2 = 12.
void append(std::vector<BYTE>& bytes, std::u16string_view s) {
  const std::size_t at = bytes.size();
  bytes.resize(at + (s.size() + 1) * sizeof(WCHAR));
  std::memcpy(bytes.data() + at, s.data(), s.size() * sizeof(WCHAR));  // the terminator stays 0
}

std::optional<property_value> text(std::u16string_view s) {
  // An empty text counts as no value, not as an empty string.
  if (s.empty()) return std::nullopt;
  property_value v{REG_SZ, {}};
  append(v.bytes, s);
  return v;
}

}  // namespace

std::optional<property_value> registry_property(const device_node& node, ULONG property) {
  switch (property) {
    case CM_DRP_DEVICEDESC:
      return text(node.description);
    case CM_DRP_FRIENDLYNAME:
      return text(node.friendly_name);
    case CM_DRP_MFG:
      return text(node.manufacturer);
    case CM_DRP_LOCATION_INFORMATION:
      return text(node.location);
    case CM_DRP_CLASS:
      return text(u"Ports");
    case CM_DRP_CLASSGUID:
      return text(format_guid_u16(GUID_DEVCLASS_PORTS));
    case CM_DRP_HARDWAREID: {
      if (node.hardware_ids.empty()) return std::nullopt;
      property_value v{REG_MULTI_SZ, {}};
      for (const auto& id : node.hardware_ids) append(v.bytes, id);
      // Appending an empty string adds just the closing terminator: ids of 1 and 2 characters take
      // 4 + 6 + 2 = 12 bytes.
      append(v.bytes, u"");
      return v;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace tess::devices::detail
