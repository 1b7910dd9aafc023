/*
 * Finds a value in a version block by following a backslash-separated path through its tree of
 * nodes. Each node is decoded into key, value and children, and the search descends into the first
 * child whose key matches without regard to ASCII case. The result points into the block, so the
 * block must outlive it.
 */
#include "platform/base/detail/version_block.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/base/utf.hpp"

namespace tess::detail {
namespace {

struct node {
  std::u16string key;
  std::span<const std::byte> value;
  bool text = false;
  std::span<const std::byte> children;
};

constexpr std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// Reads the node at the start of `bytes` (offsets are aligned relative to the block start,
// `base` being the offset of `bytes` within it). Returns its full size, 0 when malformed.
std::size_t read_node(std::span<const std::byte> bytes, std::size_t base, node& out) {
  if (bytes.size() < 6) return 0;
  // Used below as node length, value length and type, where type 1 means text.
  WORD header[3];
  std::memcpy(header, bytes.data(), sizeof header);
  const std::size_t length = header[0];
  if (length < 6 || length > bytes.size()) return 0;
  const auto self = bytes.first(length);
  std::size_t at = 6;
  out.key.clear();
  for (;;) {
    if (self.size() - at < 2) return 0;
    WORD unit;
    std::memcpy(&unit, self.data() + at, 2);
    at += 2;
    if (unit == 0) break;
    out.key.push_back(static_cast<char16_t>(unit));
  }
  // Padding counts from the block start, not the node: with `base` 40 and `at` 22, 62 rounds up to
  // 64 and `at` becomes 24.
  at = align4(base + at) - base;
  out.text = header[2] == 1;
  // Text lengths count UTF-16 units, so 5 means 10 bytes.
  const std::size_t value_bytes = out.text ? std::size_t{header[1]} * 2 : header[1];
  if (at > self.size() || value_bytes > self.size() - at) {
    // Some writers count a text value in bytes; accept that when it fits.
    if (!(out.text && at <= self.size() && header[1] <= self.size() - at)) return 0;
    out.value = self.subspan(at, header[1]);
    at += header[1];
  } else {
    out.value = self.subspan(at, value_bytes);
    at += value_bytes;
  }
  // The clamp accepts a node that ends without padding after its value.
  at = std::min(align4(base + at) - base, self.size());
  out.children = self.subspan(at);
  return length;
}

}  // namespace

bool find_version_value(std::span<const std::byte> block, std::u16string_view path, version_value& out) {
  node current;
  if (read_node(block, 0, current) == 0) return false;
  std::size_t children_base = static_cast<std::size_t>(current.children.data() - block.data());
  // Repeated backslashes count as one, and an empty path or a lone backslash selects the root's
  // own value.
  while (!path.empty()) {
    while (!path.empty() && path.front() == u'\\') path.remove_prefix(1);
    if (path.empty()) break;
    const auto end = path.find(u'\\');
    const auto part = path.substr(0, end);
    path = end == std::u16string_view::npos ? std::u16string_view{} : path.substr(end);
    bool found = false;
    auto children = current.children;
    std::size_t base = children_base;
    node child;
    while (!children.empty()) {
      const std::size_t size = read_node(children, base, child);
      // A malformed sibling ahead of the match ends the whole search, since its length is needed
      // to find the next one.
      if (size == 0) return false;
      if (ascii_iequals(child.key, part)) {
        found = true;
        break;
      }
      // A valid size is at least 6, so each step advances and the loop ends.
      const std::size_t step = std::min(align4(base + size) - base, children.size());
      children = children.subspan(step);
      base += step;
    }
    if (!found) return false;
    // The spans refer to the block and not to `child`, so they survive the move.
    current = std::move(child);
    children_base = static_cast<std::size_t>(current.children.data() - block.data());
  }
  if (current.value.empty()) return false;
  out.data = current.value.data();
  // Text is reported in UTF-16 units and other values in bytes: 10 bytes of text give 5.
  out.length = static_cast<UINT>(current.text ? current.value.size() / 2 : current.value.size());
  return true;
}

}  // namespace tess::detail
