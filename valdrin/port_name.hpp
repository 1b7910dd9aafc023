// The port number in a device's "PortName" value ("COM7" → 7): the decimal digits after its
// first three characters, up to the first non-digit; 0 for a value of three characters or fewer
// or without digits there. None when the digits do not fit 32 bits.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace valdrin {

std::optional<std::uint32_t> port_number_from_name(std::u16string_view port_name);

}  // namespace valdrin
