/*
 * Answers the CM_* queries from the table of present nodes. Each call checks its arguments first,
 * then looks the node up by DEVINST or instance id, and returns a CR_* code. None of them lists
 * ports, so list_present_nodes must have run before a port can be found. A node is held through a
 * shared pointer, so a listing on another thread cannot free it in mid-call.
 */
#include "platform/devices/config_manager.hpp"

#include <cstring>

#include "platform/base/utf.hpp"
#include "platform/devices/detail/device_nodes.hpp"
#include "platform/devices/detail/registry_property.hpp"
#include "platform/registry/registry.hpp"

using tess::devices::detail::find_present_node;

CONFIGRET CM_Get_DevNode_Registry_PropertyW(DEVINST device, ULONG property, ULONG* type, PVOID buffer,
                                            ULONG* length, ULONG flags) noexcept {
  if (!length) return CR_INVALID_POINTER;
  if (flags != 0) return CR_INVALID_FLAG;
  const auto node = find_present_node(device);
  if (!node) return CR_NO_SUCH_DEVNODE;
  const auto value = tess::devices::detail::registry_property(*node, property);
  // Numbers 0x01 to 0x25 are valid even when unsupported here, so 0x25 gives CR_NO_SUCH_VALUE and
  // 0x26 CR_INVALID_PROPERTY.
  if (!value) return property == 0 || property > 0x25 ? CR_INVALID_PROPERTY : CR_NO_SUCH_VALUE;
  if (type) *type = value->type;
  const ULONG needed = static_cast<ULONG>(value->bytes.size());
  // By now the type is already set, so a size query with a null buffer learns both type and size.
  if (!buffer || *length < needed) {
    *length = needed;
    return CR_BUFFER_SMALL;
  }
  std::memcpy(buffer, value->bytes.data(), needed);
  *length = needed;
  return CR_SUCCESS;
}

CONFIGRET CM_Get_Device_ID_Size(ULONG* length, DEVINST device, ULONG flags) noexcept {
  if (!length) return CR_INVALID_POINTER;
  if (flags != 0) return CR_INVALID_FLAG;
  const auto node = find_present_node(device);
  if (!node) return CR_NO_SUCH_DEVNODE;
  *length = static_cast<ULONG>(node->instance_id.size());
  return CR_SUCCESS;
}

CONFIGRET CM_Get_Device_IDW(DEVINST device, LPWSTR buffer, ULONG length, ULONG flags) noexcept {
  if (!buffer) return CR_INVALID_POINTER;
  if (flags != 0) return CR_INVALID_FLAG;
  const auto node = find_present_node(device);
  if (!node) return CR_NO_SUCH_DEVNODE;
  const auto& id = node->instance_id;
  // Lengths count characters: "TTY\ttyUSB0" has 11, so 10 fails, 11 copies it unterminated and 12
  // adds the terminator.
  if (length < id.size()) return CR_BUFFER_SMALL;
  std::memcpy(buffer, id.data(), id.size() * sizeof(WCHAR));
  if (length > id.size()) buffer[id.size()] = 0;
  return CR_SUCCESS;
}

CONFIGRET CM_Locate_DevNodeW(DEVINST* device, LPCWSTR instance_id, ULONG flags) noexcept {
  if (!device) return CR_INVALID_POINTER;
  *device = 0;
  // The output was zeroed first, so failures from here on leave 0, which no port has.
  if (flags != 0) return CR_INVALID_FLAG;
  if (!instance_id) return CR_INVALID_DEVICE_ID;
  const std::u16string_view id(instance_id, tess::u16_length(instance_id));
  if (id.size() > MAX_DEVICE_ID_LEN) return CR_INVALID_DEVICE_ID;
  const auto node = find_present_node(id);
  if (!node) return CR_NO_SUCH_DEVNODE;
  *device = node->instance;
  return CR_SUCCESS;
}

CONFIGRET CM_Get_DevNode_Status(ULONG* status, ULONG* problem, DEVINST device, ULONG flags) noexcept {
  if (!status || !problem) return CR_INVALID_POINTER;
  if (flags != 0) return CR_INVALID_FLAG;
  if (!find_present_node(device)) return CR_NO_SUCH_DEVNODE;
  *status = DN_DRIVER_LOADED | DN_STARTED;
  *problem = 0;
  return CR_SUCCESS;
}
