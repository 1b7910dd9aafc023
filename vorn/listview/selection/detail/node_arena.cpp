/*
 * Cuts blocks from large chunks by advancing a cursor and reuses freed blocks through one list per
 * size. allocate and deallocate round the size alike, so a block returns to the list it is later
 * taken from.
 */
#include "vorn/listview/selection/detail/node_arena.hpp"

#include <new>
#include <stdexcept>

namespace vorn::detail {

node_arena::size_class& node_arena::class_for(std::size_t size) {
  for (auto& c : classes_) {
    if (c.size == size) return c;
    // Size 0 marks an unclaimed entry. A claimed one keeps its size even after release, and a
    // fifth distinct rounded size throws.
    if (c.size == 0) {
      c.size = size;
      return c;
    }
  }
  throw std::logic_error("node_arena: too many array sizes");
}

void* node_arena::allocate(std::size_t size) {
  size = (size + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
  if (size > chunk_bytes) throw std::bad_alloc();
  size_class& c = class_for(size);
  if (c.head) {
    free_block* b = c.head;
    c.head = b->next;
    return b;
  }
  // What is left of the old chunk is not used again before release.
  if (left_ < size) {
    chunks_.push_back(std::make_unique_for_overwrite<std::byte[]>(chunk_bytes));  // no zeroing
    cursor_ = chunks_.back().get();
    left_ = chunk_bytes;
  }
  void* p = cursor_;
  cursor_ += size;
  left_ -= size;
  return p;
}

void node_arena::deallocate(void* p, std::size_t size) noexcept {
  if (!p) return;
  size = (size + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
  for (auto& c : classes_) {
    if (c.size == size) {
      auto* b = static_cast<free_block*>(p);
      b->next = c.head;
      c.head = b;
      return;
    }
  }
}

void node_arena::release() noexcept {
  chunks_.clear();
  // Free blocks lie inside the chunks just dropped, so the list heads would dangle.
  for (auto& c : classes_) c.head = nullptr;
  cursor_ = nullptr;
  left_ = 0;
}

}  // namespace vorn::detail
