/*
 * Reads the number in one pass over the digits, giving up as soon as it passes the limit.
 */
#include "valdrin/port_name.hpp"

namespace valdrin {

std::optional<std::int32_t> port_number_from_name(std::u16string_view port_name) {
  if (port_name.size() < 4) return 0;
  std::int32_t value = 0;
  for (const char16_t c : port_name.substr(3)) {
    if (c < u'0' || c > u'9') break;
    value = value * 10 + std::int32_t(c - u'0');
    // Testing after each digit also rules out overflow: the value is at most 256 before the next
    // step, so at most 2569 after it.
    if (value > max_port_number) return std::nullopt;
  }
  return value;
}

}  // namespace valdrin
