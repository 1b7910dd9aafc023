// Fixed-size node records handed out from blocks; a freed node goes back to the free list and
// every block is released at once.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace vorn::detail {

template <class Node, std::size_t BlockSize>
class node_pool {
 public:
  // Raw storage for one node; the caller constructs it in place.
  void* allocate() {
    if (!free_) refill();
    slot* s = free_;
    free_ = s->next;
    return s;
  }
  void deallocate(Node* n) noexcept {
    n->~Node();
    auto* s = reinterpret_cast<slot*>(n);
    s->next = free_;
    free_ = s;
  }
  // Drops every node without running destructors: their members own nothing outside the
  // tree's own arena and page file, which are released alongside.
  void release() noexcept {
    blocks_.clear();
    free_ = nullptr;
  }
  std::size_t block_count() const noexcept { return blocks_.size(); }

 private:
  // Records start on cache lines, so a lookup loads the fewest lines of each.
  union alignas(64) slot {
    slot* next;
    alignas(Node) std::byte bytes[sizeof(Node)];
  };
  void refill() {
    std::lock_guard lock(refill_);
    auto block = std::make_unique_for_overwrite<slot[]>(BlockSize);  // the loop links every slot
    for (std::size_t i = BlockSize; i-- > 0;) {
      block[i].next = free_;
      free_ = &block[i];
    }
    blocks_.push_back(std::move(block));
  }

  slot* free_ = nullptr;
  std::vector<std::unique_ptr<slot[]>> blocks_;
  std::mutex refill_;
};

}  // namespace vorn::detail
