/*
 * Builds the JSON text of a telemetry batch and its signature, and supplies the checks and values
 * that go with it. The JSON is put together by appending to one string, with strings and numbers
 * each going through a helper. The signature covers the exact bytes of the text it is given, so a
 * batch must not be changed after signing.
 */
#include "valdrin/telemetry/batch.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <charconv>

#include "platform/base/time.hpp"

namespace valdrin {
namespace {

void append_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      out += "\\u00";
      out += hex[u >> 4];
      out += hex[u & 15];
    } else {
      out += c;
    }
  }
  out += '"';
}

void append_number(std::string& out, std::int64_t value) {
  // The longest int64 value, the minimum, takes 20 characters, so to_chars cannot run out of room.
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

bool is_hex(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

}  // namespace

std::string telemetry_batch(std::string_view client_id, std::string_view instance_id,
                            std::int32_t bias_minutes, std::int64_t now,
                            const std::vector<telemetry_hit>& hits) {
  std::string out = "{\"cid\":";
  append_string(out, client_id);
  out += ",\"i\":";
  append_string(out, instance_id);
  out += ",\"tz\":";
  append_number(out, bias_minutes);
  out += ",\"tm\":";
  append_number(out, now);
  out += ",\"events\":[";
  bool first = true;
  for (const auto& hit : hits) {
    if (!first) out += ',';
    first = false;
    out += "{\"cat\":";
    append_string(out, hit.category);
    out += ",\"s1\":";
    append_string(out, hit.s1);
    out += ",\"l1\":";
    append_number(out, hit.l1);
    out += ",\"l2\":";
    append_number(out, hit.l2);
    out += ",\"tm\":";
    // Sends an age rather than a time: with now at 5000 and the event at 2000, the field is 3000.
    append_number(out, now - hit.tm);
    out += '}';
  }
  out += "]}";
  return out;
}

std::string telemetry_signature(std::string_view key, std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Returns an empty string when the HMAC call fails. On success the 20 digest bytes become 40
  // digits, high half first, so 0xA3 gives "a3".
  if (HMAC(EVP_sha1(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
           text.size(), digest, &length) == nullptr)
    return {};
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

bool is_client_id(std::u16string_view text) noexcept {
  if (text.size() != 38 || text.front() != u'{' || text.back() != u'}') return false;
  for (std::size_t i = 1; i < 37; ++i) {
    // Index 0 is the opening brace, so dashes at 9, 14, 19 and 24 leave groups of 8, 4, 4, 4 and
    // 12 hex digits.
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? text[i] != u'-' : !is_hex(text[i])) return false;
  }
  return true;
}

std::int32_t time_zone_bias() noexcept {
  TIME_ZONE_INFORMATION info;
  GetTimeZoneInformation(&info);
  // Minutes to add to local time to get UTC, so a zone one hour ahead of UTC gives -60.
  return std::int32_t(info.Bias);
}

}  // namespace valdrin
