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

#include "platform/base/api.hpp"
#include "platform/base/hresult.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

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

using UUID = GUID;
using RPC_STATUS = long;
inline constexpr RPC_STATUS RPC_S_OK = 0;
inline constexpr RPC_STATUS RPC_S_OUT_OF_MEMORY = 14;  // stands for "no randomness to be had"
// A new random (version 4, RFC 4122 variant) identifier from the kernel's random source.
RPC_STATUS UuidCreate(UUID* uuid) noexcept;

// The braced form with its terminator into `buffer`; the number of characters written with the
// terminator (39), or 0 when `size` is too small.
int StringFromGUID2(REFGUID guid, char16_t* buffer, int size) noexcept;
// Only the braced form (no ProgIDs): CO_E_CLASSSTRING for anything else, E_INVALIDARG for a
// null argument.
HRESULT CLSIDFromString(const char16_t* text, CLSID* clsid) noexcept;

namespace tess::detail {

// Parses the braced form; shared by parse_guid and make_guid.
template <class Char>
constexpr std::optional<GUID> parse_guid_text(std::basic_string_view<Char> s) noexcept {
  if (s.size() != 38 || s[0] != '{' || s[37] != '}' || s[9] != '-' || s[14] != '-' || s[19] != '-' ||
      s[24] != '-')
    return std::nullopt;
  bool ok = true;
  auto field = [&](std::size_t from, int digits) {
    std::uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
      const Char c = s[from + std::size_t(i)];
      int h = -1;
      if (c >= '0' && c <= '9') h = int(c - '0');
      if (c >= 'a' && c <= 'f') h = int(c - 'a' + 10);
      if (c >= 'A' && c <= 'F') h = int(c - 'A' + 10);
      if (h < 0) ok = false;
      v = (v << 4) | std::uint32_t(h < 0 ? 0 : h);
    }
    return v;
  };
  GUID g;
  g.Data1 = field(1, 8);
  g.Data2 = std::uint16_t(field(10, 4));
  g.Data3 = std::uint16_t(field(15, 4));
  g.Data4[0] = std::uint8_t(field(20, 2));
  g.Data4[1] = std::uint8_t(field(22, 2));
  for (std::size_t i = 0; i < 6; ++i) g.Data4[2 + i] = std::uint8_t(field(25 + 2 * i, 2));
  if (!ok) return std::nullopt;
  return g;
}

}  // namespace tess::detail

// A GUID constant from its text, usable in constant expressions; a bad text fails to compile.
consteval GUID make_guid(const char (&s)[39]) {
  auto g = tess::detail::parse_guid_text(std::string_view(s, 38));
  if (!g) throw "bad GUID text";
  return *g;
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

TESS_API_END
