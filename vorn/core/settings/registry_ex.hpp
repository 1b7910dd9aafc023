// vorn::registry_ex: a registry key holder that opens (or creates) its key on first use,
// optionally inside a transaction, and accessors that read and write one value of it.
// Reads never throw: a key that cannot be opened or a value of another type reads as empty.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/registry/registry.hpp"

namespace vorn::registry_ex {

class generic_exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A key could be neither opened nor created; carries the Win32 error of the call.
class error_creating_key : public generic_exception {
 public:
  explicit error_creating_key(DWORD error) : generic_exception("error creating key"), error_(error) {}
  DWORD error() const noexcept { return error_; }

 private:
  DWORD error_;
};

class registry_value;

class registry_key {
 public:
  registry_key(HKEY root, std::u16string path, bool open_only = false, HANDLE transaction = nullptr)
      : root_(root), path_(std::move(path)), transaction_(transaction), open_only_(open_only) {}
  // Copies root, path and transaction; the copy opens its own handle.
  registry_key(const registry_key& other)
      : registry_key(other.root_, other.path_, other.open_only_, other.transaction_) {}
  registry_key& operator=(const registry_key&) = delete;
  ~registry_key();

  // Opens the key for reading (KEY_READ; created unless open only). Throws error_creating_key.
  HKEY open();
  // Reopens for writing (KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE). Throws error_creating_key.
  HKEY open_for_write();
  bool exists() const;
  registry_key subkey(std::u16string_view name) const;
  registry_value value(std::optional<std::u16string> name) const;

  HKEY root() const noexcept { return root_; }
  const std::u16string& path() const noexcept { return path_; }

 private:
  friend class registry_value;
  LSTATUS open_with(REGSAM sam, bool create);

  HKEY root_;
  std::u16string path_;
  HANDLE transaction_;
  HKEY key_ = nullptr;
  bool open_only_;
  bool writable_ = false;
  bool borrowed_ = false;
};

class registry_value {
 public:
  registry_value(HKEY root, std::u16string path, std::optional<std::u16string> name, bool open_only = false,
                 HANDLE transaction = nullptr)
      : key_(root, std::move(path), open_only, transaction), name_(std::move(name)) {}

  // REG_SZ text without its trailing NULs, or empty.
  std::optional<std::u16string> get_string();
  std::u16string get_string_or(std::u16string fallback) { return get_string().value_or(std::move(fallback)); }
  // REG_DWORD of exactly 4 bytes.
  std::optional<std::uint32_t> get_dword();
  std::optional<bool> get_bool();
  // REG_QWORD of 8 bytes, or REG_DWORD of 4 (zero-extended).
  std::optional<std::uint64_t> get_qword();

  // Writes through the key opened for writing; returns the RegSetValueExW result.
  LSTATUS set_string(std::u16string_view text);
  LSTATUS set_dword(std::uint32_t v);
  LSTATUS set_qword(std::uint64_t v);

 private:
  friend class registry_key;
  bool query(DWORD& type, std::string& data);
  const char16_t* name() const { return name_ ? name_->c_str() : nullptr; }

  registry_key key_;
  std::optional<std::u16string> name_;
};

// Enumerates the value names of an open key; a name that does not fit or the end stops it.
class registry_value_enumerator {
 public:
  explicit registry_value_enumerator(HKEY key) : key_(key) {}
  std::optional<std::u16string> next();

 private:
  HKEY key_;
  std::int64_t index_ = 0;
};

}  // namespace vorn::registry_ex
