// Builds string blocks and language pack files in memory for the tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vorn/core/text/language_pack_file.hpp"
#include "vorn/core/text/string_id.hpp"
#include "vorn/core/text/strings_block.hpp"

namespace text_test {

using bytes = std::vector<std::uint8_t>;

// With `variants` filled, `text` is not written, and the variants get the indexes 0, 1, 2 and so
// on in list order.
struct entry {
  std::uint32_t id;
  std::uint32_t version;
  std::u16string text;
  std::vector<std::u16string> variants = {};
};

inline void put16(bytes& b, std::uint16_t v) {
  b.push_back(std::uint8_t(v));
  b.push_back(std::uint8_t(v >> 8));
}
inline void put32(bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
inline void put_text(bytes& b, const std::u16string& t) {
  // The length is cast to 16 bits, so a text must stay within 65535 units; the closing zero is not
  // counted.
  put16(b, std::uint16_t(t.size()));
  for (char16_t c : t) put16(b, c);
  put16(b, 0);
}

// With the default names and no magic, the header takes 14 bytes: 6 for the locale, 5 for the code
// and 3 for the extra field. The entry count then fills bytes 14 to 17.
inline bytes make_block(const std::vector<entry>& entries, bool magic, const std::string& locale = "ENU",
                        const std::string& code = "en") {
  bytes b;
  if (magic) b.assign(vorn::strings_block_magic.begin(), vorn::strings_block_magic.end());
  put16(b, std::uint16_t(locale.size()));
  b.insert(b.end(), locale.begin(), locale.end());
  b.push_back(0);
  put16(b, std::uint16_t(code.size()));
  b.insert(b.end(), code.begin(), code.end());
  b.push_back(0);
  // Length of the extra field, whose two bytes the parser skips.
  b.push_back(2);
  b.push_back(0);
  b.push_back(0);
  put32(b, std::uint32_t(entries.size()));
  for (const entry& e : entries) {
    put32(b, e.id);
    // Version 1 with variants gives (1 << 2) | 1 = 5.
    put32(b, (e.version << 2) | (e.variants.empty() ? 0u : 1u));
    if (e.variants.empty()) {
      put_text(b, e.text);
    } else {
      put32(b, std::uint32_t(e.variants.size()));
      for (std::size_t i = 0; i < e.variants.size(); ++i) {
        put32(b, std::uint32_t(i));
        put_text(b, e.variants[i]);
      }
    }
  }
  return b;
}

// A pack of (module name, block) pairs; the index is sorted by hash.
inline bytes make_pack(std::vector<std::pair<std::string, bytes>> modules) {
  std::vector<std::pair<std::uint32_t, const bytes*>> index;
  // The index points into `modules`, a by-value parameter that lives until the return, so the
  // blocks need no copy here.
  for (auto& [name, block] : modules) index.emplace_back(vorn::string_id_of(name), &block);
  std::sort(index.begin(), index.end());
  bytes b(vorn::language_pack_magic.begin(), vorn::language_pack_magic.end());
  put32(b, std::uint32_t(index.size()));
  // Offsets count from the start of the pack. `b` already holds the magic and the module count, so
  // the first block follows after 8 index bytes per module.
  std::size_t offset = b.size() + 8 * index.size();
  bytes body;
  for (auto& [hash, block] : index) {
    put32(b, hash);
    put32(b, std::uint32_t(offset + body.size()));
    body.insert(body.end(), block->begin(), block->end());
  }
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

}  // namespace text_test
