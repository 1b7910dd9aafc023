// Bit-stream codec for the key and child-pointer pages of the compressed B+ tree: each element
// is stored as the difference from its predecessor in a variable-length integer field.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn {

// A position in a bit stream: the current byte and how many bits of it are still free.
struct bit_cursor {
  std::uint8_t* byte = nullptr;
  unsigned free_bits = 8;
};

struct bit_reader {
  const std::uint8_t* byte = nullptr;
  const std::uint8_t* end = nullptr;
  unsigned free_bits = 8;
};

struct key_bit_codec {
  // Bits one integer field takes: a 6-bit length, then that many value bits.
  static unsigned field_bits(std::uint64_t value) noexcept;

  static void write(bit_cursor& cursor, std::uint64_t value) noexcept;
  // False when the stream ends before the field does.
  static bool read(bit_reader& reader, std::uint64_t& value) noexcept;

  // Largest page an array of n elements can need (every element escaped).
  static constexpr std::size_t max_page_bytes(std::size_t n) noexcept { return (n * 77 + 7) / 8; }

  // Encodes n >= 1 elements; is_signed picks the order used to decide on an escape.
  // The output must hold max_page_bytes(n). Returns the page length in bytes.
  static std::size_t encode(std::uint8_t* out, const std::uint64_t* elements, std::size_t n,
                            bool is_signed) noexcept;
  // Decodes n elements from a page of the given length; false when the page is too short.
  static bool decode(const std::uint8_t* page, std::size_t length, std::uint64_t* elements,
                     std::size_t n) noexcept;
};

}  // namespace vorn
