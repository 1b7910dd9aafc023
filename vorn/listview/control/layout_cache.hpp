// The cache of cell text layouts: least recently used first out, keyed by the layout box, the
// alignment and the marked-up text. It keeps at most capacity + 1 layouts (the trim runs
// before an insertion); a capacity of 0 builds every layout anew.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "vorn/ui/text/rich_text_layout.hpp"

namespace vorn::windows::new_controls::listview::impl {

// A shared cell layout; `link_brush` is the brush its links were coloured with.
struct cell_text_layout {
  d2d::rich_text_layout text;
  const void* link_brush = nullptr;
};

struct layout_key {
  float max_width = 0, max_height = 0;
  std::uint32_t alignment = 0;
  std::u16string text;
  friend bool operator==(const layout_key&, const layout_key&) = default;
};

struct layout_key_hash {
  std::size_t operator()(const layout_key& k) const noexcept;
};

class layout_cache {
 public:
  using builder = std::function<std::shared_ptr<cell_text_layout>(const layout_key&)>;

  explicit layout_cache(std::uint64_t capacity = 200) : capacity_(capacity) {}
  std::shared_ptr<cell_text_layout> get(const layout_key& key, const builder& build);
  void clear();
  std::size_t size() const { return map_.size(); }
  std::uint64_t capacity() const { return capacity_; }
  bool contains(const layout_key& key) const { return map_.count(key) != 0; }
  // Keys from the most to the least recently used.
  std::list<layout_key> recency() const;
  // Map and recency list agree; true when they do.
  bool self_check() const;

 private:
  using entry = std::pair<layout_key, std::shared_ptr<cell_text_layout>>;
  std::uint64_t capacity_;
  std::list<entry> order_;  // front: most recently used
  std::unordered_map<layout_key, std::list<entry>::iterator, layout_key_hash> map_;
};

}  // namespace vorn::windows::new_controls::listview::impl
