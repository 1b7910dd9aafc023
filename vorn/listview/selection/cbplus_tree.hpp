// CBPlusTree: an ordered map of 64-bit keys to bools kept as a B+ tree whose node arrays page
// themselves out (keys and child pointers bit-packed into a sparse temporary file, alternating
// values shrunk to one bool) when too many are resident.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "vorn/listview/selection/detail/node_pool.hpp"
#include "vorn/listview/selection/node_compressor.hpp"
#include "vorn/listview/selection/node_store.hpp"

namespace vorn {

template <class K, class V, template <class> class Compressor, int Flags>
struct CompressedTreeTraits {
  using key_type = K;
  using value_type = V;
  static constexpr int flags = Flags;
  static constexpr std::size_t node_keys = 256;
  using key_holder = NodeCompressor<K, node_keys, Compressor>;
  using value_holder = NodeCompressor<V, node_keys, Compressor>;
  template <class Node>
  using child_holder = NodeCompressor<Node*, node_keys + 1, Compressor>;
};

template <class K, class V, class Traits, class Compare>
class CBPlusTree;

namespace detail {
class pin_set;
}

// The one instance the list view needs: long long keys, bool values.
template <>
class CBPlusTree<long long, bool, CompressedTreeTraits<long long, bool, PMCompressor, 1>,
                 std::less<long long>> {
 public:
  using traits = CompressedTreeTraits<long long, bool, PMCompressor, 1>;
  using key_type = long long;
  static constexpr long long none = LLONG_MAX;  // "no key" in results; keys stay below it
  static constexpr std::uint16_t max_keys = 256;
  static constexpr std::uint16_t min_keys = 128;
  static constexpr std::size_t leaves_per_block = 512;
  static constexpr std::size_t inner_nodes_per_block = 128;

  struct node {
    node* parent = nullptr;
    std::int16_t level = 0;
    std::uint16_t count = 0;
    traits::key_holder keys;
  };
  struct leaf_node;
  struct inner_node;
  using leaf_pool = detail::node_pool<leaf_node, leaves_per_block>;
  using inner_pool = detail::node_pool<inner_node, inner_nodes_per_block>;
  struct leaf_node : node {
    traits::value_holder values;
    leaf_node* prev = nullptr;
    leaf_node* next = nullptr;
    leaf_pool* pool = nullptr;
  };
  struct inner_node : node {
    traits::child_holder<node> children;
    inner_node* prev = nullptr;
    inner_node* next = nullptr;
    inner_pool* pool = nullptr;
  };

  struct entry {
    long long key = none;
    bool value = false;
  };

  // Keys a node holds lie in [lo, hi), from the separators around it; LLONG_MIN and none stand
  // for a side that is not known.
  struct key_range {
    long long lo = LLONG_MIN;
    long long hi = none;
  };

  // Walks the entries in key order; pins the key and value arrays of its leaf.
  class iterator {
   public:
    iterator(iterator&& other) noexcept;
    iterator& operator=(iterator&&) = delete;
    ~iterator();
    bool at_end() const noexcept { return leaf_ == nullptr; }
    long long key() const noexcept;
    bool value() const noexcept;
    void set_value(bool v) noexcept;
    iterator& operator++();
    iterator& operator--();

   private:
    friend class CBPlusTree;
    iterator(node_store* store, leaf_node* leaf, std::uint16_t index);
    void pin();
    void unpin();
    node_store* store_;
    leaf_node* leaf_;
    std::uint16_t index_;
  };

  // The value stored at one key, held in memory while the reference exists.
  class value_reference {
   public:
    value_reference(const value_reference&) = delete;
    ~value_reference();
    operator bool() const noexcept;
    value_reference& operator=(bool v) noexcept;

   private:
    friend class CBPlusTree;
    value_reference(node_store* store, leaf_node* leaf, std::uint16_t index);
    node_store* store_;
    leaf_node* leaf_;
    std::uint16_t index_;
  };

  explicit CBPlusTree(node_store_limits limits = {});
  CBPlusTree(const CBPlusTree&) = delete;
  CBPlusTree& operator=(const CBPlusTree&) = delete;
  ~CBPlusTree();

  // Changing operations load every array they may touch before changing anything, so a page
  // that cannot be read (std::system_error) leaves the tree as it was. Iterators and value
  // references must not outlive a change of the tree or a clear().

  // Adds an entry; the key must be absent and below `none`.
  void insert(long long key, bool value);
  // Removes the key when present; reports whether it did.
  bool erase(long long key);
  // Removes the key when present and gives its value.
  std::optional<bool> take(long long key);
  // Smallest key not below key, or `none`.
  long long lower_bound(long long key);
  // Entry of the smallest key not below key (key `none` when there is none).
  entry lower_entry(long long key);
  // Entry of the smallest key above key.
  entry upper_entry(long long key);
  long long first_key();
  long long last_key();
  long long next_key(long long key);
  // The value at key; an absent key is inserted with false first.
  value_reference value_at(long long key);
  iterator seek(long long key);
  iterator begin() { return seek(LLONG_MIN); }
  // Drops every node, the arena and the page file at once.
  void clear() noexcept;

  std::uint64_t size() const noexcept { return key_count_; }
  bool empty() const noexcept { return key_count_ == 0; }
  node_store& store() noexcept { return store_; }
  const node* root() const noexcept { return root_; }
  const leaf_node* first_leaf() const noexcept { return first_leaf_; }
  const leaf_node* last_leaf() const noexcept { return last_leaf_; }
  // Copies of a node's keys (for inspection).
  std::vector<long long> keys_of(const node& n);
  std::size_t node_blocks() const noexcept { return leaves_.block_count() + inners_.block_count(); }

  // Debug self-check: throws std::logic_error when an invariant of the tree or of its store
  // does not hold (key order, fill, separators, leaf and level links, equal leaf depth).
  void verify();

 private:
  struct path_step {
    inner_node* node;
    std::uint16_t index;
  };
  static constexpr int max_depth = 24;

  leaf_node* new_leaf();
  inner_node* new_inner(std::int16_t level);
  void free_leaf(leaf_node* l, detail::pin_set& pins);
  void free_inner(inner_node* n, detail::pin_set& pins);
  leaf_node* descend(long long key, path_step* path, int& depth, detail::pin_set& pins, key_range& range);
  leaf_node* descend_read(long long key, key_range& range);
  // The entry of the smallest key above key (Above) or not below it.
  template <bool Above>
  entry find_entry(long long key);

  void insert_into_leaf(leaf_node* leaf, std::uint16_t pos, long long key, bool value, path_step* path,
                        int depth, detail::pin_set& pins);
  void insert_into_inner(path_step* path, int at, long long separator, node* left_child,
                         detail::pin_set& pins);
  void grow_root(long long separator, node* left, node* right, detail::pin_set& pins);
  void erase_from_leaf(leaf_node* leaf, std::uint16_t pos, path_step* path, int depth, detail::pin_set& pins);
  void remove_child(path_step* path, int at, std::uint16_t child, std::uint16_t key, detail::pin_set& pins);
  void refresh_separator(path_step* path, int depth, long long first);
  void refresh_next_separator(path_step* path, int depth, long long first);

  void verify_node(node* n, node* parent, long long lo, long long hi, int level,
                   std::vector<std::vector<node*>>& levels, std::uint64_t& keys);

  node* root_ = nullptr;
  leaf_node* first_leaf_ = nullptr;
  leaf_node* last_leaf_ = nullptr;
  node_store store_;
  std::uint64_t key_count_ = 0;
  leaf_pool leaves_;
  inner_pool inners_;
};

using selection_tree =
    CBPlusTree<long long, bool, CompressedTreeTraits<long long, bool, PMCompressor, 1>, std::less<long long>>;

}  // namespace vorn
