/*
 * Finds a cell layout made earlier or has the caller's callback build it. The recency list owns
 * the entries and the hash map holds iterators into it, so both must change together. A hit moves
 * its entry to the front; a miss trims from the back, builds, then adds to both.
 */
#include "vorn/listview/control/layout_cache.hpp"

#include <cassert>

namespace vorn::windows::new_controls::listview::impl {

std::size_t layout_key_hash::operator()(const layout_key& k) const noexcept {
  std::size_t h = std::hash<std::u16string>{}(k.text);
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
  mix(std::hash<float>{}(k.max_width));
  mix(std::hash<float>{}(k.max_height));
  mix(k.alignment);
  return h;
}

std::shared_ptr<cell_text_layout> layout_cache::get(const layout_key& key, const builder& build) {
  if (capacity_ == 0) return build(key);
  if (auto it = map_.find(key); it != map_.end()) {
    // splice relinks the node without copying it, so the iterator stored in the map stays valid.
    order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
  }
  while (map_.size() > capacity_) {
    // The map goes first because its key is read from the list node that pop_back destroys.
    map_.erase(order_.back().first);
    order_.pop_back();
  }
  auto layout = build(key);
  order_.emplace_front(key, layout);
  map_.emplace(key, order_.begin());
  assert(self_check());
  return layout;
}

void layout_cache::clear() {
  map_.clear();
  order_.clear();
}

std::list<layout_key> layout_cache::recency() const {
  std::list<layout_key> keys;
  for (const entry& e : order_) keys.push_back(e.first);
  return keys;
}

bool layout_cache::self_check() const {
  if (map_.size() != order_.size() || map_.size() > capacity_ + 1) return false;
  for (auto it = order_.begin(); it != order_.end(); ++it) {
    auto found = map_.find(it->first);
    if (found == map_.end() || found->second != it) return false;
  }
  return true;
}

}  // namespace vorn::windows::new_controls::listview::impl
