/*
 * Turns symbol counts into canonical Huffman codes in two steps. huffman_lengths builds an
 * ordinary tree with plain_lengths and, while it is too deep, builds it again from flatter
 * weights. canonical_codes then numbers the symbols from the lengths alone, so a reader who has
 * the lengths can rebuild the same codes.
 */
#include "brellow/cabinet/detail/huffman.hpp"

#include <algorithm>
#include <cassert>
#include <queue>

namespace brellow::cabinet::detail {
namespace {

// Unlimited Huffman lengths of the used symbols (at least two).
std::vector<std::uint8_t> plain_lengths(const std::vector<std::uint32_t>& freqs, int& longest) {
  struct node {
    std::uint64_t weight;
    int index;
  };
  const auto heavier = [](const node& a, const node& b) {
    // Puts the lightest node on top. Ties go to the lower index, which makes the result repeatable
    // and takes symbols before merged nodes.
    return a.weight != b.weight ? a.weight > b.weight : a.index > b.index;
  };
  std::priority_queue<node, std::vector<node>, decltype(heavier)> queue(heavier);
  const int n = static_cast<int>(freqs.size());
  // n symbols need at most n - 1 merged nodes, numbered from n up. The root keeps -1, which ends
  // the walk that measures depth.
  std::vector<int> parent(2 * n, -1);
  for (int i = 0; i < n; ++i)
    if (freqs[i] > 0) queue.push({freqs[i], i});
  int next = n;
  while (queue.size() > 1) {
    const node a = queue.top();
    queue.pop();
    const node b = queue.top();
    queue.pop();
    parent[a.index] = parent[b.index] = next;
    queue.push({a.weight + b.weight, next++});
  }
  std::vector<std::uint8_t> lengths(n, 0);
  longest = 0;
  for (int i = 0; i < n; ++i) {
    if (freqs[i] == 0) continue;
    int depth = 0;
    for (int at = i; parent[at] >= 0; at = parent[at]) ++depth;
    // Only the stored byte is capped; `longest` keeps the true depth for the caller's limit check.
    lengths[i] = static_cast<std::uint8_t>(std::min(depth, 255));
    longest = std::max(longest, depth);
  }
  return lengths;
}

}  // namespace

std::vector<std::uint8_t> huffman_lengths(const std::vector<std::uint32_t>& freqs, int max_length) {
  std::vector<std::uint32_t> weights = freqs;
  const auto used = std::count_if(weights.begin(), weights.end(), [](std::uint32_t f) { return f > 0; });
  if (used == 0) return std::vector<std::uint8_t>(freqs.size(), 0);
  if (used == 1) {
    // A code of one symbol is incomplete; readers want a complete one.
    std::vector<std::uint8_t> lengths(freqs.size(), 0);
    const auto lone =
        std::find_if(weights.begin(), weights.end(), [](std::uint32_t f) { return f > 0; }) - weights.begin();
    lengths[lone] = 1;
    // The partner is symbol 0, or 1 when 0 is the lone one, so `freqs` needs at least two entries.
    lengths[lone == 0 ? 1 : 0] = 1;
    return lengths;
  }
  // Flatten the weights until the longest code fits.
  for (;;) {
    int longest = 0;
    auto lengths = plain_lengths(weights, longest);
    if (longest <= max_length) return lengths;
    // Weights 1, 1, 2, 4 give lengths 3, 3, 2, 1; for a limit of 2 they become 1, 1, 1, 2 and give
    // 2, 2, 2, 2. The floor of 1 keeps used symbols in the code. The loop ends only if
    // 2^max_length is at least the number of used symbols.
    for (auto& w : weights)
      if (w > 0) w = std::max<std::uint32_t>(1, w >> 1);
  }
}

std::vector<std::uint16_t> canonical_codes(const std::vector<std::uint8_t>& lengths) {
  std::vector<std::uint16_t> codes(lengths.size(), 0);
  std::uint32_t code = 0;
  for (int length = 1; length <= 16; ++length) {
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol)
      if (lengths[symbol] == length) codes[symbol] = static_cast<std::uint16_t>(code++);
    // Lengths 1, 2, 2 give 0, then (0 + 1) << 1 = 10 and 11 in binary, so no code is the start of
    // another.
    code <<= 1;
  }
  return codes;
}

}  // namespace brellow::cabinet::detail
