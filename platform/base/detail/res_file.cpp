/*
 * Splits a compiled resource image into entries and compares their ids with Win32 name arguments.
 * The parser goes header by header, reading the two variable-length ids through one cursor and
 * then the fixed fields behind them. Entry data is a view into the image, so the image must
 * outlive the entries. Entries appended before a malformed one stay in the output.
 */
#include "platform/base/detail/res_file.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/base/utf.hpp"

namespace tess::detail {
namespace {

WORD word_at(std::span<const std::byte> bytes, std::size_t at) {
  WORD w;
  std::memcpy(&w, bytes.data() + at, sizeof w);
  return w;
}

DWORD dword_at(std::span<const std::byte> bytes, std::size_t at) {
  DWORD d;
  std::memcpy(&d, bytes.data() + at, sizeof d);
  return d;
}

// Reads a type or name field of a header at `pos`, moving past it; nothing when it overruns.
std::optional<res_id> read_id(std::span<const std::byte> header, std::size_t& pos) {
  // `pos` never exceeds the header size, so the unsigned subtraction cannot wrap.
  if (header.size() - pos < 2) return std::nullopt;
  res_id id;
  if (word_at(header, pos) == 0xFFFF) {
    if (header.size() - pos < 4) return std::nullopt;
    id.id = word_at(header, pos + 2);
    pos += 4;
    return id;
  }
  id.is_int = false;
  for (;;) {
    if (header.size() - pos < 2) return std::nullopt;
    const WORD unit = word_at(header, pos);
    pos += 2;
    if (unit == 0) return id;
    id.text.push_back(static_cast<char16_t>(unit));
  }
}

std::optional<WORD> number_of(LPCWSTR text) {
  if (text[0] != u'#' || text[1] == u'\0') return std::nullopt;
  DWORD value = 0;
  for (const WCHAR* p = text + 1; *p != u'\0'; ++p) {
    if (*p < u'0' || *p > u'9') return std::nullopt;
    value = value * 10 + static_cast<DWORD>(*p - u'0');
    // Checked after each digit, so long input cannot overflow: the largest value formed is 65535 *
    // 10 + 9.
    if (value > 0xFFFF) return std::nullopt;
  }
  return static_cast<WORD>(value);
}

}  // namespace

bool res_id::matches(LPCWSTR wanted) const noexcept {
  if (wanted == nullptr) return false;
  if (IS_INTRESOURCE(wanted)) return is_int && id == static_cast<WORD>(reinterpret_cast<ULONG_PTR>(wanted));
  // "#10" matches integer id 10 and never a string; "#70000" is no number here and is compared as
  // text.
  if (auto n = number_of(wanted)) return is_int && id == *n;
  return !is_int && ascii_iequals(text, std::u16string_view(wanted));
}

bool parse_res(std::span<const std::byte> image, std::vector<res_entry>& out) {
  constexpr std::size_t fixed_tail = 16;  // data version, memory flags, language, version, characteristics
  std::size_t pos = 0;
  while (pos < image.size()) {
    if (image.size() - pos < 8) return false;
    const DWORD data_size = dword_at(image, pos);
    const DWORD header_size = dword_at(image, pos + 4);
    if (header_size < 8 + 2 + 2 + fixed_tail || header_size > image.size() - pos) return false;
    // Compares with what remains instead of adding sizes to `pos`, so huge sizes cannot wrap past
    // the check.
    if (data_size > image.size() - pos - header_size) return false;
    const auto header = image.subspan(pos, header_size);
    std::size_t at = 8;
    auto type = read_id(header, at);
    if (!type) return false;
    auto name = read_id(header, at);
    if (!name) return false;
    // The fixed fields start on a 4-byte boundary: ids ending at 26 put them at 28.
    at = (at + 3) & ~std::size_t{3};
    if (at > header.size() || header.size() - at < fixed_tail) return false;
    const WORD language = word_at(header, at + 6);
    // The leading empty entry (type 0, name 0) only marks the file as 32-bit.
    if (!(type->is_int && type->id == 0 && data_size == 0))
      out.push_back(res_entry{std::move(*type), std::move(*name), language,
                              image.subspan(pos + header_size, data_size)});
    pos += header_size + data_size;
    // Data ending at 45 puts the next entry at 48. The clamp accepts a last entry without padding
    // and ends the loop.
    pos = std::min((pos + 3) & ~std::size_t{3}, image.size());
  }
  return true;
}

}  // namespace tess::detail
