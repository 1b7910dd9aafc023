/*
 * Hands out and takes back byte ranges through one set with two indexes: take searches by size,
 * while give, contains and verify go by offset. give merges a returned range with both neighbours
 * before inserting it, so two touching extents do not stay apart. contains relies on this when it
 * looks at a single extent, and verify checks it.
 */
#include "vorn/listview/selection/detail/free_extents.hpp"

#include <stdexcept>

namespace vorn::detail {

std::optional<std::int64_t> free_extents::take(std::uint64_t n) {
  auto& sizes = set_.get<by_size>();
  auto it = sizes.lower_bound(n);
  if (it == sizes.end()) return std::nullopt;
  const free_extent e = *it;
  sizes.erase(it);
  // The tail stays free: taking 30 from {100, 80} returns 100 and leaves {130, 50}.
  if (e.size > n) set_.insert({e.offset + static_cast<std::int64_t>(n), e.size - n});
  return e.offset;
}

free_extent free_extents::give(std::int64_t offset, std::uint64_t size) {
  auto& offsets = set_.get<by_offset>();
  // Only this extent, the first at or after offset, and its predecessor can touch the returned
  // range.
  auto next = offsets.lower_bound(offset);
  if (next != offsets.begin()) {
    auto prev = std::prev(next);
    if (prev->offset + static_cast<std::int64_t>(prev->size) == offset) {
      offset = prev->offset;
      size += prev->size;
      offsets.erase(prev);
    }
  }
  if (next != offsets.end() && next->offset == offset + static_cast<std::int64_t>(size)) {
    // offset and size already cover a merged predecessor, so give(10, 10) between {0, 10} and {20,
    // 10} leaves {0, 30}.
    size += next->size;
    offsets.erase(next);
  }
  set_.insert({offset, size});
  return {offset, size};
}

std::uint64_t free_extents::total() const noexcept {
  std::uint64_t sum = 0;
  for (const auto& e : set_) sum += e.size;
  return sum;
}

bool free_extents::contains(std::int64_t offset, std::uint64_t size) const noexcept {
  const auto& offsets = set_.get<by_offset>();
  auto it = offsets.upper_bound(offset);
  if (it == offsets.begin()) return false;
  --it;
  return offset + static_cast<std::int64_t>(size) <= it->offset + static_cast<std::int64_t>(it->size);
}

void free_extents::verify() const {
  const free_extent* prev = nullptr;
  for (const auto& e : set_.get<by_offset>()) {
    if (e.size == 0) throw std::logic_error("free extent of size 0");
    if (prev && prev->offset + static_cast<std::int64_t>(prev->size) >= e.offset)
      throw std::logic_error("free extents overlap or touch");
    prev = &e;
  }
}

}  // namespace vorn::detail
