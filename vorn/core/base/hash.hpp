// The system's 32-bit hash: FNV-1a (basis 0x811C9DC5, prime 16777619) in which every byte is
// sign-extended to 32 bits before the XOR, so bytes 0x80..0xFF also invert the upper 24 bits.
// Every module computes it the same way; ids built from it must agree between modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vorn {

inline constexpr std::uint32_t hash32_basis = 0x811C9DC5u;
inline constexpr std::uint32_t hash32_prime = 0x01000193u;

// Folds one byte into a running hash.
constexpr std::uint32_t hash32_step(std::uint32_t hash, std::uint8_t byte) noexcept {
  const auto extended = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(byte)));
  return (hash ^ extended) * hash32_prime;
}

constexpr std::uint32_t hash32(std::span<const std::uint8_t> bytes,
                               std::uint32_t hash = hash32_basis) noexcept {
  for (std::uint8_t b : bytes) hash = hash32_step(hash, b);
  return hash;
}

constexpr std::uint32_t hash32(std::string_view bytes, std::uint32_t hash = hash32_basis) noexcept {
  for (char c : bytes) hash = hash32_step(hash, static_cast<std::uint8_t>(c));
  return hash;
}

}  // namespace vorn
