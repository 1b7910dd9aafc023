/*
 * Converts GUIDs between the struct, braced text and raw bytes, and creates random ones. Both
 * parse_guid overloads and CLSIDFromString go through the header's parse_guid_text template, while
 * the formatters write hex digits from the highest nibble down. No mutable state is shared between
 * calls.
 */
#include "platform/base/guid.hpp"

#include <sys/random.h>

#include <cerrno>

#include "platform/base/hresult.hpp"

std::optional<GUID> parse_guid(std::string_view text) noexcept { return tess::detail::parse_guid_text(text); }
std::optional<GUID> parse_guid(std::u16string_view text) noexcept {
  return tess::detail::parse_guid_text(text);
}

std::string format_guid(const GUID& g) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(38);
  auto put = [&](std::uint32_t v, int n) {
    // For v = 0x1A2B and n = 4 the shifts are 12, 8, 4 and 0, giving "1A2B"; leading zeros are
    // kept, so each group has a fixed width.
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
  // Widening character by character is enough because format_guid emits only ASCII.
  return std::u16string(s.begin(), s.end());
}

std::array<std::uint8_t, 16> guid_bytes(const GUID& g) noexcept {
  std::array<std::uint8_t, 16> b{};
  // Shifting fixes the byte order whatever the host's: Data1 = 0x01020304 gives 04 03 02 01.
  for (int i = 0; i < 4; ++i) b[std::size_t(i)] = std::uint8_t(g.Data1 >> (8 * i));
  b[4] = std::uint8_t(g.Data2);
  b[5] = std::uint8_t(g.Data2 >> 8);
  b[6] = std::uint8_t(g.Data3);
  b[7] = std::uint8_t(g.Data3 >> 8);
  for (std::size_t i = 0; i < 8; ++i) b[8 + i] = g.Data4[i];
  return b;
}

RPC_STATUS UuidCreate(UUID* uuid) noexcept {
  if (uuid == nullptr) return RPC_S_OUT_OF_MEMORY;
  std::uint8_t bytes[16];
  std::size_t have = 0;
  while (have < sizeof bytes) {
    // getrandom may deliver fewer bytes than asked, so each round continues at offset `have`.
    // `uuid` is not written until all 16 bytes are there.
    const ssize_t n = ::getrandom(bytes + have, sizeof bytes - have, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return RPC_S_OUT_OF_MEMORY;
    }
    have += static_cast<std::size_t>(n);
  }
  std::memcpy(&uuid->Data1, bytes, 4);
  std::memcpy(&uuid->Data2, bytes + 4, 2);
  std::memcpy(&uuid->Data3, bytes + 6, 2);
  std::memcpy(uuid->Data4.data(), bytes + 8, 8);
  // Puts version 4 in the top nibble: 0xABCD becomes 0x4BCD, so the third text group starts with
  // 4.
  uuid->Data3 = static_cast<std::uint16_t>((uuid->Data3 & 0x0FFF) | 0x4000);
  // Sets the top two bits to 10: 0xFF becomes 0xBF, so the fourth group starts with 8, 9, A or B.
  uuid->Data4[0] = static_cast<std::uint8_t>((uuid->Data4[0] & 0x3F) | 0x80);
  return RPC_S_OK;
}

int StringFromGUID2(REFGUID guid, char16_t* buffer, int size) noexcept {
  // 38 characters plus the terminator. This is the only bounds check; the writes below rely on it.
  if (buffer == nullptr || size < 39) return 0;
  static constexpr char16_t digits[] = u"0123456789ABCDEF";
  int at = 0;
  auto put = [&](std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) buffer[at++] = digits[(v >> (4 * i)) & 0xF];
  };
  buffer[at++] = u'{';
  put(guid.Data1, 8);
  buffer[at++] = u'-';
  put(guid.Data2, 4);
  buffer[at++] = u'-';
  put(guid.Data3, 4);
  buffer[at++] = u'-';
  put(guid.Data4[0], 2);
  put(guid.Data4[1], 2);
  buffer[at++] = u'-';
  for (std::size_t i = 2; i < 8; ++i) put(guid.Data4[i], 2);
  buffer[at++] = u'}';
  buffer[at++] = 0;
  return at;
}

HRESULT CLSIDFromString(const char16_t* text, CLSID* clsid) noexcept {
  if (text == nullptr || clsid == nullptr) return E_INVALIDARG;
  // The view's length comes from the terminator, so `text` must be NUL-terminated. On a parse
  // failure the output is still written, as GUID_NULL.
  const auto parsed = parse_guid(std::u16string_view(text));
  if (!parsed) {
    *clsid = GUID_NULL;
    return CO_E_CLASSSTRING;
  }
  *clsid = *parsed;
  return S_OK;
}
