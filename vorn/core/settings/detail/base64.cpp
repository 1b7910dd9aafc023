/*
 * Turns bytes into base64 text and back, using a reverse table built at compile time from the
 * alphabet. To decode, a caller gets the size from base64_size, provides exactly that many bytes
 * and calls base64_decode.
 */
#include "vorn/core/settings/detail/base64.hpp"

#include <array>

namespace vorn::nsm::details {
namespace {
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> t{};
  // -1 marks a character outside the alphabet; 0 could not, being the value of 'A'.
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[std::uint8_t(alphabet[i])] = std::int8_t(i);
  return t;
}
constexpr auto table = make_table();
}  // namespace

void base64_append(std::string& out, std::span<const std::uint8_t> bytes) {
  const std::size_t full = bytes.size() / 3;
  std::size_t at = out.size();
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.resize(at + (bytes.size() + 2) / 3 * 4);
  char* o = out.data() + at;
  const std::uint8_t* p = bytes.data();
  for (std::size_t i = 0; i < full; ++i, p += 3) {
    const std::uint32_t v = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    *o++ = alphabet[v >> 18];
    *o++ = alphabet[(v >> 12) & 63];
    *o++ = alphabet[(v >> 6) & 63];
    *o++ = alphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - full * 3;
  if (rest) {
    // Missing bytes count as zero bits: the single byte 0x4D gives the values 19 and 16, hence
    // "TQ==".
    std::uint32_t v = std::uint32_t(p[0]) << 16 | (rest == 2 ? std::uint32_t(p[1]) << 8 : 0);
    *o++ = alphabet[v >> 18];
    *o++ = alphabet[(v >> 12) & 63];
    *o++ = rest == 2 ? alphabet[(v >> 6) & 63] : '=';
    *o++ = '=';
  }
}

std::optional<std::size_t> base64_size(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t n = text.size() / 4 * 3;
  // "TQ==" gives 3 - 2 = 1 byte.
  if (!text.empty() && text.back() == '=') --n;
  if (text.size() >= 2 && text[text.size() - 2] == '=') --n;
  return n;
}

bool base64_decode(std::string_view text, std::span<std::uint8_t> out) {
  auto size = base64_size(text);
  if (!size || *size != out.size()) return false;
  std::size_t o = 0;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t v = 0;
    int pads = 0;
    for (int j = 0; j < 4; ++j) {
      const char c = text[i + j];
      // Elsewhere '=' falls through to the table and is rejected.
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        ++pads;
        v <<= 6;
        continue;
      }
      const std::int8_t d = table[std::uint8_t(c)];
      // Testing pads rejects a character after padding, as in "TQ=A". Earlier groups are already
      // in out by then.
      if (d < 0 || pads) return false;
      v = v << 6 | std::uint32_t(d);
    }
    const std::uint8_t bytes[3] = {std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
    for (int j = 0; j < 3 - pads; ++j) out[o++] = bytes[j];
  }
  return true;
}

}  // namespace vorn::nsm::details
