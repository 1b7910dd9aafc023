// The "PortName" of a device instance, read from its hardware key through the device calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace valdrin {

// 0 and the name (nothing when the key has no "PortName"), or the error of the device calls.
std::uint32_t read_device_port_name(std::uint32_t dev_inst, std::optional<std::u16string>& port_name);

}  // namespace valdrin
