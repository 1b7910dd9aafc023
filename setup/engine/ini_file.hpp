// The package configuration file: sections of KEY=VALUE lines, read from UTF-16LE (with its
// byte-order mark) or Windows-1252 text. Names are case-sensitive; the first occurrence of a
// key wins; nothing is trimmed or unquoted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace setup {

class ini_file {
 public:
  // Files above this size are refused with E_INVALIDARG.
  static constexpr std::size_t max_size = 2 * 1024 * 1024;

  class section {
   public:
    // The value; empty when the key is absent.
    std::u16string_view get(std::u16string_view key) const;
    bool has(std::u16string_view key) const;
    // The value's leading decimal digits (32 bits, overflow wraps); 0 without a digit, `absent`
    // when the key is missing.
    std::uint32_t get_number(std::u16string_view key, std::uint32_t absent = 0) const;
    // The value split at every ",", items kept as they are (empty ones too); [] when absent.
    std::vector<std::u16string> get_vector(std::u16string_view key) const;
    const std::map<std::u16string, std::u16string, std::less<>>& values() const { return values_; }

   private:
    friend class ini_file;
    std::map<std::u16string, std::u16string, std::less<>> values_;
  };

  // Parses the bytes of a file; throws hresult_error E_INVALIDARG when they exceed max_size.
  static ini_file parse(std::span<const std::byte> bytes);
  // Reads and parses a file; throws the read error's HRESULT.
  static ini_file read(const std::filesystem::path& file);

  const section* find(std::u16string_view name) const;
  const std::map<std::u16string, section, std::less<>>& sections() const { return sections_; }

 private:
  std::map<std::u16string, section, std::less<>> sections_;
};

// The leading decimal digits of `text` as a 32-bit number (wrapping); 0 without one.
std::uint32_t leading_number(std::u16string_view text);
// `text` when it is a decimal number in full (digits only) within 32 bits.
std::optional<std::uint32_t> full_number(std::u16string_view text);
// Windows-1252 bytes as UTF-16.
std::u16string decode_windows_1252(std::span<const std::byte> bytes);

}  // namespace setup
