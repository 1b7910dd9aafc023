// The node store of a compressed tree: holders of node arrays, their pinning, the list of
// resident unpinned holders (least recently used at the back, with a second chance for those
// used in place), the page file, the cache of dropped arrays whose pages are on file, and the
// arena.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vorn/listview/selection/detail/node_arena.hpp"
#include "vorn/listview/selection/tree_page_file.hpp"

namespace vorn {

class node_store;

// What became of an array that eviction tried to drop.
enum class compress_result {
  dropped,       // saved where needed and freed
  kept,          // cannot be rebuilt from what would be kept: stays in memory
  write_failed,  // its page could not be written: stays in memory
};

// Holder of one node array, which it can drop and rebuild. What a lookup reads (array, state)
// comes first, so that it shares a cache line with the node's count and first holder.
struct NodeBase {
  static constexpr std::uint8_t changed = 1;   // differs from the stored page (or there is none)
  static constexpr std::uint8_t resident = 2;  // the array is in memory
  static constexpr std::uint8_t recent = 4;    // used in place since eviction last passed

  void* array = nullptr;
  std::uint8_t state = 0;
  std::uint16_t save_count = 0;
  std::uint32_t pins = 0;
  std::uint32_t footprint = 0;  // bytes of the array
  page_record* page = nullptr;
  detail::node_arena* heap = nullptr;
  // Links on the store's list of resident unpinned holders.
  NodeBase* edb_prev = nullptr;
  NodeBase* edb_next = nullptr;

  NodeBase() = default;
  NodeBase(const NodeBase&) = delete;
  NodeBase& operator=(const NodeBase&) = delete;
  virtual ~NodeBase() = default;

  // Makes the array resident; throws when its page cannot be read.
  virtual void decompress(node_store& store) = 0;
  // Drops the array, saving it first when it changed.
  virtual compress_result compress(node_store& store) = 0;
  // Allocates a fresh array for a new node.
  virtual void create(node_store& store) = 0;
  virtual void free_array() noexcept = 0;
  virtual std::size_t array_bytes_of() const noexcept = 0;
};

struct node_store_limits {
  std::size_t resident_limit = 1024;  // unpinned resident holders kept before evicting
  std::size_t eviction_batch = 128;   // holders dropped per eviction
  // Unpinned resident arrays are kept beyond resident_limit while their bytes stay below this.
  std::size_t memory_budget = 0;
  // Dropped arrays whose pages are on file, kept decoded (slots, one per node at most).
  std::size_t decoded_cache_pages = 0;

  // The limits a list view's selection uses.
  static constexpr node_store_limits list_view() noexcept { return {1024, 128, std::size_t{64} << 20, 2048}; }
};

class node_store {
 public:
  explicit node_store(node_store_limits limits = {})
      : limits_(limits), decoded_(limits.decoded_cache_pages) {}
  node_store(const node_store&) = delete;
  node_store& operator=(const node_store&) = delete;
  ~node_store() { clear(); }

  void pin_read(NodeBase& h) {
    if (!(h.state & NodeBase::resident)) {
      h.decompress(*this);
      h.state |= NodeBase::resident;
    } else if (h.pins == 0) {
      unlink(h);
    }
    ++h.pins;
  }
  void pin_write(NodeBase& h) {
    pin_read(h);
    mark_changed(h);
  }
  // The pinned array is about to change: its stored page is stale from now on.
  void mark_changed(NodeBase& h) noexcept {
    if (h.page) {
      page_file_.free(h.page);
      h.page = nullptr;
    }
    h.state |= NodeBase::changed;
  }
  // count: the elements the array holds now.
  void unpin(NodeBase& h, std::uint16_t count) {
    h.save_count = count;
    if (--h.pins == 0) {
      push_front(h);
      trim();
    }
  }
  // Evicts a batch when the resident arrays are over the limits.
  void trim() {
    if (resident_count_ > limits_.resident_limit && resident_bytes_ > limits_.memory_budget) evict();
  }

  // A dropped array whose page is on file goes to the decoded cache instead of the arena;
  // false when there is no cache (the caller frees it).
  bool keep_decoded(NodeBase& h) noexcept;
  // The array kept for h, taken back out of the cache; null when there is none.
  void* take_decoded(NodeBase& h) noexcept;

  // A holder of a new node: resident and changed with a fresh array, unpinned, at the back.
  void adopt(NodeBase& h);
  // A holder of a freed node: off the list, array and page released.
  void forget(NodeBase& h) noexcept;
  // Drops every array and page at once, closes the page file.
  void clear() noexcept;

  std::uint8_t* scratch(std::size_t n);
  tree_page_file& page_file() noexcept { return page_file_; }
  detail::node_arena& heap() noexcept { return heap_; }
  std::size_t resident_count() const noexcept { return resident_count_; }
  std::size_t resident_bytes() const noexcept { return resident_bytes_; }
  std::size_t decoded_count() const noexcept { return decoded_count_; }
  const node_store_limits& limits() const noexcept { return limits_; }
  // Throws std::logic_error when the resident list or the decoded cache is inconsistent.
  void verify() const;

 private:
  void evict();
  void unlink(NodeBase& h) noexcept;
  void push_front(NodeBase& h) noexcept;
  void push_back(NodeBase& h) noexcept;
  struct decoded_page {
    const NodeBase* owner = nullptr;
    const page_record* page = nullptr;  // the page the array was read from or written to
    void* array = nullptr;
  };
  std::size_t decoded_index(const NodeBase& h) const noexcept;
  decoded_page* decoded_slot(const NodeBase& h) noexcept;
  void drop_decoded(decoded_page& slot) noexcept;

  node_store_limits limits_;
  tree_page_file page_file_;
  NodeBase* front_ = nullptr;
  NodeBase* back_ = nullptr;
  std::size_t resident_count_ = 0;
  std::size_t resident_bytes_ = 0;
  std::vector<decoded_page> decoded_;
  std::size_t decoded_count_ = 0;
  std::vector<std::uint8_t> scratch_;
  detail::node_arena heap_;
};

}  // namespace vorn
