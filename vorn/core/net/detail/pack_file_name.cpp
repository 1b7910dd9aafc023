/*
 * pack_file_path() checks the entry's code and name, formats the file name and joins it to the
 * folder, then compares the result with that folder again. The code and name may hold no dot, so
 * the first two dots of a file name mark where they end.
 */
#include "vorn/core/net/detail/pack_file_name.hpp"

#include "platform/base/utf.hpp"
#include "vorn/core/text/format.hpp"

namespace vorn::net::detail {
namespace {

// Compares ASCII ranges directly, so the locale has no influence.
bool lower(char16_t c) noexcept { return c >= u'a' && c <= u'z'; }
bool alnum(char16_t c) noexcept { return lower(c) || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'); }

}  // namespace

bool valid_language_code(std::u16string_view code) noexcept {
  constexpr std::size_t max_length = 32;
  std::size_t letters = 0;
  while (letters < code.size() && lower(code[letters])) ++letters;
  if (letters < 2 || letters > 3 || code.size() > max_length) return false;
  if (letters == code.size()) return true;
  // "de" has returned above; "pt-BR" goes on to the loop, while "en-" fails because nothing
  // follows the hyphen.
  if (code[letters] != u'-' || letters + 1 == code.size()) return false;
  for (std::size_t i = letters + 1; i < code.size(); ++i)
    if (!alnum(code[i])) return false;
  return true;
}

bool valid_pack_display_name(std::u16string_view name) noexcept {
  constexpr std::size_t max_length = 64;
  if (name.empty() || name.size() > max_length) return false;
  for (const char16_t c : name) {
    if (c < 0x20 || c == 0x7F || c == u'.' || c == u'/' || c == u'\\' || c == u':') return false;
    // Refuses surrogates, paired or not, and with them characters beyond U+FFFF.
    if (c >= 0xD800 && c <= 0xDFFF) return false;
  }
  return true;
}

std::optional<std::filesystem::path> pack_file_path(const std::filesystem::path& folder,
                                                    const language_entry& entry, std::string& why) {
  if (!valid_language_code(entry.language_code)) {
    why = "refused language code \"" + tess::utf16_to_utf8(entry.language_code) + "\"";
    return std::nullopt;
  }
  if (!valid_pack_display_name(entry.display_name)) {
    why = "refused language name \"" + tess::utf16_to_utf8(entry.display_name) + "\"";
    return std::nullopt;
  }
  using namespace ts_printf::literals;
  const std::u16string name =
      ts_printf::format(u"{}.{}.{}.lpack"_tsf, entry.language_code, entry.display_name, entry.version);
  std::filesystem::path base = folder.lexically_normal();
  // A folder given as "packs/" has an empty last part; dropping it gives "packs", which the
  // parent_path() comparison below needs.
  if (!base.has_filename()) base = base.parent_path();
  const std::filesystem::path path = base / tess::utf16_to_utf8(name);
  // The checks above already keep the name to one plain part; this states the invariant.
  if (path.lexically_normal().parent_path() != base || path.filename() != tess::utf16_to_utf8(name)) {
    why = "the language pack would be written outside its folder";
    return std::nullopt;
  }
  return path;
}

}  // namespace vorn::net::detail
