// Versions.
#include "setup/engine/version.hpp"

#include <cstdio>
#include <optional>

#include "platform/base/utf.hpp"
#include "setup/engine/ini_file.hpp"

namespace setup {
// The masks keep a part that is too large from spilling into its neighbour: a minor of 70000 is
// stored as 4464.
std::uint64_t version_t::packed() const noexcept {
  return std::uint64_t(major & 0xFFFF) << 48 | std::uint64_t(minor & 0xFFFF) << 32 |
         std::uint64_t(revision & 0xFFFF) << 16 | std::uint64_t(build & 0xFFFF);
}

version_t version_t::from_packed(std::uint64_t v) noexcept {
  return {std::uint32_t(v >> 48), std::uint32_t(v >> 32 & 0xFFFF), std::uint32_t(v >> 16 & 0xFFFF),
          std::uint32_t(v & 0xFFFF)};
}

std::u16string version_t::text() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", major, minor, revision, build);
  return tess::utf8_to_utf16(buf);
}

std::u16string version_t::display_text() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%u.%02u.%02u.%04u", major, minor, revision, build);
  return tess::utf8_to_utf16(buf);
}

version_t parse_version(std::u16string_view text) {
  std::optional<std::uint32_t> parts[4];
  std::u16string_view rest = text;
  int count = 0;
  for (; count < 4; ++count) {
    const auto dot = rest.find(u'.');
    parts[count] = full_number(rest.substr(0, dot));
    if (!parts[count]) break;
    if (dot == std::u16string_view::npos) {
      rest = {};
      ++count;
      break;
    }
    rest.remove_prefix(dot + 1);
    // "1.2.3.4.5" and "1.2.3.4." both have a dot after the fourth part; the non-empty rest makes
    // the strict test below fail.
    if (count == 3) rest = u"x";  // a fifth part: not strict
  }
  if (count == 4 && rest.empty()) return {*parts[0], *parts[1], *parts[2], *parts[3]};
  // Reached by any text that is not exactly four numbers. 102030004 becomes 1, 2, 3 and 4.
  const std::uint32_t n = leading_number(text);
  return {n / 100000000u, n / 1000000u % 100u, n / 10000u % 100u, n % 10000u};
}

}  // namespace setup
