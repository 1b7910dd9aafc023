// The port number in a device's "PortName" value ("COM7" → 7): the decimal digits after its
// first three characters, up to the first non-digit; 0 for a value of three characters or fewer
// or without digits there. None when the digits name no port (a number above 256), so that such
// a device gets no number and no row.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace valdrin {

inline constexpr std::int32_t max_port_number = 256;

std::optional<std::int32_t> port_number_from_name(std::u16string_view port_name);

}  // namespace valdrin
