// Registry snapshots: [present byte] then, for a key, u32 value count, values (name, type,
// data), u32 sub-key count, sub-keys (name, snapshot); texts and data are u32-sized.
#include "setup/engine/detail/registry_snapshot.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/base/utf.hpp"

namespace setup::detail {
namespace {

void put_u32(std::string& out, std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); }
void put_bytes(std::string& out, const void* data, std::size_t size) {
  put_u32(out, std::uint32_t(size));
  out.append(static_cast<const char*>(data), size);
}
// Sizes count bytes, not UTF-16 units: a name of 3 units is stored as the size 6 and 6 bytes.
void put_text(std::string& out, std::u16string_view text) { put_bytes(out, text.data(), text.size() * 2); }

// Cuts fields off the front of a snapshot. `ok` never returns to true once a field was missing, so
// a caller may read several fields and check once, but must then discard them all if it is false.
struct reader {
  std::string_view in;
  bool ok = true;
  std::uint32_t u32() {
    std::uint32_t v = 0;
    if (in.size() < sizeof v) {
      ok = false;
      return 0;
    }
    std::memcpy(&v, in.data(), sizeof v);
    in.remove_prefix(sizeof v);
    return v;
  }
  std::string_view bytes() {
    const std::uint32_t n = u32();
    if (!ok || in.size() < n) {
      ok = false;
      return {};
    }
    // The view points into the snapshot itself and is usable only as long as those bytes live.
    const std::string_view b = in.substr(0, n);
    in.remove_prefix(n);
    return b;
  }
  std::u16string text() {
    const std::string_view b = bytes();
    std::u16string t(b.size() / 2, u'\0');
    std::memcpy(t.data(), b.data(), t.size() * 2);
    return t;
  }
  std::uint8_t byte() {
    if (in.empty()) {
      ok = false;
      return 0;
    }
    const std::uint8_t b = std::uint8_t(in[0]);
    in.remove_prefix(1);
    return b;
  }
};

// Writes what follows the present byte, and calls itself for the sub-keys, which carry no present
// byte of their own. write_key reads the fields back in exactly this order, so the two must change
// together.
void snapshot_open_key(HKEY key, std::string& out) {
  DWORD subs = 0, values = 0, max_sub = 0, max_name = 0, max_data = 0;
  RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subs, &max_sub, nullptr, &values, &max_name, &max_data,
                   nullptr, nullptr);
  // The count stands ahead of the values in the format, so they are collected first and the count
  // is taken from what was really enumerated.
  std::vector<std::pair<std::u16string, std::pair<DWORD, std::string>>> value_list;
  for (DWORD i = 0;; ++i) {
    std::u16string name(REG_MAX_VALUE_NAME + 1, u'\0');
    DWORD name_length = DWORD(name.size());
    DWORD type = 0, size = 0;
    if (RegEnumValueW(key, i, name.data(), &name_length, nullptr, &type, nullptr, &size) != 0) break;
    name.resize(name_length);
    std::string data(size, '\0');
    DWORD got = size;
    RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got);
    data.resize(got);
    value_list.push_back({name, {type, data}});
  }
  put_u32(out, std::uint32_t(value_list.size()));
  for (const auto& [name, value] : value_list) {
    put_text(out, name);
    put_u32(out, value.first);
    put_bytes(out, value.second.data(), value.second.size());
  }
  std::vector<std::u16string> sub_keys;
  for (DWORD i = 0;; ++i) {
    std::u16string name(REG_MAX_KEY_NAME + 1, u'\0');
    DWORD length = DWORD(name.size());
    if (RegEnumKeyExW(key, i, name.data(), &length, nullptr, nullptr, nullptr, nullptr) != 0) break;
    name.resize(length);
    sub_keys.push_back(name);
  }
  put_u32(out, std::uint32_t(sub_keys.size()));
  for (const auto& name : sub_keys) {
    put_text(out, name);
    HKEY sub = nullptr;
    if (RegOpenKeyExW(key, name.c_str(), 0, KEY_READ, &sub) == 0) {
      snapshot_open_key(sub, out);
      RegCloseKey(sub);
    } else {
      // Two zero counts (no values, no sub-keys) keep the entry complete, so the fields after it
      // stay aligned for write_key.
      put_u32(out, 0);
      put_u32(out, 0);
    }
  }
}

// Replays one snapshot_open_key block into `key`. The recursion shares one reader, so a nested
// call leaves it at the next sibling's name. On false, what was written so far stays in the
// registry.
bool write_key(HKEY key, reader& in) {
  const std::uint32_t values = in.u32();
  for (std::uint32_t i = 0; in.ok && i < values; ++i) {
    const std::u16string name = in.text();
    const DWORD type = in.u32();
    const std::string_view data = in.bytes();
    if (!in.ok) return false;
    if (RegSetValueExW(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                       DWORD(data.size())) != 0)
      return false;
  }
  const std::uint32_t subs = in.u32();
  for (std::uint32_t i = 0; in.ok && i < subs; ++i) {
    const std::u16string name = in.text();
    HKEY sub = nullptr;
    // The name is checked before the key is created, so a cut-off snapshot makes no key from an
    // empty name.
    if (!in.ok ||
        RegCreateKeyExW(key, name.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &sub, nullptr) != 0)
      return false;
    const bool ok = write_key(sub, in);
    RegCloseKey(sub);
    if (!ok) return false;
  }
  return in.ok;
}

