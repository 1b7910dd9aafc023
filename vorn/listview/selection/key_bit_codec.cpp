#include "vorn/listview/selection/key_bit_codec.hpp"

#include <bit>

namespace vorn {
namespace {

void put_bits(bit_cursor& c, std::uint64_t bits, unsigned n) noexcept {
  while (n > 0) {
    const unsigned take = n < c.free_bits ? n : c.free_bits;
    const std::uint64_t chunk = (bits >> (n - take)) & ((std::uint64_t{1} << take) - 1);
    if (c.free_bits == 8) *c.byte = 0;
    *c.byte = static_cast<std::uint8_t>(*c.byte | (chunk << (c.free_bits - take)));
    c.free_bits -= take;
    n -= take;
    if (c.free_bits == 0) {
      ++c.byte;
      c.free_bits = 8;
    }
  }
}

bool get_bits(bit_reader& r, unsigned n, std::uint64_t& out) noexcept {
  std::uint64_t v = 0;
  while (n > 0) {
    if (r.byte >= r.end) return false;
    const unsigned take = n < r.free_bits ? n : r.free_bits;
    const unsigned shift = r.free_bits - take;
    const std::uint64_t chunk = (std::uint64_t{*r.byte} >> shift) & ((std::uint64_t{1} << take) - 1);
    v = (take == 64 ? 0 : v << take) | chunk;
    r.free_bits -= take;
    n -= take;
    if (r.free_bits == 0) {
      ++r.byte;
      r.free_bits = 8;
    }
  }
  out = v;
  return true;
}

unsigned bit_length(std::uint64_t v) noexcept { return v == 0 ? 1u : 64u - std::countl_zero(v); }

bool below(std::uint64_t a, std::uint64_t b, bool is_signed) noexcept {
  return is_signed ? static_cast<std::int64_t>(a) < static_cast<std::int64_t>(b) : a < b;
}

}  // namespace

unsigned key_bit_codec::field_bits(std::uint64_t value) noexcept { return 6 + bit_length(value); }

void key_bit_codec::write(bit_cursor& cursor, std::uint64_t value) noexcept {
  const unsigned length = bit_length(value);
  put_bits(cursor, length & 63u, 6);
  put_bits(cursor, value, length);
}

bool key_bit_codec::read(bit_reader& reader, std::uint64_t& value) noexcept {
  std::uint64_t length = 0;
  if (!get_bits(reader, 6, length)) return false;
  return get_bits(reader, length == 0 ? 64u : static_cast<unsigned>(length), value);
}

std::size_t key_bit_codec::encode(std::uint8_t* out, const std::uint64_t* elements, std::size_t n,
                                  bool is_signed) noexcept {
  bit_cursor c{out, 8};
  write(c, elements[0]);
  for (std::size_t i = 1; i < n; ++i) {
    const std::uint64_t prev = elements[i - 1];
    const std::uint64_t cur = elements[i];
    // An equal element would give the difference 0, which reads as the escape, so it is
    // escaped as well.
    if (below(prev, cur, is_signed)) {
      write(c, cur - prev);
    } else {
      write(c, 0);
      write(c, cur);
    }
  }
  return static_cast<std::size_t>(c.byte - out) + (c.free_bits < 8 ? 1 : 0);
}

bool key_bit_codec::decode(const std::uint8_t* page, std::size_t length, std::uint64_t* elements,
                           std::size_t n) noexcept {
  bit_reader r{page, page + length, 8};
  if (n == 0) return true;
  if (!read(r, elements[0])) return false;
  for (std::size_t i = 1; i < n; ++i) {
    std::uint64_t d = 0;
    if (!read(r, d)) return false;
    if (d != 0) {
      elements[i] = elements[i - 1] + d;
    } else if (!read(r, elements[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace vorn
