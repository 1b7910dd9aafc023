/*
 * Packs 64-bit values into a bit stream of fields, each a 6-bit length followed by that many value
 * bits, highest bit first. encode writes the first element whole and then the differences between
 * neighbours, with a zero field announcing that the next element is whole again; decode reverses
 * this by adding up. write and read handle one field at a time with the same packer and unpacker,
 * and carry the bit position between calls in the caller's cursor. Reading reports false when the
 * page ends inside a field.
 */
#include "vorn/listview/selection/key_bit_codec.hpp"

#include <bit>
#include <cstring>

namespace vorn {
namespace {

unsigned bit_length(std::uint64_t v) noexcept {
  // Zero counts as one bit, so lengths run from 1 to 64 and a stored length of 0 is free to mean
  // 64.
  return v == 0 ? 1u : 64u - static_cast<unsigned>(std::countl_zero(v));
}

std::uint64_t load_be64(const std::uint8_t* p) noexcept {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return std::endian::native == std::endian::little ? __builtin_bswap64(w) : w;
}

void store_be64(std::uint8_t* p, std::uint64_t w) noexcept {
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  std::memcpy(p, &w, 8);
}

// Writes bits most significant first, 64 at a time; `used` bits wait at the top of `buf`.
class bit_packer {
 public:
  bit_packer(std::uint8_t* out, std::uint64_t pending, unsigned used) noexcept
      : out_(out), buf_(pending), used_(used) {}

  void put(std::uint64_t v, unsigned k) noexcept {  // 1 <= k <= 64, v < 2^k
    const unsigned space = 64 - used_;
    // An exact fit takes the path below, which keeps used_ under 64 between calls.
    if (k < space) {
      buf_ |= v << (space - k);
      used_ += k;
      return;
    }
    // With 60 bits waiting and k = 10, the top 4 bits complete the word and the other 6 start the
    // next one.
    buf_ |= v >> (k - space);
    store_be64(out_, buf_);
    out_ += 8;
    k -= space;
    // The test for k avoids a shift by 64, which is undefined.
    buf_ = k ? v << (64 - k) : 0;
    used_ = k;
  }
  void field(std::uint64_t v) noexcept {
    const unsigned length = bit_length(v);
    if (length <= 58) {
      // Up to length 58 both parts fit one 64-bit put. Value 5 has length 3 and becomes 000011
      // 101, 9 bits in all.
      put((std::uint64_t{length} << length) | v, 6 + length);
    } else {
      put(length & 63u, 6);
      put(v, length);
    }
  }
  // Writes the waiting bits (unused low bits 0); returns the bits in the last, partial byte.
  unsigned flush() noexcept {
    for (unsigned b = 0; b < used_; b += 8) *out_++ = static_cast<std::uint8_t>(buf_ >> (56 - b));
    const unsigned partial = used_ % 8;
    // Steps back onto the partial byte, so that out() is where a later write must resume.
    if (partial) --out_;
    return partial;
  }
  std::uint8_t* out() const noexcept { return out_; }

 private:
  std::uint8_t* out_;
  std::uint64_t buf_;
  unsigned used_;
};

// Reads bits most significant first from a page of known length.
class bit_unpacker {
 public:
  bit_unpacker(const std::uint8_t* page, std::size_t length, std::size_t start_bit) noexcept
      : page_(page), length_(length), bits_(length * 8), pos_(start_bit) {}

  bool get(unsigned k, std::uint64_t& v) noexcept {  // 1 <= k <= 64
    if (pos_ + k > bits_) return false;
    // peek() vouches for 57 bits only, so a wide read is split: k = 60 reads 28 bits, then 32. The
    // check above already covers both parts.
    if (k > 57) {
      std::uint64_t high = 0, low = 0;
      get(k - 32, high);
      get(32, low);
      v = (high << 32) | low;
      return true;
    }
    v = peek() >> (64 - k);
    pos_ += k;
    return true;
  }
  bool field(std::uint64_t& v) noexcept {
    if (pos_ + 6 > bits_) return false;
    const std::uint64_t w = peek();
    unsigned length = static_cast<unsigned>(w >> 58);
    if (length == 0) length = 64;
    if (length <= 51) {  // the whole field is inside the 57 bits peek() guarantees
      if (pos_ + 6 + length > bits_) return false;
      v = (w << 6) >> (64 - length);
      pos_ += 6 + length;
      return true;
    }
    pos_ += 6;
    return get(length, v);
  }
  std::size_t position() const noexcept { return pos_; }

