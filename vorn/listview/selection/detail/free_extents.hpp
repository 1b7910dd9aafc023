// Free space of a page file: extents ordered by offset (unique) and by size, for best-fit
// allocation and merging of neighbours.
#pragma once

#include <boost/multi_index/member.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index_container.hpp>
#include <cstdint>
#include <optional>

namespace vorn::detail {

struct free_extent {
  std::int64_t offset;
  std::uint64_t size;
};

class free_extents {
 public:
  // Takes n bytes from the smallest extent that holds them; the rest stays free.
  std::optional<std::int64_t> take(std::uint64_t n);
  // Returns [offset, offset + size), merged with the extents that touch it; gives the merged
  // extent.
  free_extent give(std::int64_t offset, std::uint64_t size);
  void clear() noexcept { set_.clear(); }
  std::size_t count() const noexcept { return set_.size(); }
  std::uint64_t total() const noexcept;
  bool contains(std::int64_t offset, std::uint64_t size) const noexcept;
  // Throws std::logic_error unless extents are non-empty, disjoint and never adjacent.
  void verify() const;

 private:
  struct by_offset {};
  struct by_size {};
  using set_type = boost::multi_index_container<
      free_extent, boost::multi_index::indexed_by<
                       boost::multi_index::ordered_unique<
                           boost::multi_index::tag<by_offset>,
                           boost::multi_index::member<free_extent, std::int64_t, &free_extent::offset>>,
                       boost::multi_index::ordered_non_unique<
                           boost::multi_index::tag<by_size>,
                           boost::multi_index::member<free_extent, std::uint64_t, &free_extent::size>>>>;
  set_type set_;
};

}  // namespace vorn::detail
