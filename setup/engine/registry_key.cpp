// Read-only registry keys.
#include "setup/engine/registry_key.hpp"

#include <vector>

namespace setup {

// Owns one key handle for reading: open closes the key held before and keeps the new handle with
// its root, and the value readers query through that handle. They return nothing while no key is
// open or when the stored type does not fit. After a failed open the object is closed, but root()
// still gives the earlier root.
bool registry_key::open(HKEY root, std::u16string_view path) {
  close();
  const std::u16string p(path);
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, p.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  key_ = key;
  root_ = root;
  return true;
}

void registry_key::close() {
  if (key_) RegCloseKey(key_);
  key_ = nullptr;
}

std::optional<std::uint64_t> registry_key::number(std::u16string_view name) const {
  if (!key_) return std::nullopt;
  const std::u16string n(name);
  DWORD type = 0;
  std::uint64_t value = 0;
  // Passes the capacity in and receives the byte count stored, which is then checked together with
  // the type.
  DWORD size = sizeof value;
  if (RegQueryValueExW(key_, n.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  if (type == REG_QWORD && size == 8) return value;
  if ((type == REG_DWORD || type == REG_QWORD) && size == 4) return value & 0xFFFFFFFFu;
  return std::nullopt;
}

std::optional<std::uint32_t> registry_key::dword(std::u16string_view name) const {
  if (!key_) return std::nullopt;
  const std::u16string n(name);
  DWORD type = 0;
  std::uint32_t value = 0;
  DWORD size = sizeof value;
  if (RegQueryValueExW(key_, n.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || size != 4)
    return std::nullopt;
  return value;
}

std::optional<std::u16string> registry_key::text(std::u16string_view name) const {
  if (!key_) return std::nullopt;
  const std::u16string n(name);
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key_, n.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return std::nullopt;
  // The first query gave the size in bytes; one unit is added, so 10 bytes get a buffer of 6
  // units.
  std::vector<char16_t> buffer(size / 2 + 1);
  size = DWORD(buffer.size() * 2);
  if (RegQueryValueExW(key_, n.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  // Stored text may or may not carry its terminator, so the length comes from the size and
  // trailing nulls are then stripped.
  std::u16string s(buffer.data(), size / 2);
  while (!s.empty() && s.back() == u'\0') s.pop_back();
  return s;
}

}  // namespace setup
