// Position searches inside one node's sorted key array. A guess interpolated from the first and
// last key narrows the search to a window of a few cache lines; keys outside the window fall
// back to a binary search of the part that holds the answer, so any key order within the
// sorted array gives the same result, only slower.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn {

// Number of keys in k[0, n) that lie below key (Upper: not above key). Branch-free halving:
// the comparisons compile to conditional moves.
template <bool Upper>
std::size_t bisect_keys(const long long* k, std::size_t n, long long key) noexcept {
  if (n == 0) return 0;
  const long long* base = k;
  std::size_t len = n;
  while (len > 1) {
    const std::size_t half = len / 2;
    const bool right = Upper ? base[half] <= key : base[half] < key;
    base = right ? base + half : base;
    len -= half;
  }
  const bool past = Upper ? *base <= key : *base < key;
  return static_cast<std::size_t>(base - k) + past;
}

// Where key falls between lo and hi, scaled to 0 ... last.
inline std::size_t interpolate_position(long long lo, long long hi, long long key,
                                        std::size_t last) noexcept {
  if (key <= lo) return 0;
  if (key >= hi) return last;
  // lo < key < hi: both differences are exact as unsigned and the span is >= 2.
  const std::uint64_t below = static_cast<std::uint64_t>(key) - static_cast<std::uint64_t>(lo);
  const std::uint64_t width = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
  // Rounded in integers while below * last cannot overflow (the shorter chain of the two).
  if (width <= (~std::uint64_t{0} >> 16) && last <= 0xffff)
    return static_cast<std::size_t>((below * last + width / 2) / width);
  const double offset = static_cast<double>(below);
  const double span = static_cast<double>(width);
  const double at = offset / span * static_cast<double>(last) + 0.5;  // evenly spaced keys: exact
  return at < static_cast<double>(last) ? static_cast<std::size_t>(at) : last;
}

// The count for strictly increasing keys (n >= 1) when the guess (< n) was wrong: the window
// around it first, then the part beyond the window that holds the answer.
template <bool Upper>
[[gnu::noinline]] std::uint16_t bound_around(const long long* k, std::uint16_t n, long long key,
                                             std::size_t guess) noexcept {
  constexpr std::size_t window = 12;
  const auto below = [key](long long x) noexcept { return Upper ? x <= key : x < key; };
  const std::size_t a = guess > window ? guess - window : 0;
  const std::size_t b = guess + window < n - 1u ? guess + window : n - 1u;
  if (!below(k[a])) return static_cast<std::uint16_t>(bisect_keys<Upper>(k, a, key));
  if (below(k[b])) return static_cast<std::uint16_t>(b + 1 + bisect_keys<Upper>(k + b + 1, n - b - 1, key));
  return static_cast<std::uint16_t>(a + 1 + bisect_keys<Upper>(k + a + 1, b - a - 1, key));
}

// The count for strictly increasing keys (n >= 1) from a guessed position (< n). A guess that
// is right needs the two keys around it only.
template <bool Upper>
[[gnu::always_inline]] inline std::uint16_t bound_near(const long long* k, std::uint16_t n, long long key,
                                                       std::size_t guess) noexcept {
  const auto below = [key](long long x) noexcept { return Upper ? x <= key : x < key; };
  if (below(k[guess])) {
    if (guess + 1u == n || !below(k[guess + 1])) return static_cast<std::uint16_t>(guess + 1);
  } else if (guess == 0 || below(k[guess - 1])) {
    return static_cast<std::uint16_t>(guess);
  }
  return bound_around<Upper>(k, n, key, guess);
}

// Arrays up to four cache lines are searched plainly.
constexpr std::uint16_t plain_search_keys = 32;

// The count for strictly increasing keys, from a guess interpolated between the first and last.
template <bool Upper>
[[gnu::always_inline]] inline std::uint16_t node_key_bound(const long long* k, std::uint16_t n,
                                                           long long key) noexcept {
  if (n <= plain_search_keys) return static_cast<std::uint16_t>(bisect_keys<Upper>(k, n, key));
  const bool first_below = Upper ? k[0] <= key : k[0] < key;
  const bool last_below = Upper ? k[n - 1] <= key : k[n - 1] < key;
  if (!first_below) return 0;
  if (last_below) return n;
  return bound_near<Upper>(k, n, key, interpolate_position(k[0], k[n - 1], key, n - 1u));
}

// The same, guessing from bounds the keys are known to lie in, [lo, hi), such as the separators
// around a child in its parent: the first and last key need not be read. Bounds that do not
// hold cost speed only.
template <bool Upper>
[[gnu::always_inline]] inline std::uint16_t node_key_bound_within(const long long* k, std::uint16_t n,
                                                                  long long key, long long lo,
                                                                  long long hi) noexcept {
  if (n <= plain_search_keys) return static_cast<std::uint16_t>(bisect_keys<Upper>(k, n, key));
  const std::size_t at = interpolate_position(lo, hi, key, n);
  return bound_near<Upper>(k, n, key, at < n ? at : n - 1u);
}

// n strictly increasing keys known to lie in [lo, hi) fill it when hi - lo == n: they are lo,
// lo + 1, ..., hi - 1, so bounds follow from the key alone. Unlike the guesses above, this needs
// bounds that hold.
inline bool keys_fill_range(std::uint16_t n, long long lo, long long hi) noexcept {
  // n == 0 fails as well: lo < hi makes the difference at least 1.
  return lo < hi && static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) == n;
}

// The count of keys below key (Upper: not above key) in a range the keys fill, starting at lo.
template <bool Upper>
std::uint16_t filled_range_bound(std::uint16_t n, long long key, long long lo) noexcept {
  if (key < lo) return 0;
  const std::uint64_t below = static_cast<std::uint64_t>(key) - static_cast<std::uint64_t>(lo);
  return below >= n ? n : static_cast<std::uint16_t>(below + Upper);
}

}  // namespace vorn
