/*
 * Checks the search for a key's position in a sorted node against std::upper_bound and
 * std::lower_bound. The first test runs the plain and the range-guided search over key layouts
 * chosen to mislead a guess, with true and false bounds. The second covers nodes whose keys are
 * consecutive, where the position follows from the first key and the count alone. Both probe the
 * keys, their direct neighbours and the ends of the number range.
 */
#include "vorn/listview/selection/node_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// A named recipe for a node: make(count) must return exactly count keys in strictly rising order,
// and the test asserts the size.
struct key_layout {
  const char* name;
  std::size_t count;
  std::vector<long long> (*make)(std::size_t n);
};

// The set has already sorted the keys and dropped duplicates, so copying it in order is enough.
std::vector<long long> sorted_unique(std::set<long long> s) { return {s.begin(), s.end()}; }

// The step of two leaves a gap after each key, so probes also fall between keys, where the upper
// and lower bounds agree.
std::vector<long long> evenly_spaced(std::size_t n) {
  std::vector<long long> k(n);
  for (std::size_t i = 0; i < n; ++i) k[i] = static_cast<long long>(2 * i);
  return k;
}

std::vector<long long> uniform(std::size_t n) {
  // The count seeds the generator, so a layout of a given size has the same keys on each run and a
  // failure can be repeated.
  std::mt19937_64 rng(n);
  std::set<long long> s;
  while (s.size() < n) s.insert(static_cast<long long>(rng() % 100'000'000));
  return sorted_unique(s);
}