// The reverse of journal_key_name: "HKCU\Software\X" gives HKEY_CURRENT_USER and "Software\X", and
// a bare "HKLM" gives an empty path, which restore_key refuses and restore_value accepts.
bool parse_key_name(std::string_view name, HKEY& root, std::u16string& path) {
  if (name.starts_with("HKCU")) {
    root = HKEY_CURRENT_USER;
  } else if (name.starts_with("HKLM")) {
    root = HKEY_LOCAL_MACHINE;
  } else {
    return false;
  }
  name.remove_prefix(4);
  if (!name.empty() && name[0] == '\\') name.remove_prefix(1);
  path = tess::utf8_to_utf16(name);
  return true;
}

}  // namespace

// Any root but HKEY_LOCAL_MACHINE is written as HKCU, so callers must pass one of these two.
std::string journal_key_name(HKEY root, std::u16string_view path) {
  std::string out = root == HKEY_LOCAL_MACHINE ? "HKLM" : "HKCU";
  if (!path.empty()) out += "\\" + tess::utf16_to_utf8(path);
  return out;
}

std::string snapshot_key(HKEY root, std::u16string_view path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, std::u16string(path).c_str(), 0, KEY_READ, &key) != 0) return absent_key_snapshot();
  std::string out(1, '\1');
  snapshot_open_key(key, out);
  RegCloseKey(key);
  return out;
}

// Written as name, present byte and, when present, type and data. The name leads even for an
// absent value, because restore_value needs it to know what to delete.
std::string snapshot_value(HKEY root, std::u16string_view path, std::u16string_view name) {
  std::string out;
  put_text(out, name);
  HKEY key = nullptr;
  DWORD type = 0, size = 0;
  const std::u16string n(name);
  if (RegOpenKeyExW(root, std::u16string(path).c_str(), 0, KEY_READ, &key) != 0 ||
      RegQueryValueExW(key, n.c_str(), nullptr, &type, nullptr, &size) != 0) {
    // `key` is still null when the open failed, and open when only the value was missing.
    if (key) RegCloseKey(key);
    out += '\0';
    return out;
  }
  std::string data(size, '\0');
  RegQueryValueExW(key, n.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
  RegCloseKey(key);
  data.resize(size);
  out += '\1';
  put_u32(out, type);
  put_bytes(out, data.data(), data.size());
  return out;
}

HRESULT restore_key(std::string_view key_name, std::string_view snapshot) {
  HKEY root = nullptr;
  std::u16string path;
  // An empty path would name the root itself, and the deletion below must not work on a whole
  // hive.
  if (!parse_key_name(key_name, root, path) || path.empty()) return E_INVALIDARG;
  reader in{snapshot};
  // Read before anything is deleted, so an empty snapshot is refused with the key untouched; an
  // absent key is one zero byte, not an empty text.
  const bool present = in.byte() != 0;
  if (!in.ok) return E_INVALIDARG;
  // A key that is not there is removed; a removal the hive could not write is a failure.
  LSTATUS removed = RegDeleteTreeW(root, path.c_str());
  if (removed == 0) removed = RegDeleteKeyW(root, path.c_str());
  // A key already gone counts as removed, which lets an interrupted restore run again. Deleting
  // first also drops values and sub-keys the run added, which writing over the key would leave.
  if (removed != 0 && removed != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(removed);
  if (!present) return S_OK;
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != 0)
    return E_FAIL;
  const bool ok = write_key(key, in);
  RegCloseKey(key);
  return ok ? S_OK : E_FAIL;
}

HRESULT restore_value(std::string_view key_name, std::string_view snapshot) {
  HKEY root = nullptr;
  std::u16string path;
  if (!parse_key_name(key_name, root, path)) return E_INVALIDARG;
  reader in{snapshot};
  const std::u16string name = in.text();
  const bool present = in.byte() != 0;
  if (!in.ok) return E_INVALIDARG;
  // Null makes the calls below work on the root key itself, for a value that lies directly under
  // it.
  const LPCWSTR sub = path.empty() ? nullptr : path.c_str();
  if (!present) {
    const LSTATUS removed = RegDeleteKeyValueW(root, sub, name.c_str());
    return removed == 0 || removed == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(removed);
  }
  const DWORD type = in.u32();
  const std::string_view data = in.bytes();
  // The fields are all checked before the write, so a cut-off snapshot leaves the value as it is.
  if (!in.ok) return E_INVALIDARG;
  return RegSetKeyValueW(root, sub, name.c_str(), type, data.data(), DWORD(data.size())) == 0 ? S_OK : E_FAIL;
}

}  // namespace setup::detail
