// A registry key opened for reading only (reads never create keys), with the value readers
// setup needs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/registry/registry.hpp"

namespace setup {

class registry_key {
 public:
  registry_key() = default;
  ~registry_key() { close(); }
  registry_key(registry_key&& other) noexcept
      : key_(std::exchange(other.key_, nullptr)), root_(other.root_) {}
  registry_key& operator=(registry_key&& other) noexcept {
    if (this != &other) {
      close();
      key_ = std::exchange(other.key_, nullptr);
      root_ = other.root_;
    }
    return *this;
  }

  // Opens root\path; false when it does not exist or cannot be read.
  bool open(HKEY root, std::u16string_view path);
  void close();
  bool is_open() const { return key_ != nullptr; }
  HKEY handle() const { return key_; }
  HKEY root() const { return root_; }

  // REG_QWORD, or REG_DWORD of 4 bytes.
  std::optional<std::uint64_t> number(std::u16string_view name) const;
  // REG_DWORD of exactly 4 bytes.
  std::optional<std::uint32_t> dword(std::u16string_view name) const;
  std::optional<std::u16string> text(std::u16string_view name) const;

 private:
  HKEY key_ = nullptr;
  HKEY root_ = nullptr;
};

}  // namespace setup
