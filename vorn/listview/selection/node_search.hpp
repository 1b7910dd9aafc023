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

// The same count for strictly increasing keys, searched from an interpolated guess.
template <bool Upper>
std::uint16_t node_key_bound(const long long* k, std::uint16_t n, long long key) noexcept {
  constexpr std::size_t small = 32;  // four cache lines: a plain search is as cheap
  constexpr std::size_t window = 12;
  if (n <= small) return static_cast<std::uint16_t>(bisect_keys<Upper>(k, n, key));
  const auto below = [key](long long x) noexcept { return Upper ? x <= key : x < key; };
  const long long lo = k[0];
  const long long hi = k[n - 1];
  if (!below(lo)) return 0;
  if (below(hi)) return n;
  // lo <= key < hi and lo < hi: both differences are exact as unsigned and the span is >= 1.
  const double offset = static_cast<double>(static_cast<std::uint64_t>(key) - static_cast<std::uint64_t>(lo));
  const double span = static_cast<double>(static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo));
  double at = offset / span * static_cast<double>(n - 1);
  if (!(at < static_cast<double>(n - 1))) at = static_cast<double>(n - 1);
  const auto guess = static_cast<std::size_t>(at);
  const std::size_t a = guess > window ? guess - window : 0;
  const std::size_t b = guess + window < n - 1u ? guess + window : n - 1u;
  __builtin_prefetch(k + guess);
  // The answer p (first key not below) has 1 <= p <= n - 1.
  if (!below(k[a])) return static_cast<std::uint16_t>(bisect_keys<Upper>(k, a, key));
  if (below(k[b])) return static_cast<std::uint16_t>(b + 1 + bisect_keys<Upper>(k + b + 1, n - b - 1, key));
  return static_cast<std::uint16_t>(a + 1 + bisect_keys<Upper>(k + a + 1, b - a - 1, key));
}

}  // namespace vorn
