// GUID: the 16-byte identifier of classes, interfaces and settings components, with the
// braced upper-case text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include <array>
#include <compare>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/types.hpp"

struct GUID {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::array<std::uint8_t, 8> Data4{};

  friend constexpr bool operator==(const GUID&, const GUID&) = default;
  friend constexpr auto operator<=>(const GUID& a, const GUID& b) {
    if (auto c = a.Data1 <=> b.Data1; c != 0) return c;
    if (auto c = a.Data2 <=> b.Data2; c != 0) return c;
    if (auto c = a.Data3 <=> b.Data3; c != 0) return c;
    return a.Data4 <=> b.Data4;
  }
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const GUID&;
using REFCLSID = const GUID&;

inline constexpr GUID GUID_NULL{};

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hex digits of either case). The braces are
// required; anything else gives nullopt.
std::optional<GUID> parse_guid(std::string_view text) noexcept;
std::optional<GUID> parse_guid(std::u16string_view text) noexcept;

// The 38-character braced upper-case form.
std::string format_guid(const GUID& g);
std::u16string format_guid_u16(const GUID& g);

// The GUID's 16 bytes in memory order (Data1..Data3 little-endian, then Data4).
std::array<std::uint8_t, 16> guid_bytes(const GUID& g) noexcept;

// A GUID constant from its text, usable in constant expressions; a bad text fails to compile.
consteval GUID make_guid(const char (&s)[39]) {
  auto hex = [&](int i) -> std::uint32_t {
    char c = s[i];
    if (c >= '0' && c <= '9') return std::uint32_t(c - '0');
    if (c >= 'a' && c <= 'f') return std::uint32_t(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return std::uint32_t(c - 'A' + 10);
    throw "bad hex digit in GUID";
  };
  auto field = [&](int from, int digits) {
    std::uint32_t v = 0;
    for (int i = 0; i < digits; ++i) v = (v << 4) | hex(from + i);
    return v;
  };
  if (s[0] != '{' || s[9] != '-' || s[14] != '-' || s[19] != '-' || s[24] != '-' || s[37] != '}')
    throw "bad GUID text";
  GUID g;
  g.Data1 = field(1, 8);
  g.Data2 = std::uint16_t(field(10, 4));
  g.Data3 = std::uint16_t(field(15, 4));
  g.Data4[0] = std::uint8_t(field(20, 2));
  g.Data4[1] = std::uint8_t(field(22, 2));
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = std::uint8_t(field(25 + 2 * i, 2));
  return g;
}

inline bool IsEqualGUID(REFGUID a, REFGUID b) noexcept { return a == b; }

template <>
struct std::hash<GUID> {
  std::size_t operator()(const GUID& g) const noexcept {
    std::uint64_t a, b;
    std::memcpy(&a, &g, 8);
    std::memcpy(&b, reinterpret_cast<const char*>(&g) + 8, 8);
    return std::hash<std::uint64_t>{}(a ^ (b * 0x9E3779B97F4A7C15ull));
  }
};
