#include "valdrin/port_name.hpp"

namespace valdrin {

std::optional<std::uint32_t> port_number_from_name(std::u16string_view port_name) {
  if (port_name.size() < 4) return 0u;
  std::uint64_t value = 0;
  for (const char16_t c : port_name.substr(3)) {
    if (c < u'0' || c > u'9') break;
    value = value * 10 + std::uint64_t(c - u'0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return std::uint32_t(value);
}

}  // namespace valdrin
