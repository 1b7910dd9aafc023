// The serialised string table (`strings_block`): optional 16-byte magic (resources only),
// locale name, language code, a skipped extra field and the entries, each a single text or a
// list of indexed variant texts. All integers little-endian, texts UTF-16LE.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorn {

inline constexpr std::array<std::uint8_t, 16> strings_block_magic = {
    0x79, 0x2B, 0x13, 0xEF, 0xBB, 0x4F, 0xF7, 0x43, 0x84, 0x1A, 0x26, 0x0C, 0x00, 0xFF, 0x99, 0x29};

// One text of a block, as an offset into the block (bytes) and a length (UTF-16 units).
struct block_text {
  std::uint32_t offset = 0;
  std::uint16_t length = 0;
};

struct block_entry {
  std::uint32_t id = 0;
  std::uint32_t version = 0;  // 30 bits
  bool has_variants = false;
  block_text text;                                            // single-text entries
  std::vector<std::pair<std::int32_t, block_text>> variants;  // (index, text), index 0..255
};

struct parsed_block {
  std::string locale_name;
  std::string language_code;
  std::vector<block_entry> entries;
};

// Variant indexes in use are 0..3; larger ones mark a broken block.
inline constexpr std::int32_t max_variant_index = 255;

// Reads a block, checking every length and count against the bytes that are there; a block
// that is cut short or inconsistent gives nullopt as a whole. With `check_magic`, the block
// must start with strings_block_magic.
std::optional<parsed_block> parse_strings_block(std::span<const std::uint8_t> block, bool check_magic);

}  // namespace vorn
