// Service ids: 32-bit numbers under which callables are registered. A settings component
// type's id is the system hash (vorn/core/base/hash.hpp) over its GUID's bytes in memory order.
#pragma once

#include <cstdint>

#include "platform/base/guid.hpp"
#include "vorn/core/base/hash.hpp"

namespace vorn::services {

using service_id = std::uint32_t;

constexpr service_id service_id_of(const GUID& type) noexcept {
  std::uint32_t h = hash32_basis;
  for (int i = 0; i < 4; ++i) h = hash32_step(h, std::uint8_t(type.Data1 >> (8 * i)));
  for (int i = 0; i < 2; ++i) h = hash32_step(h, std::uint8_t(type.Data2 >> (8 * i)));
  for (int i = 0; i < 2; ++i) h = hash32_step(h, std::uint8_t(type.Data3 >> (8 * i)));
  for (std::uint8_t b : type.Data4) h = hash32_step(h, b);
  return h;
}

}  // namespace vorn::services
