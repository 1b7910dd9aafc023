#include "platform/base/guid.hpp"

namespace {

template <class Char>
int hex_value(Char c) noexcept {
  if (c >= '0' && c <= '9') return int(c - '0');
  if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
  return -1;
}

template <class Char>
std::optional<GUID> parse(std::basic_string_view<Char> s) noexcept {
  if (s.size() != 38 || s[0] != '{' || s[37] != '}' || s[9] != '-' || s[14] != '-' || s[19] != '-' ||
      s[24] != '-')
    return std::nullopt;
  bool ok = true;
  auto field = [&](std::size_t from, int digits) {
    std::uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
      int h = hex_value(s[from + std::size_t(i)]);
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

}  // namespace

std::optional<GUID> parse_guid(std::string_view text) noexcept { return parse(text); }
std::optional<GUID> parse_guid(std::u16string_view text) noexcept { return parse(text); }

std::string format_guid(const GUID& g) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(38);
  auto put = [&](std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) out.push_back(digits[(v >> (4 * i)) & 0xF]);
  };
  out.push_back('{');
  put(g.Data1, 8);
  out.push_back('-');
  put(g.Data2, 4);
  out.push_back('-');
  put(g.Data3, 4);
  out.push_back('-');
  put(g.Data4[0], 2);
  put(g.Data4[1], 2);
  out.push_back('-');
  for (int i = 2; i < 8; ++i) put(g.Data4[std::size_t(i)], 2);
  out.push_back('}');
  return out;
}

std::u16string format_guid_u16(const GUID& g) {
  std::string s = format_guid(g);
  return std::u16string(s.begin(), s.end());
}

std::array<std::uint8_t, 16> guid_bytes(const GUID& g) noexcept {
  std::array<std::uint8_t, 16> b{};
  for (int i = 0; i < 4; ++i) b[std::size_t(i)] = std::uint8_t(g.Data1 >> (8 * i));
  b[4] = std::uint8_t(g.Data2);
  b[5] = std::uint8_t(g.Data2 >> 8);
  b[6] = std::uint8_t(g.Data3);
  b[7] = std::uint8_t(g.Data3 >> 8);
  for (std::size_t i = 0; i < 8; ++i) b[8 + i] = g.Data4[i];
  return b;
}
