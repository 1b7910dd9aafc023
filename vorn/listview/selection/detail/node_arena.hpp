// The private heap of a tree's node arrays: an arena of large chunks with one free list per
// array size, released as a whole in one step.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

namespace vorn::detail {

class node_arena {
 public:
  static constexpr std::size_t chunk_bytes = 64 * 1024;

  node_arena() = default;
  node_arena(const node_arena&) = delete;
  node_arena& operator=(const node_arena&) = delete;

  // Throws std::bad_alloc when memory runs out.
  void* allocate(std::size_t size);
  void deallocate(void* p, std::size_t size) noexcept;
  // Frees every block at once.
  void release() noexcept;
  std::size_t reserved_bytes() const noexcept { return chunks_.size() * chunk_bytes; }

 private:
  struct free_block {
    free_block* next;
  };
  struct size_class {
    std::size_t size = 0;
    free_block* head = nullptr;
  };
  size_class& class_for(std::size_t size);

  std::array<size_class, 4> classes_{};
  std::vector<std::unique_ptr<std::byte[]>> chunks_;
  std::byte* cursor_ = nullptr;
  std::size_t left_ = 0;
};

}  // namespace vorn::detail
