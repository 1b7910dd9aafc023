#include "platform/base/guid.hpp"

std::optional<GUID> parse_guid(std::string_view text) noexcept { return tess::detail::parse_guid_text(text); }
std::optional<GUID> parse_guid(std::u16string_view text) noexcept {
  return tess::detail::parse_guid_text(text);
}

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
