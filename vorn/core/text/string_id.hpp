// Text ids of the string catalog: 32-bit FNV-1a over the low byte of each character, with
// "A".."Z" folded to lower case and every byte sign-extended before the XOR.
#pragma once

#include <cstdint>
#include <string_view>

#include "vorn/core/base/hash.hpp"

namespace vorn {

// Id of a UTF-16 text: the low byte of each unit; a unit in "A".."Z" is folded first.
constexpr std::uint32_t string_id_of(std::u16string_view text) noexcept {
  std::uint32_t hash = hash32_basis;
  for (const char16_t c : text) {
    const char16_t folded = (c >= u'A' && c <= u'Z') ? char16_t(c + 0x20) : c;
    hash = hash32_step(hash, std::uint8_t(folded & 0xFF));
  }
  return hash;
}

// Id of a narrow (UTF-8) text: each byte, "A".."Z" folded. Equal to the UTF-16 id for ASCII.
constexpr std::uint32_t string_id_of(std::string_view text) noexcept {
  std::uint32_t hash = hash32_basis;
  for (const char c : text) {
    const auto b = static_cast<std::uint8_t>(c);
    hash = hash32_step(hash, (b >= 'A' && b <= 'Z') ? std::uint8_t(b + 0x20) : b);
  }
  return hash;
}

}  // namespace vorn
