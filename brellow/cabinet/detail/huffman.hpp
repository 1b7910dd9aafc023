// Canonical Huffman codes of limited length, as LZX uses them: lengths from frequencies, codes
// assigned by length and then by symbol.
#pragma once

#include <cstdint>
#include <vector>

namespace brellow::cabinet::detail {

// Code lengths for `freqs`, none longer than `max_length`. Unused symbols get 0. The code is
// complete whenever a symbol is used: a lone symbol is given a partner of length 1.
std::vector<std::uint8_t> huffman_lengths(const std::vector<std::uint32_t>& freqs, int max_length);

// The canonical codes of `lengths`.
std::vector<std::uint16_t> canonical_codes(const std::vector<std::uint8_t>& lengths);

}  // namespace brellow::cabinet::detail
