// What the user chose the last time the reporter asked, kept in the product's key:
// "UploadMode" (0 always ask, 1 send without asking, 2 neither ask nor send) and "Until", the
// end of a "don't ask" period in seconds since 1970.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/types.hpp"

namespace brellow::report {

enum class upload_mode : std::uint32_t { always_ask = 0, send = 1, never = 2 };

// How long "don't ask and don't send" holds, in 100-ns units: ten days.
inline constexpr std::uint64_t never_period_100ns = 8'640'000'000'000;

// Now in 100-ns units since 1970.
std::uint64_t now_100ns();

class product_key {
 public:
  // HKCU "Software\QVX Software\<key_name>\1.0", created when missing. nullopt when it cannot be.
  static std::optional<product_key> open(const std::u16string& key_name);
  ~product_key();
  product_key(product_key&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
  product_key(const product_key&) = delete;
  product_key& operator=(const product_key&) = delete;
  product_key& operator=(product_key&&) = delete;

  // A "UploadMode" that is not a 4-byte DWORD reads as always_ask.
  std::uint32_t upload_mode() const;
  // "Until" as a QWORD, or a DWORD / REG_BINARY of 4 or 8 bytes; 0 when missing.
  std::uint64_t until_seconds() const;

  void store_upload_mode(std::uint32_t mode) const;
  void store_until_seconds(std::uint64_t seconds) const;

  // The pending uploads: values named "{JOBGUID}" whose text is the cabinet's path.
  struct named_text {
    std::u16string name;
    std::u16string text;
  };
  std::vector<named_text> values_named_in_braces() const;
  bool store_text(const std::u16string& name, const std::u16string& text) const;
  void remove_value(const std::u16string& name) const;

 private:
  explicit product_key(HKEY key) : key_(key) {}
  HKEY key_;
};

// "Don't ask and don't send" chosen and its period not over yet.
bool holds_off(std::uint32_t mode, std::uint64_t until_seconds, std::uint64_t now_100ns);

}  // namespace brellow::report