// Most keys packed at the start, a few far out: the guess lands far from the answer.
std::vector<long long> clumped(std::size_t n) {
  std::vector<long long> k;
  // For n = 256 this gives 0 to 252, and the three far keys complete the count. A straight line
  // from first to last key then points near the start for almost any small probe.
  for (std::size_t i = 0; i + 3 < n; ++i) k.push_back(static_cast<long long>(i));
  for (long long far : {1'000'000LL, 1'000'000'000LL, 1'000'000'000'000LL})
    if (k.size() < n) k.push_back(far);
  return k;
}

// The whole key range: differences overflow a signed subtraction.
std::vector<long long> full_range(std::size_t n) {
  // Six fixed keys sit at both ends and around zero, so n must be at least six for the result to
  // have n keys.
  std::set<long long> s{LLONG_MIN, LLONG_MIN + 1, LLONG_MAX - 1, -1, 0, 1};
  std::mt19937_64 rng(7);
  while (s.size() < n) s.insert(static_cast<long long>(rng()));
  return sorted_unique(s);
}

// Neighbouring huge keys whose difference rounds away in a double.
std::vector<long long> huge_neighbours(std::size_t n) {
  std::vector<long long> k(n);
  // Doubles near 2^62 are 1024 apart, so 200 consecutive keys from there all convert to the same
  // value and interpolation cannot tell them apart.
  for (std::size_t i = 0; i < n; ++i) k[i] = (1LL << 62) + static_cast<long long>(i);
  return k;
}

}  // namespace

TEST(NodeSearch, InterpolatedBoundsEqualTheStandardBoundsForAnyGuessingRange) {
  const key_layout layouts[] = {
      {"one key", 1, evenly_spaced},
      {"small", 20, uniform},
      {"plain search limit", 32, uniform},
      {"just above it", 33, evenly_spaced},
      {"evenly spaced", 256, evenly_spaced},
      {"uniform", 256, uniform},
      {"clumped", 256, clumped},
      {"full range", 256, full_range},
      {"huge neighbours", 200, huge_neighbours},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const std::vector<long long> k = layout.make(layout.count);
    ASSERT_EQ(k.size(), layout.count);
    // The fixed probes lie at the extremes and at two ordinary values. The loop below adds each
    // key and its two neighbours, with guards that keep key - 1 and key + 1 from overflowing.
    std::vector<long long> probes{LLONG_MIN, LLONG_MAX, 0, 500'000};
    for (long long key : k)
      for (long long d : {-1LL, 0LL, 1LL})
        if ((d < 0 && key > LLONG_MIN) || d == 0 || (d > 0 && key < LLONG_MAX)) probes.push_back(key + d);
    const auto n = static_cast<std::uint16_t>(k.size());
    for (long long key : probes) {
      // The upper bound counts keys not above the probe, the lower bound those below it. With keys
      // 0, 2, 4 and probe 2 these are 2 and 1.
      const auto upper = std::upper_bound(k.begin(), k.end(), key) - k.begin();
      const auto lower = std::lower_bound(k.begin(), k.end(), key) - k.begin();
      ASSERT_EQ(vorn::node_key_bound<true>(k.data(), n, key), upper) << "key " << key;
      ASSERT_EQ(vorn::node_key_bound<false>(k.data(), n, key), lower) << "key " << key;
      // Guesses from bounds around the keys: exact ones, the widest, and ones that do not hold.
      const std::pair<long long, long long> ranges[] = {
          {k.front(), k.back() == LLONG_MAX ? LLONG_MAX : k.back() + 1},
          {LLONG_MIN, LLONG_MAX},
          {k.back(), k.front()},
          {0, 1},
      };
      // The bounds may steer the first guess but must not change the answer, so even the inverted
      // pair and the pair 0, 1 have to give the same positions.
      for (const auto& [lo, hi] : ranges) {
        ASSERT_EQ(vorn::node_key_bound_within<true>(k.data(), n, key, lo, hi), upper)
            << "key " << key << " in " << lo << ", " << hi;
        ASSERT_EQ(vorn::node_key_bound_within<false>(k.data(), n, key, lo, hi), lower)
            << "key " << key << " in " << lo << ", " << hi;
      }
    }
  }
}

// filled_range_bound gets no key array, just the count, the probe and the first key. For keys 1000
// to 1255 and probe 1003 the upper bound is 4 and the lower bound 3, while probes outside clamp to
// 0 or 256.
TEST(NodeSearch, KeysThatFillTheirRangeGiveTheStandardBoundsWithoutBeingRead) {
  struct filled_case {
    const char* name;
    long long lo;
    std::uint16_t count;
  };
  const filled_case cases[] = {
      {"one key", 0, 1},
      {"a full node", 1000, 256},
      {"negative keys", -128, 256},
      {"lowest key", LLONG_MIN, 5},
      {"up to the reserved key", LLONG_MAX - 256, 256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<long long> k(c.count);
    for (std::uint16_t i = 0; i < c.count; ++i) k[i] = c.lo + i;
    // The end is exclusive, so the case that starts at LLONG_MAX - 256 ends exactly at LLONG_MAX
    // without overflow and its last key is LLONG_MAX - 1.
    const long long hi = c.lo + c.count;
    ASSERT_TRUE(vorn::keys_fill_range(c.count, c.lo, hi));
    std::vector<long long> probes{LLONG_MIN, LLONG_MAX, 0};
    for (long long key : k)
      for (long long d : {-1LL, 0LL, 1LL})
        if ((d < 0 && key > LLONG_MIN) || d == 0 || (d > 0 && key < LLONG_MAX)) probes.push_back(key + d);
    for (long long key : probes) {
      ASSERT_EQ(vorn::filled_range_bound<true>(c.count, key, c.lo),
                std::upper_bound(k.begin(), k.end(), key) - k.begin())
          << "key " << key;
      ASSERT_EQ(vorn::filled_range_bound<false>(c.count, key, c.lo),
                std::lower_bound(k.begin(), k.end(), key) - k.begin())
          << "key " << key;
    }
  }
  // Ranges wider than the keys, inverted, wrapping round, or empty decide nothing.
  const std::tuple<std::uint16_t, long long, long long> unfilled[] = {
      {256, 0, 257}, {1, 5, 5}, {2, 5, 3}, {1, LLONG_MAX, LLONG_MIN}, {0, 7, 7}, {256, LLONG_MIN, LLONG_MAX},
  };
  // The pair LLONG_MAX, LLONG_MIN has a wrapped difference of 1, equal to its count, so comparing
  // widths alone would accept it. The pair 7, 7 with no keys matches in width too and must still
  // be refused.
  for (const auto& [n, lo, hi] : unfilled) EXPECT_FALSE(vorn::keys_fill_range(n, lo, hi)) << lo << ", " << hi;
}
