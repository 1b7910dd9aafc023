/*
 * Reads a serialised string table into records, front to back through one reader that tracks the
 * position. The two names are copied out, but a text is kept only as an offset and a length, so
 * whoever reads the texts needs the same block. The first failed check discards the whole result,
 * never leaving a partial table.
 */
#include "vorn/core/text/strings_block.hpp"

#include <algorithm>

#include "vorn/core/text/detail/byte_reader.hpp"

namespace vorn {
namespace {

// A narrow name: 16-bit length, the bytes, one zero byte.
bool read_name(detail::byte_reader& r, std::span<const std::uint8_t> block, std::string& out) {
  const std::uint16_t n = r.u16();
  const std::size_t start = r.position();
  // Skipping first proves that the name and its zero byte are present before the copy below reads
  // them.
  if (!r.skip(std::size_t(n) + 1)) return false;
  out.assign(reinterpret_cast<const char*>(block.data() + start), n);
  return true;
}

// A text: 16-bit length L, L UTF-16 units, one zero unit.
bool read_text(detail::byte_reader& r, block_text& out) {
  out.length = r.u16();
  out.offset = std::uint32_t(r.position());
  // The closing zero unit is skipped too: a length of 3 moves on by (3 + 1) * 2 = 8 bytes.
  return r.skip((std::size_t(out.length) + 1) * 2);
}

}  // namespace

std::optional<parsed_block> parse_strings_block(std::span<const std::uint8_t> block, bool check_magic) {
  // Offsets are kept in 32 bits.
  if (block.size() > 0xFFFFFFFFu) block = block.first(0xFFFFFFFFu);
  detail::byte_reader r(block);
  if (check_magic) {
    if (block.size() < strings_block_magic.size() ||
        !std::equal(strings_block_magic.begin(), strings_block_magic.end(), block.begin()))
      return std::nullopt;
    r.skip(strings_block_magic.size());
  }
  parsed_block result;
  if (!read_name(r, block, result.locale_name) || !read_name(r, block, result.language_code))
    return std::nullopt;
  if (!r.skip(r.u8())) return std::nullopt;
  const std::int32_t count = r.i32();
  // Each entry needs at least 12 bytes: a count beyond what is there is a broken block.
  if (!r.ok() || count < 0 || std::size_t(count) > r.remaining() / 12) return std::nullopt;
  // The count check above bounds this allocation: with 30 bytes left, a count of 2 passes and 3 is
  // refused.
  result.entries.reserve(std::size_t(count));
  for (std::int32_t i = 0; i < count; ++i) {
    block_entry e;
    e.id = r.u32();
    const std::uint32_t kind_and_version = r.u32();
    // The low two bits hold the kind, the rest the version: 5 means version 1 with variants.
    e.version = kind_and_version >> 2;
    e.has_variants = (kind_and_version & 3u) != 0;
    if (!e.has_variants) {
      if (!read_text(r, e.text)) return std::nullopt;
    } else {
      const std::int32_t variants = r.i32();
      // A variant takes at least 8 bytes: 4 for the index, 2 for the length and 2 for the zero
      // unit.
      if (!r.ok() || variants < 0 || std::size_t(variants) > r.remaining() / 8) return std::nullopt;
      e.variants.reserve(std::size_t(variants));
      for (std::int32_t v = 0; v < variants; ++v) {
        const std::int32_t index = r.i32();
        block_text text;
        // Only the range is checked; repeated or unordered indexes pass.
        if (!read_text(r, text) || index < 0 || index > max_variant_index) return std::nullopt;
        e.variants.emplace_back(index, text);
      }
    }
    if (!r.ok()) return std::nullopt;
    result.entries.push_back(std::move(e));
  }
  return result;
}

}  // namespace vorn