 private:
  // The stream from pos_ on, left-aligned; at least 57 bits are valid (zeros past the end).
  std::uint64_t peek() const noexcept {
    const std::size_t i = pos_ >> 3;
    std::uint64_t w = 0;
    if (i + 8 <= length_) {
      w = load_be64(page_ + i);
    } else {
      // Fewer than 8 bytes remain, so the word is built bytewise to avoid reading beyond the page.
      for (std::size_t j = 0; i + j < length_; ++j) w |= std::uint64_t{page_[i + j]} << (56 - 8 * j);
    }
    return w << (pos_ & 7);
  }

  const std::uint8_t* page_;
  std::size_t length_;
  std::size_t bits_;
  std::size_t pos_;
};

bool below(std::uint64_t a, std::uint64_t b, bool is_signed) noexcept {
  return is_signed ? static_cast<std::int64_t>(a) < static_cast<std::int64_t>(b) : a < b;
}

}  // namespace

unsigned key_bit_codec::field_bits(std::uint64_t value) noexcept { return 6 + bit_length(value); }

void key_bit_codec::write(bit_cursor& cursor, std::uint64_t value) noexcept {
  const unsigned used = 8 - cursor.free_bits;
  // free_bits of 8 means an untouched byte, which is not read. Otherwise its free low bits must be
  // 0, because new bits are ORed in; flush leaves them that way.
  const std::uint64_t pending = used ? std::uint64_t{*cursor.byte} << 56 : 0;
  bit_packer p(cursor.byte, pending, used);
  p.field(value);
  const unsigned partial = p.flush();
  cursor.byte = p.out();
  cursor.free_bits = 8 - partial;
}

bool key_bit_codec::read(bit_reader& reader, std::uint64_t& value) noexcept {
  const std::size_t length = static_cast<std::size_t>(reader.end - reader.byte);
  bit_unpacker u(reader.byte, length, 8 - reader.free_bits);
  // On failure the reader has not moved and still points at the same field.
  if (!u.field(value)) return false;
  reader.byte += u.position() / 8;
  reader.free_bits = 8 - static_cast<unsigned>(u.position() % 8);
  return true;
}

std::size_t key_bit_codec::encode(std::uint8_t* out, const std::uint64_t* elements, std::size_t n,
                                  bool is_signed) noexcept {
  bit_packer p(out, 0, 0);
  // Reads the first element unconditionally, so n must be at least 1, whereas decode accepts 0.
  // The ascending run 5, 9 followed by another 9 gives the fields 5, 4, 0, 9: 35 bits, returned as
  // 5 bytes.
  p.field(elements[0]);
  for (std::size_t i = 1; i < n; ++i) {
    const std::uint64_t prev = elements[i - 1];
    const std::uint64_t cur = elements[i];
    // An equal element would give the difference 0, which reads as the escape, so it is
    // escaped as well.
    if (below(prev, cur, is_signed)) {
      // Unsigned subtraction stays exact across the sign, -3 to 4 giving 7, and the wrapping
      // addition in decode restores it without knowing the signedness.
      p.field(cur - prev);
    } else {
      p.field(0);
      p.field(cur);
    }
  }
  const unsigned partial = p.flush();
  // out() stands on a partial byte rather than after it, so that byte is added to the length.
  return static_cast<std::size_t>(p.out() - out) + (partial ? 1 : 0);
}

bool key_bit_codec::decode(const std::uint8_t* page, std::size_t length, std::uint64_t* elements,
                           std::size_t n) noexcept {
  if (n == 0) return true;
  bit_unpacker u(page, length, 0);
  if (!u.field(elements[0])) return false;
  for (std::size_t i = 1; i < n; ++i) {
    std::uint64_t d = 0;
    if (!u.field(d)) return false;
    if (d != 0) {
      elements[i] = elements[i - 1] + d;
    } else if (!u.field(elements[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace vorn
