/*
 * Turns names from packages into the forms the registry matches and opens: a case-insensitive
 * class-name hash and a lower-case library file name.
 */
#include "vintrop/components/class_desc.hpp"

#include "vorn/core/base/hash.hpp"

namespace vintrop {

std::uint32_t class_name_hash(std::u16string_view name) noexcept {
  std::uint32_t hash = vorn::hash32_basis;
  for (char16_t unit : name) {
    // Only ASCII capitals fold, and only a unit's low byte is hashed, so U+0161 counts as 'a'.
    if (unit >= u'A' && unit <= u'Z') unit = char16_t(unit + 0x20);
    hash = vorn::hash32_step(hash, static_cast<std::uint8_t>(unit & 0xFF));
  }
  return hash;
}

bool is_plain_module_name(std::string_view name) noexcept {
  if (name.empty() || name.size() > 64 || name.front() == '.') return false;
  for (char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '.' || c == '-';
    if (!plain) return false;
  }
  return true;
}

// "Core.UI" gives "core.ui.so".
std::string module_file_name(std::string_view name) {
  std::string file(name);
  for (char& c : file)
    if (c >= 'A' && c <= 'Z') c = char(c + ('a' - 'A'));
  return file + ".so";
}

}  // namespace vintrop
