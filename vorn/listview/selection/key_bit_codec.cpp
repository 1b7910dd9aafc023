#include "vorn/listview/selection/key_bit_codec.hpp"

#include <bit>

namespace vorn {
namespace {

// Writes bits most significant first through a 64-bit accumulator; fewer than 8 bits wait in
// it between calls.
class bit_packer {
 public:
  bit_packer(std::uint8_t* out, std::uint64_t pending, unsigned pending_bits) noexcept
      : out_(out), acc_(pending), n_(pending_bits) {}

  void put(std::uint64_t v, unsigned k) noexcept {  // v < 2^k, k <= 64
    if (k > 56) {
      put(v >> 32, k - 32);
      v &= 0xffffffffu;
      k = 32;
    }
    acc_ = (acc_ << k) | v;
    n_ += k;
    while (n_ >= 8) {
      n_ -= 8;
      *out_++ = static_cast<std::uint8_t>(acc_ >> n_);
    }
  }
  void field(std::uint64_t v) noexcept {
    const unsigned length = v == 0 ? 1u : 64u - static_cast<unsigned>(std::countl_zero(v));
    put(length & 63u, 6);
    put(v, length);
  }
  // Stores the waiting bits in the current byte (low bits 0); returns the bits it holds.
  unsigned flush() noexcept {
    if (n_ > 0) *out_ = static_cast<std::uint8_t>(acc_ << (8 - n_));
    return n_;
  }
  std::uint8_t* out() const noexcept { return out_; }

 private:
  std::uint8_t* out_;
  std::uint64_t acc_;
  unsigned n_;
};

class bit_unpacker {
 public:
  bit_unpacker(const std::uint8_t* p, const std::uint8_t* end, std::uint64_t pending, unsigned pending_bits) noexcept
      : p_(p), end_(end), acc_(pending), n_(pending_bits) {}

  bool get(unsigned k, std::uint64_t& v) noexcept {  // k <= 64
    if (k > 56) {
      std::uint64_t high = 0, low = 0;
      if (!get(k - 32, high) || !get(32, low)) return false;
      v = (high << 32) | low;
      return true;
    }
    while (n_ < k) {
      if (p_ == end_) return false;
      acc_ = (acc_ << 8) | *p_++;
      n_ += 8;
    }
    n_ -= k;
    v = (acc_ >> n_) & ((std::uint64_t{1} << k) - 1);
    return true;
  }
  bool field(std::uint64_t& v) noexcept {
    std::uint64_t length = 0;
    if (!get(6, length)) return false;
    return get(length == 0 ? 64u : static_cast<unsigned>(length), v);
  }
  const std::uint8_t* position() const noexcept { return p_; }
  unsigned pending() const noexcept { return n_; }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
  std::uint64_t acc_;
  unsigned n_;
};

bool below(std::uint64_t a, std::uint64_t b, bool is_signed) noexcept {
  return is_signed ? static_cast<std::int64_t>(a) < static_cast<std::int64_t>(b) : a < b;
}

}  // namespace

unsigned key_bit_codec::field_bits(std::uint64_t value) noexcept {
  return 6 + (value == 0 ? 1u : 64u - static_cast<unsigned>(std::countl_zero(value)));
}

void key_bit_codec::write(bit_cursor& cursor, std::uint64_t value) noexcept {
  const unsigned used = 8 - cursor.free_bits;
  bit_packer p(cursor.byte, used ? *cursor.byte >> cursor.free_bits : 0, used);
  p.field(value);
  const unsigned left = p.flush();
  cursor.byte = p.out();
  cursor.free_bits = 8 - left;
}

bool key_bit_codec::read(bit_reader& reader, std::uint64_t& value) noexcept {
  // A partly read byte goes back into the accumulator with only its unread bits.
  const unsigned unread = reader.free_bits;
  const bool partial = unread < 8 && reader.byte < reader.end;
  bit_unpacker u(partial ? reader.byte + 1 : reader.byte, reader.end,
                 partial ? (*reader.byte & ((1u << unread) - 1)) : 0, partial ? unread : 0);
  if (!u.field(value)) return false;
  if (u.pending() == 0) {
    reader.byte = u.position();
    reader.free_bits = 8;
  } else {
    reader.byte = u.position() - 1;
    reader.free_bits = u.pending();
  }
  return true;
}

std::size_t key_bit_codec::encode(std::uint8_t* out, const std::uint64_t* elements, std::size_t n,
                                  bool is_signed) noexcept {
  bit_packer p(out, 0, 0);
  p.field(elements[0]);
  for (std::size_t i = 1; i < n; ++i) {
    const std::uint64_t prev = elements[i - 1];
    const std::uint64_t cur = elements[i];
    // An equal element would give the difference 0, which reads as the escape, so it is
    // escaped as well.
    if (below(prev, cur, is_signed)) {
      p.field(cur - prev);
    } else {
      p.field(0);
      p.field(cur);
    }
  }
  const unsigned left = p.flush();
  return static_cast<std::size_t>(p.out() - out) + (left ? 1 : 0);
}

bool key_bit_codec::decode(const std::uint8_t* page, std::size_t length, std::uint64_t* elements,
                           std::size_t n) noexcept {
  if (n == 0) return true;
  bit_unpacker u(page, page + length, 0, 0);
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
