// Reading the package configuration file.
#include "setup/engine/ini_file.hpp"

#include "quarn/error.hpp"
#include "setup/engine/file_io.hpp"

namespace setup {
namespace {

// Windows-1252 code points of the bytes 0x80..0x9F; the rest map to themselves.
constexpr char16_t cp1252_high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The two mark bytes alone choose the encoding: without them the text is taken as Windows-1252.
// Units are put together low byte first whatever the machine's own order, so 41 00 becomes U+0041.
std::u16string decode_text(std::span<const std::byte> bytes) {
  if (bytes.size() >= 2 && bytes[0] == std::byte{0xFF} && bytes[1] == std::byte{0xFE}) {
    std::u16string text;
    text.reserve((bytes.size() - 2) / 2);
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)  // an odd last byte is dropped
      text.push_back(
          char16_t(std::to_integer<unsigned>(bytes[i]) | std::to_integer<unsigned>(bytes[i + 1]) << 8));
    return text;
  }
  return decode_windows_1252(bytes);
}

}  // namespace

std::u16string decode_windows_1252(std::span<const std::byte> bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  for (std::byte b : bytes) {
    const unsigned c = std::to_integer<unsigned>(b);
    // Just 0x80 to 0x9F go through the table: 0x80 takes entry 0, U+20AC, while 0xE9 stays U+00E9.
    text.push_back(c >= 0x80 && c < 0xA0 ? cp1252_high[c - 0x80] : char16_t(c));
  }
  return text;
}

std::uint32_t leading_number(std::u16string_view text) {
  std::uint32_t n = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') break;
    // Unsigned arithmetic wraps, so "4294967296" gives 0; "12abc" gives 12.
    n = n * 10u + std::uint32_t(c - u'0');
  }
  return n;
}

std::optional<std::uint32_t> full_number(std::u16string_view text) {
  // Ten digits are enough for 4294967295 and cannot overflow the 64-bit sum, which leaves the
  // range check below exact. Leading zeros count too: eleven digits are refused even when the
  // value is small.
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t n = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    n = n * 10 + std::uint64_t(c - u'0');
  }
  if (n > 0xFFFFFFFFu) return std::nullopt;
  return std::uint32_t(n);
}

std::u16string_view ini_file::section::get(std::u16string_view key) const {
  // The view points into this section's map and must not outlive it.
  auto it = values_.find(key);
  return it == values_.end() ? std::u16string_view() : std::u16string_view(it->second);
}

bool ini_file::section::has(std::u16string_view key) const { return values_.find(key) != values_.end(); }

std::uint32_t ini_file::section::get_number(std::u16string_view key, std::uint32_t absent) const {
  auto it = values_.find(key);
  return it == values_.end() ? absent : leading_number(it->second);
}

std::vector<std::u16string> ini_file::section::get_vector(std::u16string_view key) const {
  std::vector<std::u16string> items;
  auto it = values_.find(key);
  if (it == values_.end()) return items;
  std::u16string_view rest = it->second;
  for (;;) {
    const auto comma = rest.find(u',');
    // Without a further comma the count is npos and the item is all that is left. "a,,b" gives
    // "a", "" and "b"; "a," gives "a" and "".
    items.emplace_back(rest.substr(0, comma));
    if (comma == std::u16string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return items;
}

ini_file ini_file::parse(std::span<const std::byte> bytes) {
  if (bytes.size() > max_size) quarn::details::throw_hresult(E_INVALIDARG);
  std::u16string text = decode_text(bytes);
  // With a line end added, the search below finds an end for the last line too, so `end` is never
  // npos.
  text += u"\r\n";
  ini_file file;
  section* current = nullptr;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto end = text.find_first_of(u"\r\n", pos);
    std::u16string_view line(text.data() + pos, end - pos);
    pos = text.find_first_not_of(u"\r\n", end);
    if (pos == std::u16string::npos) pos = text.size();
    while (!line.empty() && (line.front() == u' ' || line.front() == u'\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == u';') continue;
    if (line.front() == u'[') {
      // The name is the rest of the line without its last character (normally the "]").
      std::u16string name(line.substr(1, line.size() - 1 == 0 ? 0 : line.size() - 2));
      // A section name that comes again continues the same section. The pointer stays valid while
      // other sections are added, as map nodes do not move.
      current = &file.sections_[std::move(name)];
      continue;
    }
    // Lines before the first section header belong nowhere and are dropped.
    if (!current) continue;
    const auto eq = line.find(u'=');
    // A key with nothing after "=" is not stored, so has() reports it as absent and a later line
    // can still set it.
    if (eq == std::u16string_view::npos || eq + 1 == line.size()) continue;
    // The first "=" splits the line: "a=b=c" stores "b=c" under "a". emplace leaves an existing
    // key alone, which is what makes the first occurrence win.
    current->values_.emplace(std::u16string(line.substr(0, eq)), std::u16string(line.substr(eq + 1)));
  }
  return file;
}

ini_file ini_file::read(const std::filesystem::path& file) {
  const std::vector<std::byte> bytes = read_whole_file(file, max_size + 1);
  return parse(bytes);
}

// The result belongs to this ini_file; null when there is no such section.
const ini_file::section* ini_file::find(std::u16string_view name) const {
  auto it = sections_.find(name);
  return it == sections_.end() ? nullptr : &it->second;
}

}  // namespace setup
