/*
 * Pins the bit layout that key_bit_codec writes and checks that what it writes reads back. A field
 * is a six-bit length followed by that many value bits, high bit first. A page stores its first
 * key whole and a later one as the difference from its predecessor, with a zero field as the
 * escape before a key that falls. Tests go through the encode helper for whole pages, or drive
 * bit_cursor and bit_reader directly to check where a field ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

#include "vorn/listview/selection/key_bit_codec.hpp"

using vorn::key_bit_codec;

namespace {

// Allocates the upper bound first, since the packed size is known only from the return value of
// the codec, then shrinks to it. Size comparisons in the tests therefore see the real page length.
std::vector<std::uint8_t> encode(const std::vector<std::uint64_t>& v, bool is_signed) {
  std::vector<std::uint8_t> out(key_bit_codec::max_page_bytes(v.size()));
  out.resize(key_bit_codec::encode(out.data(), v.data(), v.size(), is_signed));
  return out;
}

std::vector<std::uint64_t> signed_words(std::initializer_list<long long> keys) {
  std::vector<std::uint64_t> v;
  for (long long k : keys) v.push_back(static_cast<std::uint64_t>(k));
  return v;
}

}  // namespace

// Traced for 5, 9, 3: 000011 101 for 5, 000011 100 for the difference 4, 000001 0 as the escape,
// 000010 11 for 3. That is 9 + 9 + 7 + 8 = 33 bits, so five bytes with seven zero bits of padding.
TEST(KeyBitCodec, GoldenPages) {
  struct Case {
    std::vector<std::uint64_t> keys;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {signed_words({5, 9, 3}), {0x0E, 0x87, 0x01, 0x05, 0x80}},  // the escape for 3 < 9
      {signed_words({0}), {0x04}},
      {signed_words({0, 1}), {0x04, 0x0C}},
      // 64 bits: the length field reads 0, then all 64 bits.
      {signed_words({LLONG_MIN}), {0x02, 0x00, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode(c.keys, true), c.bytes);
    std::vector<std::uint64_t> back(c.keys.size());
    // Decoding takes no signedness: the escape already marks where the order fell, so only the
    // encoder needs to know how keys compare.
    ASSERT_TRUE(key_bit_codec::decode(c.bytes.data(), c.bytes.size(), back.data(), back.size()));
    EXPECT_EQ(back, c.keys);
  }
}

TEST(KeyBitCodec, FieldSizes) {
  // Zero still takes one value bit, hence 6 + 1 = 7 like the value one. Five needs three bits, so
  // 9, and a full word costs 6 + 64 = 70.
  EXPECT_EQ(key_bit_codec::field_bits(0), 7u);
  EXPECT_EQ(key_bit_codec::field_bits(1), 7u);
  EXPECT_EQ(key_bit_codec::field_bits(5), 9u);
  EXPECT_EQ(key_bit_codec::field_bits(static_cast<std::uint64_t>(-1)), 70u);
}

TEST(KeyBitCodec, FallingPointersUseEscapeAndRoundTrip) {
  // Unsigned order: each element below its predecessor costs the 7-bit escape plus itself.
  const std::vector<std::uint64_t> ptrs{0x7f0000003000, 0x7f0000002000, 0x7f0000001000};
  const auto page = encode(ptrs, false);
  const std::size_t bits = 54 + 2 * (7 + 53);
  EXPECT_EQ(page.size(), (bits + 7) / 8);
  std::vector<std::uint64_t> back(3);
  ASSERT_TRUE(key_bit_codec::decode(page.data(), page.size(), back.data(), 3));
  EXPECT_EQ(back, ptrs);
}

TEST(KeyBitCodec, OneElementReadsExactlyOneField) {
  const auto page = encode(signed_words({7, 8, 100}), true);
  std::uint64_t first = 0;
  ASSERT_TRUE(key_bit_codec::decode(page.data(), page.size(), &first, 1));
  EXPECT_EQ(first, 7u);
  // The 8 says that all bits of the first byte are still unread. After nine bits the reader stands
  // in the second byte with seven left.
  vorn::bit_reader r{page.data(), page.data() + page.size(), 8};
  ASSERT_TRUE(key_bit_codec::read(r, first));
  EXPECT_EQ(r.byte, page.data() + 1);  // 000011 111: nine bits
  EXPECT_EQ(r.free_bits, 7u);
}

TEST(KeyBitCodec, TruncatedPageIsRejected) {
  const auto page = encode(signed_words({5, 9, 3}), true);
  std::uint64_t out[3];
  // The 33rd bit is alone in the fifth byte, so dropping that byte cuts the last field short by
  // one bit.
  EXPECT_FALSE(key_bit_codec::decode(page.data(), page.size() - 1, out, 3));
  // Two bytes hold the nine bits of the first key, and a request for one key must not look
  // further.
  EXPECT_TRUE(key_bit_codec::decode(page.data(), 2, out, 1));
  EXPECT_EQ(out[0], 5u);
}

TEST(KeyBitCodec, RandomArraysRoundTripWithinBound) {
  std::mt19937_64 rng(7);
  for (int round = 0; round < 200; ++round) {
    const std::size_t n = 1 + rng() % 257;
    std::vector<std::uint64_t> v(n);
    // The random shift of 0 to 63 bits spreads the values over all field lengths instead of
    // leaving nearly all of them close to 64 bits.
    for (auto& x : v) x = rng() >> (rng() % 64);
    const bool is_signed = round % 2 == 0;
    const auto page = encode(v, is_signed);
    ASSERT_LE(page.size(), key_bit_codec::max_page_bytes(n));
    std::vector<std::uint64_t> back(n);
    ASSERT_TRUE(key_bit_codec::decode(page.data(), page.size(), back.data(), n));
    ASSERT_EQ(back, v);
  }
}

TEST(KeyBitCodec, FullPageOfIncreasingKeysFitsTheKeyBuffer) {
  std::vector<std::uint64_t> v;
  // The step of 2^55 needs 56 bits, so the page takes 70 + 255 * 62 = 15880 bits, or 1985 bytes.
  // That stays below the 2048 bytes of 256 plain eight-byte keys.
  for (int i = 0; i < 256; ++i) v.push_back(static_cast<std::uint64_t>(LLONG_MIN + i * (1LL << 55)));
  EXPECT_LE(encode(v, true).size(), 2048u);
}

TEST(KeyBitCodec, CursorWritesContinueInsidePartlyFilledBytes) {
  // The bytes start as ones so that a writer which merely ORs its bits in would leave wrong values
  // and a wrong tail.
  std::uint8_t buf[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  vorn::bit_cursor c{buf, 8};
  for (std::uint64_t v : {5u, 4u}) key_bit_codec::write(c, v);  // 5, then 9 - 5
  key_bit_codec::write(c, 0);
  key_bit_codec::write(c, 3);
  EXPECT_EQ(c.byte, buf + 4);
  EXPECT_EQ(c.free_bits, 7u);  // 33 bits written
  const std::uint8_t expected[] = {0x0E, 0x87, 0x01, 0x05, 0x80};
  EXPECT_TRUE(std::equal(expected, expected + 5, buf));
  vorn::bit_reader r{buf, buf + 5, 8};
  std::uint64_t v = 0;
  for (std::uint64_t want : {5u, 4u, 0u, 3u}) {
    ASSERT_TRUE(key_bit_codec::read(r, v));
    EXPECT_EQ(v, want);
  }
  // The seven padding bits hold a zero length, which stands for 64 value bits, and a single bit is
  // left. The read has to fail rather than return a made-up key.
  EXPECT_FALSE(key_bit_codec::read(r, v));
}
