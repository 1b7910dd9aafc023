/*
 * Reads and writes the user's choice and the pending uploads in the product's registry key, and
 * decides whether a "don't ask" period still runs. open() yields an object that owns the key
 * handle and closes it when destroyed, unless it was moved from. The getters fall back to 0 when a
 * value is missing or has an unexpected size.
 */
#include "brellow/report/stored_choice.hpp"

#include <chrono>
#include <cstring>

#include "platform/registry/registry.hpp"

namespace brellow::report {

std::uint64_t now_100ns() {
  const auto since_1970 = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_1970).count() /
                                    100);
}

std::optional<product_key> product_key::open(const std::u16string& key_name) {
  const std::u16string path = u"Software\\QVX Software\\" + key_name + u"\\1.0";
  HKEY key = nullptr;
  // This call opens the key if it exists and creates it otherwise.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return std::nullopt;
  return product_key(key);
}

product_key::~product_key() {
  if (key_ != nullptr) RegCloseKey(key_);
}

std::uint32_t product_key::upload_mode() const {
  DWORD type = 0, value = 0, size = sizeof value;
  // Longer data does not fit the 4-byte buffer, so the query fails and the mode reads as 0.
  if (RegQueryValueExW(key_, u"UploadMode", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof value)
    return 0;
  return value;
}

std::uint64_t product_key::until_seconds() const {
  DWORD type = 0;
  unsigned char bytes[8] = {};
  DWORD size = sizeof bytes;
  if (RegQueryValueExW(key_, u"Until", nullptr, &type, bytes, &size) != ERROR_SUCCESS) return 0;
  // The type is not looked at here; the stored size alone decides how the bytes are read.
  if (size == 4) {
    std::uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
  }
  if (size == 8) {
    std::uint64_t value;
    std::memcpy(&value, bytes, 8);
    return value;
  }
  return 0;
}

void product_key::store_upload_mode(std::uint32_t mode) const {
  const DWORD value = mode;
  RegSetValueExW(key_, u"UploadMode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

void product_key::store_until_seconds(std::uint64_t seconds) const {
  RegSetValueExW(key_, u"Until", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&seconds), sizeof seconds);
}

std::vector<product_key::named_text> product_key::values_named_in_braces() const {
  std::vector<named_text> found;
  for (DWORD index = 0;; ++index) {
    WCHAR name[REG_MAX_VALUE_NAME + 1];
    // The call overwrites both lengths with what it found, so they are set to the full buffer
    // sizes again in each round.
    DWORD name_length = REG_MAX_VALUE_NAME + 1;
    DWORD type = 0;
    BYTE data[8192];
    DWORD size = sizeof data;
    const LSTATUS status = RegEnumValueW(key_, index, name, &name_length, nullptr, &type, data, &size);
    // A value too large for the buffer is skipped, and the enumeration goes on with the next
    // index.
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) break;
    if (name_length == 0 || name[0] != u'{') continue;
    // A value of another type is still listed, with an empty text, so that the caller sees its
    // name. The results are copies, so the caller can remove values afterwards without shifting
    // the indexes of a running enumeration.
    named_text value{std::u16string(name, name_length), {}};
    if (type == REG_SZ) {
      // The size is in bytes, two per character. Stored text may or may not include its NUL, so
      // trailing ones are dropped.
      value.text.assign(reinterpret_cast<const char16_t*>(data), size / 2);
      while (!value.text.empty() && value.text.back() == u'\0') value.text.pop_back();
    }
    found.push_back(std::move(value));
  }
  return found;
}

bool product_key::store_text(const std::u16string& name, const std::u16string& text) const {
  // The length passed is in bytes and leaves out the terminating NUL, which the reader above does
  // not need.
  return RegSetValueExW(key_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(2 * text.size())) == ERROR_SUCCESS;
}

void product_key::remove_value(const std::u16string& name) const { RegDeleteValueW(key_, name.c_str()); }

bool holds_off(std::uint32_t mode, std::uint64_t until_seconds, std::uint64_t now) {
  if (mode != static_cast<std::uint32_t>(upload_mode::never)) return false;
  // Until × 10^7 past 64 bits is a period that never ends.
  if (until_seconds > UINT64_MAX / 10'000'000) return true;
  // Seconds become 100-ns units: 1,700,000,000 s is 17,000,000,000,000,000. The check above keeps
  // the product within 64 bits. At the exact end the period is over.
  return now < until_seconds * 10'000'000;
}

}  // namespace brellow::report
