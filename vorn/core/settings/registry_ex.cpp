/*
 * Opens a registry key on first use, keeps its handle, and reads or writes single values through
 * it. Each registry_value holds a registry_key of its own: the getters go through query, which
 * opens for reading and turns failure into an empty result, while the setters go through
 * open_for_write and let its exception out. A value made from an already opened key borrows that
 * handle, so the key must outlive the value's use of it and must not reopen for writing meanwhile.
 */
#include "vorn/core/settings/registry_ex.hpp"

#include <cstring>

namespace vorn::registry_ex {

registry_key::~registry_key() {
  if (key_ && !borrowed_) RegCloseKey(key_);
}

LSTATUS registry_key::open_with(REGSAM sam, bool create) {
  if (create)
    return RegCreateKeyTransactedW(root_, path_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, sam, nullptr,
                                   &key_, nullptr, transaction_, nullptr);
  return RegOpenKeyTransactedW(root_, path_.c_str(), 0, sam, &key_, transaction_, nullptr);
}

HKEY registry_key::open() {
  if (key_) return key_;
  // With open_only_ unset this creates a missing key, so even a getter can add an empty key to the
  // registry.
  if (LSTATUS e = open_with(KEY_READ, !open_only_); e != ERROR_SUCCESS) {
    // A null key_ makes the next call try again and keeps the destructor from closing a handle
    // that was never opened.
    key_ = nullptr;
    throw error_creating_key(DWORD(e));
  }
  return key_;
}

HKEY registry_key::open_for_write() {
  if (key_ && writable_) return key_;
  // The access rights of an open handle are fixed, so writing needs a new one. A borrowed handle
  // is left for its owner to close.
  if (key_ && !borrowed_) RegCloseKey(key_);
  key_ = nullptr;
  borrowed_ = false;
  if (LSTATUS e = open_with(KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, true); e != ERROR_SUCCESS) {
    key_ = nullptr;
    throw error_creating_key(DWORD(e));
  }
  writable_ = true;
  return key_;
}

bool registry_key::exists() const {
  HKEY k = nullptr;
  // Any failure counts as absent, denied access included; the probe never creates the key and
  // leaves key_ alone.
  if (RegOpenKeyTransactedW(root_, path_.c_str(), 0, MAXIMUM_ALLOWED, &k, transaction_, nullptr) !=
      ERROR_SUCCESS)
    return false;
  RegCloseKey(k);
  return true;
}

registry_key registry_key::subkey(std::u16string_view name) const {
  return registry_key(root_, path_ + u"\\" + std::u16string(name), open_only_, transaction_);
}

registry_value registry_key::value(std::optional<std::u16string> name) const {
  registry_value v(root_, path_, std::move(name), open_only_, transaction_);
  if (key_) {
    v.key_.key_ = key_;
    v.key_.borrowed_ = true;
    v.key_.writable_ = writable_;
  }
  return v;
}

bool registry_value::query(DWORD& type, std::string& data) {
  HKEY k;
  try {
    k = key_.open();
  } catch (const error_creating_key&) {
    return false;
  }
  DWORD size = 0;
  // The first call gets the size, the second the bytes. If the value grows in between, the second
  // call fails and the value reads as empty; if it shrinks, the resize below trims data.
  if (RegQueryValueExW(k, name(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
  data.assign(size, '\0');
  if (RegQueryValueExW(k, name(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
      ERROR_SUCCESS)
    return false;
  data.resize(size);
  return true;
}

std::optional<std::u16string> registry_value::get_string() {
  DWORD type = 0;
  std::string data;
  if (!query(type, data) || type != REG_SZ) return std::nullopt;
  std::u16string text(data.size() / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * 2);
  while (!text.empty() && text.back() == 0) text.pop_back();
  return text;
}

std::optional<std::uint32_t> registry_value::get_dword() {
  DWORD type = 0;
  std::string data;
  if (!query(type, data) || type != REG_DWORD || data.size() != 4) return std::nullopt;
  std::uint32_t v;
  std::memcpy(&v, data.data(), 4);
  return v;
}

std::optional<bool> registry_value::get_bool() {
  auto v = get_dword();
  return v ? std::optional<bool>(*v != 0) : std::nullopt;
}

std::optional<std::uint64_t> registry_value::get_qword() {
  DWORD type = 0;
  std::string data;
  if (!query(type, data)) return std::nullopt;
  if ((type == REG_QWORD || type == REG_DWORD) && data.size() == 8) {
    std::uint64_t v;
    std::memcpy(&v, data.data(), 8);
    return v;
  }
  if ((type == REG_QWORD || type == REG_DWORD) && data.size() == 4) {
    std::uint32_t v;
    std::memcpy(&v, data.data(), 4);
    return v;
  }
  return std::nullopt;
}

LSTATUS registry_value::set_string(std::u16string_view text) {
  HKEY k = key_.open_for_write();
  return RegSetValueExW(k, name(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                        DWORD(text.size() * 2));
}

LSTATUS registry_value::set_dword(std::uint32_t v) {
  return RegSetValueExW(key_.open_for_write(), name(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
}

LSTATUS registry_value::set_qword(std::uint64_t v) {
  return RegSetValueExW(key_.open_for_write(), name(), 0, REG_QWORD, reinterpret_cast<const BYTE*>(&v), 8);
}

std::optional<std::u16string> registry_value_enumerator::next() {
  if (index_ < 0) return std::nullopt;
  char16_t name[260];
  DWORD len = 260;
  // On success len excludes the NUL, so the buffer takes names of up to 259 characters.
  if (RegEnumValueW(key_, DWORD(index_), name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    index_ = -1;
    return std::nullopt;
  }
  ++index_;
  return std::u16string(name, len);
}

}  // namespace vorn::registry_ex
