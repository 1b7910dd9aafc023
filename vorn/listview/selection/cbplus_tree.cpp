/*
 * Keeps an ordered map from integer keys to bool values in a B+ tree whose node arrays can be
 * dropped from memory and paged back in through a node store. Leaves hold the entries and are
 * chained in key order; a separator in an inner node equals the first key of the subtree on its
 * right. Lookups go down with light read guards, while insert and take pin and record the whole
 * path, change the leaf, then carry splits or merges back up that path. Node records outlive their
 * dropped arrays, so links and counts can be read without paging.
 */
#include "vorn/listview/selection/cbplus_tree.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "vorn/listview/selection/detail/pin_set.hpp"
#include "vorn/listview/selection/node_search.hpp"

namespace vorn {

using tree = selection_tree;
using detail::pin_set;

namespace {

// A holder keeps its array as an untyped pointer, so callers of these three helpers need the array
// resident, by a pin or a guard. An inner node with count keys has count + 1 children.
long long* keys_in(const tree::node* n) noexcept { return static_cast<long long*>(n->keys.array); }
bool* values_in(const tree::leaf_node* l) noexcept { return static_cast<bool*>(l->values.array); }
tree::node** children_in(const tree::inner_node* n) noexcept {
  return static_cast<tree::node**>(n->children.array);
}

// Number of keys below key (Upper: not above key) in a node whose key range may be known from
// its parent.
template <bool Upper>
[[gnu::always_inline]] inline std::uint16_t pos_within(const long long* k, std::uint16_t n, long long key,
                                                       tree::key_range r) noexcept {
  // A half-open range that holds exactly n integers leaves no choice of keys. With lo 100, hi 356
  // and n 256 they are 100 to 355, so key 130 has 30 keys below it and 31 not above it, and k is
  // not read.
  if (keys_fill_range(n, r.lo, r.hi)) return filled_range_bound<Upper>(n, key, r.lo);
  // At the left or right edge of the tree one bound is still open and tells nothing about the
  // keys, so the plain search is used.
  if (r.lo == LLONG_MIN || r.hi == tree::none) return node_key_bound<Upper>(k, n, key);
  return node_key_bound_within<Upper>(k, n, key, r.lo, r.hi);
}
// The range of child i of a node whose keys are k.
tree::key_range child_range(const long long* k, std::uint16_t n, std::uint16_t i,
                            tree::key_range r) noexcept {
  // With keys 10, 20, 30, child 1 covers 10 up to but not including 20. Child 0 takes its lower
  // bound from the parent's range, and child 3 its upper bound.
  return {i > 0 ? k[i - 1] : r.lo, i < n ? k[i] : r.hi};
}

// The lines of the node record a search steps into next: records start on a cache line, and
// the count and the arrays' addresses and states lie in the first two.
void prefetch_node(const void* n) noexcept {
  const auto* p = static_cast<const char*>(n);
  __builtin_prefetch(p);
  __builtin_prefetch(p + 64);
}

// One holder pinned for reading while in scope.
class pin_guard {
 public:
  // The count is kept by reference, so unpin gets the number of entries at the end of the scope,
  // after any change. extra is 1 for child arrays, which hold one element more than the keys.
  pin_guard(node_store& store, NodeBase& h, const std::uint16_t& count, std::uint8_t extra = 0)
      : store_(store), h_(h), count_(count), extra_(extra) {
    store_.pin_read(h_);
  }
  pin_guard(const pin_guard&) = delete;
  ~pin_guard() { store_.unpin(h_, static_cast<std::uint16_t>(count_ + extra_)); }

 private:
  node_store& store_;
  NodeBase& h_;
  const std::uint16_t& count_;
  std::uint8_t extra_;
};

// One holder's array readable while in scope: a resident array is read in place and only marked
// as recently used (eviction passes over it once); another is paged in and pinned.
class read_guard {
 public:
  // The decision is stored in pinned_ because paging in changes the holder's state; the destructor
  // must unpin exactly when the constructor pinned.
  read_guard(node_store& store, NodeBase& h, const std::uint16_t& count, std::uint8_t extra = 0)
      : store_(store), h_(h), count_(count), extra_(extra), pinned_(!(h.state & NodeBase::resident)) {
    if (pinned_)
      store_.pin_read(h_);
    else if (!(h_.state & NodeBase::recent))  // a line already marked is not written again
      h_.state |= NodeBase::recent;
  }
  read_guard(const read_guard&) = delete;
  ~read_guard() {
    if (pinned_) store_.unpin(h_, static_cast<std::uint16_t>(count_ + extra_));
  }

 private:
  node_store& store_;
  NodeBase& h_;
  const std::uint16_t& count_;
  std::uint8_t extra_;
  bool pinned_;
};

// Opens a gap of by elements at from; the array must have room up to end + by. Shifting 1, 2, 3
// from index 1 by 1 leaves index 1 free for a new element and moves 2 and 3 to indexes 2 and 3.
// The ranges overlap, hence memmove.
template <class T>
void shift_up(T* a, std::size_t from, std::size_t end, std::size_t by) noexcept {
  std::memmove(a + from + by, a + from, (end - from) * sizeof(T));
}
// Closes a gap by overwriting the by elements in front of from, so from must be at least by. When
// from equals end nothing moves, which is the case of removing the last element.
template <class T>
void shift_down(T* a, std::size_t from, std::size_t end, std::size_t by) noexcept {
  std::memmove(a + from - by, a + from, (end - from) * sizeof(T));
}

}  // namespace

// ---- iterator and value reference ----

tree::iterator::iterator(node_store* store, leaf_node* leaf, std::uint16_t index)
    : store_(store), leaf_(leaf), index_(index) {
  // A null leaf is the end position, which holds no pins.
  if (leaf_) pin();
}

// The pins pass to the new iterator; clearing the source's leaf keeps its destructor from
// releasing them a second time.
tree::iterator::iterator(iterator&& other) noexcept
    : store_(other.store_), leaf_(other.leaf_), index_(other.index_) {
  other.leaf_ = nullptr;
}

tree::iterator::~iterator() {
  if (leaf_) unpin();
}

// Takes both arrays or neither. If the values cannot be loaded, the pin on the keys is given back
// and the leaf cleared, so the destructor of an iterator that was being advanced does not unpin
// again.
void tree::iterator::pin() {
  store_->pin_read(leaf_->keys);
  try {
    store_->pin_read(leaf_->values);
  } catch (...) {
    store_->unpin(leaf_->keys, leaf_->count);
    leaf_ = nullptr;
    throw;
  }
}

void tree::iterator::unpin() {
  store_->unpin(leaf_->values, leaf_->count);
  store_->unpin(leaf_->keys, leaf_->count);
}

long long tree::iterator::key() const noexcept { return keys_in(leaf_)[index_]; }
bool tree::iterator::value() const noexcept { return values_in(leaf_)[index_]; }

// The iterator's own pin keeps the array resident for the write. Keys and counts stay as they are,
// so no rebalancing is needed.
void tree::iterator::set_value(bool v) noexcept {
  store_->mark_changed(leaf_->values);
  values_in(leaf_)[index_] = v;
}

// Must start on an entry, since the end position has no leaf to read. The old leaf's pins are
// released before the next leaf is pinned, so an iterator holds at most one leaf; running off the
// chain leaves the leaf null, which is the end position.
tree::iterator& tree::iterator::operator++() {
  if (++index_ < leaf_->count) return *this;
  unpin();
  leaf_ = leaf_->next;
  index_ = 0;
  while (leaf_) {
    pin();
    if (leaf_->count > 0) break;
    unpin();
    leaf_ = leaf_->next;
  }
  return *this;
}

// Stepping back from the very first entry gives the same null leaf as the end position, and from
// there the iterator cannot move either way.
tree::iterator& tree::iterator::operator--() {
  if (index_ > 0) {
    --index_;
    return *this;
  }
  unpin();
  leaf_ = leaf_->prev;
  if (leaf_) {
    pin();
    index_ = static_cast<std::uint16_t>(leaf_->count - 1);
  }
  return *this;
}

// Pins the values alone, since the key is not needed again. The leaf and index are fixed here and
// not updated, so an insert or erase that moves entries makes the reference point at another one.
tree::value_reference::value_reference(node_store* store, leaf_node* leaf, std::uint16_t index)
    : store_(store), leaf_(leaf), index_(index) {
  store_->pin_read(leaf_->values);
}

tree::value_reference::~value_reference() { store_->unpin(leaf_->values, leaf_->count); }

tree::value_reference::operator bool() const noexcept { return values_in(leaf_)[index_]; }

tree::value_reference& tree::value_reference::operator=(bool v) noexcept {
  store_->mark_changed(leaf_->values);
  values_in(leaf_)[index_] = v;
  return *this;
}

// ---- nodes ----

tree::CBPlusTree(node_store_limits limits) : store_(limits) {}

tree::~CBPlusTree() { clear(); }

tree::leaf_node* tree::new_leaf() {
  auto* l = new (leaves_.allocate()) leaf_node();
  // free_leaf hands the record back through this pointer, so it must be set before the leaf can be
  // freed.
  l->pool = &leaves_;
  store_.adopt(l->keys);
  store_.adopt(l->values);
  return l;
}

tree::inner_node* tree::new_inner(std::int16_t level) {
  auto* n = new (inners_.allocate()) inner_node();
  n->level = level;
  n->pool = &inners_;
  store_.adopt(n->keys);
  store_.adopt(n->children);
  return n;
}

namespace {
// A freed node's two holders: their pins end and their arrays and pages are released.
void release_holders(node_store& store, pin_set& pins, NodeBase& a, NodeBase& b) noexcept {
  // The pin set lives on after the node, so it has to let go of the holder first; otherwise its
  // later unpinning would reach into a freed record.
  for (NodeBase* h : {&a, &b}) {
    pins.forget(*h);
    store.forget(*h);
  }
}
}  // namespace

void tree::free_leaf(leaf_node* l, pin_set& pins) {
  release_holders(store_, pins, l->keys, l->values);
  l->pool->deallocate(l);
}

void tree::free_inner(inner_node* n, pin_set& pins) {
  release_holders(store_, pins, n->keys, n->children);
  n->pool->deallocate(n);
}

// Drops everything in bulk without visiting nodes: first the arrays through the store, then the
// records through the pools. Iterators and value references must be gone by then, because their
// destructors still unpin through the leaf.
void tree::clear() noexcept {
  store_.clear();
  leaves_.release();
  inners_.release();
  root_ = nullptr;
  first_leaf_ = last_leaf_ = nullptr;
  key_count_ = 0;
}

// ---- search ----

tree::leaf_node* tree::descend(long long key, path_step* path, int& depth, pin_set& pins, key_range& range) {
  // The way down for changes; the root must exist. Both arrays of each node on the path stay
  // pinned in pins, so splits, merges and separator updates can write to any ancestor without
  // paging it in halfway. path keeps each inner node with the child index taken, and range ends as
  // the bounds the separators put on the leaf.
  node* n = root_;
  depth = 0;
  range = {};
  while (n->level > 0) {
    auto* in = static_cast<inner_node*>(n);
    pins.add(in->keys, in->count);
    pins.add(in->children, in->count, 1);
    // The upper bound sends a key equal to a separator to the right. With separators 10 and 20,
    // key 20 gives i = 2, the child whose first key is 20.
    const std::uint16_t i = pos_within<true>(keys_in(in), in->count, key, range);
    range = child_range(keys_in(in), in->count, i, range);
    if (depth == max_depth) throw std::logic_error("CBPlusTree: tree too deep");
    path[depth++] = {in, i};
    n = children_in(in)[i];
    prefetch_node(n);
  }
  auto* l = static_cast<leaf_node*>(n);
  pins.add(l->keys, l->count);
  pins.add(l->values, l->count);
  return l;
}

// The way down for lookups. It pins nothing on resident nodes and returns the leaf unguarded, so
// callers take their own guards before reading its arrays. The root must exist.
[[gnu::always_inline]] inline tree::leaf_node* tree::descend_read(long long key, key_range& range) {
  node* n = root_;
  long long lo = LLONG_MIN;
  long long hi = none;
  // Inner nodes whose arrays are resident are read in place without guards.
  while (n->level > 0) {
    auto* in = static_cast<inner_node*>(n);
    // Anding the two states gives a flag only if both arrays have it. The first node with a
    // dropped array ends this loop, and the guarded loop below goes on from that same node with
    // the bounds found so far.
    const std::uint8_t both = in->keys.state & in->children.state;
    if (!(both & NodeBase::resident)) break;
    if (!(both & NodeBase::recent)) {
      in->keys.state |= NodeBase::recent;
      in->children.state |= NodeBase::recent;
    }
    const long long* k = keys_in(in);
    const std::uint16_t count = in->count;
    const std::uint16_t i = lo == LLONG_MIN || hi == none
                                ? node_key_bound<true>(k, count, key)
                                : node_key_bound_within<true>(k, count, key, lo, hi);
    // A bound is replaced only when this node has a separator on that side; on an outermost child
    // the one from above still holds.
    if (i > 0) lo = k[i - 1];
    if (i < count) hi = k[i];
    n = children_in(in)[i];
    prefetch_node(n);
  }
  range = {lo, hi};
  while (n->level > 0) {
    auto* in = static_cast<inner_node*>(n);
    read_guard k(store_, in->keys, in->count);
    const std::uint16_t i = pos_within<true>(keys_in(in), in->count, key, range);
    range = child_range(keys_in(in), in->count, i, range);
    // The child index and range are already worked out, so the keys are no longer needed when
    // loading the children may page something in.
    read_guard c(store_, in->children, in->count, 1);
    n = children_in(in)[i];
    prefetch_node(n);
  }
  return static_cast<leaf_node*>(n);
}

namespace {
// The first value of a leaf without pinning: a dropped value array keeps it.
bool first_value_of(const tree::leaf_node* l) noexcept {
  return (l->values.state & NodeBase::resident) ? values_in(l)[0] : l->values.first_value;
}
}  // namespace

// Finds the first entry above key (Above) or not below it. Only the leaf reached by the descent
// needs a search: every later leaf in the chain has larger keys, so once first is cleared its
// entry 0 is the answer. An empty result means that the chain ended.
template <bool Above>
tree::entry tree::find_entry(long long key) {
  if (!root_) return {};
  key_range range;
  leaf_node* l = descend_read(key, range);
  bool first = true;
  while (l) {
    if (first && keys_fill_range(l->count, range.lo, range.hi)) {
      // The keys are range.lo, range.lo + 1, ...: found without reading them, even when dropped.
      const std::uint16_t pos = filled_range_bound<Above>(l->count, key, range.lo);
      // With range 100 to 356 and 256 keys, asking above 130 gives pos 31 and key 131. Asking
      // above 355 gives pos 256, past the leaf, and the search moves to the next one.
      if (pos < l->count) {
        read_guard v(store_, l->values, l->count);
        return {range.lo + pos, values_in(l)[pos]};
      }
      first = false;
      l = l->next;
      continue;
    }
    if (l->count > 0 && !(l->keys.state & NodeBase::resident)) {
      // A dropped key array answers from its first and last keys when the key lies outside.
      const long long lo = l->keys.first_dropped();
      // The answer is the leaf's first entry, whose key and value are both kept for dropped
      // arrays, so nothing is paged in.
      if (!first || (Above ? key < lo : key <= lo)) return {lo, first_value_of(l)};
      // No key of this leaf can qualify, so it is passed over without loading it.
      if (Above ? key >= l->keys.last_dropped() : key > l->keys.last_dropped()) {
        first = false;
        l = l->next;
        continue;
      }
    }
    if (l->values.state & NodeBase::resident) {
      // The value is read right after the search: its lines load meanwhile.
      for (std::size_t at = 0; at < traits::node_keys; at += 64) __builtin_prefetch(values_in(l) + at);
    }
    read_guard k(store_, l->keys, l->count);
    // range belongs to the leaf of the descent, so it must not be applied to a later one.
    const std::uint16_t pos = first ? pos_within<Above>(keys_in(l), l->count, key, range) : 0;
    if (pos < l->count) {
      read_guard v(store_, l->values, l->count);
      return {keys_in(l)[pos], values_in(l)[pos]};
    }
    first = false;
    l = l->next;
  }
  return {};
}

long long tree::lower_bound(long long key) { return find_entry<false>(key).key; }
tree::entry tree::lower_entry(long long key) { return find_entry<false>(key); }
// insert refuses none, the largest long long, so no stored key can lie above it.
tree::entry tree::upper_entry(long long key) { return key == none ? entry{} : find_entry<true>(key); }
long long tree::next_key(long long key) { return upper_entry(key).key; }

long long tree::first_key() {
  // The count is tested rather than the root: erasing the last key leaves an empty root leaf in
  // place, which has no entry 0 to read.
  if (key_count_ == 0) return none;
  read_guard k(store_, first_leaf_->keys, first_leaf_->count);
  return keys_in(first_leaf_)[0];
}

long long tree::last_key() {
  if (key_count_ == 0) return none;
  read_guard k(store_, last_leaf_->keys, last_leaf_->count);
  return keys_in(last_leaf_)[last_leaf_->count - 1];
}

// Gives an iterator at the first entry not below key, or the end position. The guard on the keys
// ends with its block, before the iterator takes its own pins on both arrays.
tree::iterator tree::seek(long long key) {
  if (!root_) return iterator(&store_, nullptr, 0);
  key_range range;
  leaf_node* l = descend_read(key, range);
  std::uint16_t pos;
  {
    read_guard k(store_, l->keys, l->count);
    pos = pos_within<false>(keys_in(l), l->count, key, range);
  }
  if (pos < l->count) return iterator(&store_, l, pos);
  // Past this leaf: the next non-empty leaf's first entry.
  iterator it(&store_, l->next, 0);
  if (!it.at_end() && it.leaf_->count == 0) ++it;
  return it;
}

// Finds the value, or first inserts the key with false. The second round searches from the root
// again because the insert may have split the leaf or moved entries to its neighbour. Asking for
// the reserved key ends in the exception from insert.
tree::value_reference tree::value_at(long long key) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (root_) {
      key_range range;
      leaf_node* l = descend_read(key, range);
      read_guard k(store_, l->keys, l->count);
      const std::uint16_t pos = pos_within<false>(keys_in(l), l->count, key, range);
      if (pos < l->count && keys_in(l)[pos] == key) return value_reference(&store_, l, pos);
    }
    insert(key, false);
  }
  throw std::logic_error("CBPlusTree::value_at: inserted key not found");
}

std::vector<long long> tree::keys_of(const node& n) {
  // Pinning changes the holder's state, so the const has to be cast away; the keys themselves are
  // copied out unchanged.
  auto& h = const_cast<node&>(n);
  pin_guard k(store_, h.keys, h.count);
  return {keys_in(&h), keys_in(&h) + h.count};
}

// ---- insert ----

void tree::insert(long long key, bool value) {
  // none stands for an open upper bound in key ranges, which exclude their upper end, so a stored
  // key of that value would lie outside every range.
  if (key == none) throw std::invalid_argument("CBPlusTree: the key LLONG_MAX is reserved");
  if (!root_) root_ = first_leaf_ = last_leaf_ = new_leaf();
  pin_set pins(store_);
  path_step path[max_depth];
  int depth = 0;
  key_range range;
  leaf_node* l = descend(key, path, depth, pins, range);
  const std::uint16_t pos = pos_within<true>(keys_in(l), l->count, key, range);
  // An upper bound puts an equal key just before pos, so one comparison finds a duplicate before
  // anything is changed.
  if (pos > 0 && keys_in(l)[pos - 1] == key) throw std::invalid_argument("CBPlusTree: key present");
  // A full leaf hands its smallest entry to a previous leaf with room, so that leaf is loaded
  // before any write. This is the same test that insert_into_leaf makes.
  if (l->count == max_keys && l->prev && l->prev->count < max_keys) {
    pins.add(l->prev->keys, l->prev->count);
    pins.add(l->prev->values, l->prev->count);
  }
  insert_into_leaf(l, pos, key, value, path, depth, pins);
  ++key_count_;
}

void tree::insert_into_leaf(leaf_node* l, std::uint16_t pos, long long key, bool value, path_step* path,
                            int depth, pin_set& pins) {
  store_.mark_changed(l->keys);
  store_.mark_changed(l->values);
  long long* k = keys_in(l);
  bool* v = values_in(l);
  if (l->count < max_keys) {
    shift_up(k, pos, l->count, 1);
    shift_up(v, pos, l->count, 1);
    k[pos] = key;
    v[pos] = value;
    ++l->count;
    return;
  }
  if (l->prev && l->prev->count < max_keys) {
    // The smallest of the 257 entries moves to the end of the previous leaf.
    leaf_node* p = l->prev;
    store_.mark_changed(p->keys);
    store_.mark_changed(p->values);
    if (pos == 0) {
      keys_in(p)[p->count] = key;
      values_in(p)[p->count] = value;
    } else {
      // With k = 10, 20, 30 and new key 25 at pos 2, 10 goes to the previous leaf, 20 moves down
      // and 25 lands at index 1, giving 20, 25, 30. The leaf stays full, and its separator changes
      // from 10 to 20. The previous leaf may hang under another parent, since its own separator
      // does not change.
      keys_in(p)[p->count] = k[0];
      values_in(p)[p->count] = v[0];
      shift_down(k, 1, pos, 1);
      shift_down(v, 1, pos, 1);
      k[pos - 1] = key;
      v[pos - 1] = value;
      refresh_separator(path, depth, k[0]);
    }
    ++p->count;
    return;
  }

  // Both leaves are rebuilt from a sorted copy of all 257 entries, so the split does not depend on
  // which half the new key falls in.
  long long tk[max_keys + 1];
  bool tv[max_keys + 1];
  std::copy(k, k + pos, tk);
  std::copy(v, v + pos, tv);
  tk[pos] = key;
  tv[pos] = value;
  std::copy(k + pos, k + max_keys, tk + pos + 1);
  std::copy(v + pos, v + max_keys, tv + pos + 1);

  leaf_node* nl = new_leaf();
  pins.add(nl->keys, nl->count);
  pins.add(nl->values, nl->count);
  store_.mark_changed(nl->keys);
  store_.mark_changed(nl->values);
  // The lower 128 entries go to the new leaf and 129 stay here. The new leaf takes the left place,
  // so the existing one keeps its link to the next leaf and its pointer in the parent; the old
  // separator now bounds the new leaf, whose first key is the old one.
  constexpr std::uint16_t left = max_keys / 2;
  std::copy(tk, tk + left, keys_in(nl));
  std::copy(tv, tv + left, values_in(nl));
  nl->count = left;
  std::copy(tk + left, tk + max_keys + 1, k);
  std::copy(tv + left, tv + max_keys + 1, v);
  l->count = max_keys + 1 - left;

  nl->prev = l->prev;
  nl->next = l;
  (l->prev ? l->prev->next : first_leaf_) = nl;
  l->prev = nl;
  nl->parent = l->parent;

  // k[0] is now the first key of the right half and so the separator between the two. A root leaf
  // has no parent to take it, so the tree grows by a level.
  if (depth == 0) return grow_root(k[0], nl, l, pins);
  insert_into_inner(path, depth - 1, k[0], nl, pins);
}

void tree::insert_into_inner(path_step* path, int at, long long separator, node* left_child, pin_set& pins) {
  inner_node* p = path[at].node;
  // The child at pos is the node that split and now holds the upper half. Shifting it to pos + 1
  // puts the new left node in front of it, with the separator between them.
  const std::uint16_t pos = path[at].index;
  store_.mark_changed(p->keys);
  store_.mark_changed(p->children);
  long long* k = keys_in(p);
  node** c = children_in(p);
  if (p->count < max_keys) {
    shift_up(k, pos, p->count, 1);
    shift_up(c, pos, p->count + 1u, 1);
    k[pos] = separator;
    c[pos] = left_child;
    left_child->parent = p;
    ++p->count;
    return;
  }
  // One key and one child more than a full node can hold: 257 keys and 258 children.
  long long tk[max_keys + 1];
  node* tc[max_keys + 2];
  std::copy(k, k + pos, tk);
  tk[pos] = separator;
  std::copy(k + pos, k + max_keys, tk + pos + 1);
  std::copy(c, c + pos, tc);
  tc[pos] = left_child;
  std::copy(c + pos, c + max_keys + 1, tc + pos + 1);

  constexpr std::uint16_t left = max_keys / 2;  // keys 0..127 go left, 128 goes up
  inner_node* m = new_inner(p->level);
  pins.add(m->keys, m->count);
  pins.add(m->children, m->count, 1);
  store_.mark_changed(m->keys);
  store_.mark_changed(m->children);
  std::copy(tk, tk + left, keys_in(m));
  std::copy(tc, tc + left + 1, children_in(m));
  m->count = left;
  // Children carry a parent link in their record, so those that moved must be pointed at the new
  // node; the loop below does the same for the ones kept, among which the new child may be.
  for (std::uint16_t i = 0; i <= left; ++i) tc[i]->parent = m;
  const long long up = tk[left];
  // Key 128 is left out on both sides because it goes up. Keys 129 to 256 stay here with children
  // 129 to 257, that is 128 keys and 129 children.
  std::copy(tk + left + 1, tk + max_keys + 1, k);
  std::copy(tc + left + 1, tc + max_keys + 2, c);
  p->count = max_keys - left;
  for (std::uint16_t i = 0; i <= p->count; ++i) c[i]->parent = p;

  m->prev = p->prev;
  m->next = p;
  if (p->prev) p->prev->next = m;
  p->prev = m;
  m->parent = p->parent;

  if (at == 0) return grow_root(up, m, p, pins);
  // The path's index one level up still refers to p, which kept its place as the right half, so m
  // goes in directly before it.
  insert_into_inner(path, at - 1, up, m, pins);
}

// A new root one level above the old one, which split into left and right.
void tree::grow_root(long long separator, node* left, node* right, pin_set& pins) {
  // right is the node that was the root, and it keeps its record. Both halves are one level lower
  // than the new root, which starts with one separator and two children.
  inner_node* r = new_inner(static_cast<std::int16_t>(right->level + 1));
  pins.add(r->keys, r->count);
  pins.add(r->children, r->count, 1);
  store_.mark_changed(r->keys);
  store_.mark_changed(r->children);
  keys_in(r)[0] = separator;
  children_in(r)[0] = left;
  children_in(r)[1] = right;
  r->count = 1;
  left->parent = right->parent = r;
  root_ = r;
}

// The separator of the node at the end of the path sits in the nearest ancestor where the
// path does not take the leftmost child.
void tree::refresh_separator(path_step* path, int depth, long long first) {
  // If the path takes child 0 everywhere, the node is the leftmost of its level and has no
  // separator, so nothing is written. For path indexes 2, 0, 0 from the root down, key 1 of the
  // root is replaced.
  for (int j = depth - 1; j >= 0; --j) {
    if (path[j].index > 0) {
      store_.mark_changed(path[j].node->keys);
      keys_in(path[j].node)[path[j].index - 1] = first;
      return;
    }
  }
}

// The separator of the node that follows the end of the path: the nearest ancestor where the
// path does not take the rightmost child.
void tree::refresh_next_separator(path_step* path, int depth, long long first) {
  // With a root of 3 keys and path index 1, the following node's separator is key 1 if the lower
  // steps all take the last child. On the rightmost path there is no following node and nothing is
  // written.
  for (int j = depth - 1; j >= 0; --j) {
    if (path[j].index < path[j].node->count) {
      store_.mark_changed(path[j].node->keys);
      keys_in(path[j].node)[path[j].index] = first;
      return;
    }
  }
}

// ---- erase ----

bool tree::erase(long long key) { return take(key).has_value(); }

std::optional<bool> tree::take(long long key) {
  if (!root_) return std::nullopt;
  pin_set pins(store_);
  path_step path[max_depth];
  int depth = 0;
  key_range range;
  leaf_node* l = descend(key, path, depth, pins, range);
  const std::uint16_t pos = pos_within<false>(keys_in(l), l->count, key, range);
  if (pos == l->count || keys_in(l)[pos] != key) return std::nullopt;
  // Everything a rebalancing may touch is loaded before anything changes.
  if (depth > 0 && l->count <= min_keys) {
    // The leaf is about to fall below min_keys, so both neighbours are pinned whichever of them is
    // used later; they may belong to other parents.
    for (leaf_node* n : {l->prev, l->next}) {
      if (!n) continue;
      pins.add(n->keys, n->count);
      pins.add(n->values, n->count);
    }
    // A merge can take a key from each ancestor in turn. The loop stops at the first one with keys
    // to spare, since it stays large enough, and leaves out the root, which is never balanced
    // against neighbours.
    for (int j = depth - 1; j > 0 && path[j].node->count <= min_keys; --j) {
      for (inner_node* n : {path[j].node->prev, path[j].node->next}) {
        if (!n) continue;
        pins.add(n->keys, n->count);
        pins.add(n->children, n->count, 1);
      }
    }
  }
  const bool value = values_in(l)[pos];
  erase_from_leaf(l, pos, path, depth, pins);
  --key_count_;
  return value;
}

void tree::erase_from_leaf(leaf_node* l, std::uint16_t pos, path_step* path, int depth, pin_set& pins) {
  store_.mark_changed(l->keys);
  store_.mark_changed(l->values);
  shift_down(keys_in(l), pos + 1u, l->count, 1);
  shift_down(values_in(l), pos + 1u, l->count, 1);
  --l->count;
  // A root leaf has no minimum and no separator; it may shrink to zero entries and stays in place
  // for the next insert.
  if (depth == 0) return;
  if (l->count >= min_keys) {
    // Erasing entry 0 changes the leaf's first key, and its separator has to equal that key.
    if (pos == 0) refresh_separator(path, depth, keys_in(l)[0]);
    return;
  }
  inner_node* parent = path[depth - 1].node;
  const std::uint16_t idx = path[depth - 1].index;
  leaf_node* prev = l->prev;
  leaf_node* next = l->next;

  // Merging needs a shared parent, because the separator between the two leaves must be a key of
  // the node that loses the child.
  if (prev && prev->parent == parent && prev->count + l->count <= max_keys) {
    store_.mark_changed(prev->keys);
    store_.mark_changed(prev->values);
    std::copy(keys_in(l), keys_in(l) + l->count, keys_in(prev) + prev->count);
    std::copy(values_in(l), values_in(l) + l->count, values_in(prev) + prev->count);
    prev->count = static_cast<std::uint16_t>(prev->count + l->count);
    prev->next = next;
    (next ? next->prev : last_leaf_) = prev;
    // The key before child idx separated the two leaves; prev keeps its own separator and first
    // key. The leaf is freed afterwards, once no child array refers to it.
    remove_child(path, depth - 1, idx, static_cast<std::uint16_t>(idx - 1), pins);
    free_leaf(l, pins);
    return;
  }
  if (next && next->parent == parent && next->count + l->count <= max_keys) {
    // This leaf's separator becomes the merged leaf's.
    refresh_separator(path, depth, keys_in(l)[0]);
    store_.mark_changed(next->keys);
    store_.mark_changed(next->values);
    shift_up(keys_in(next), 0, next->count, l->count);
    shift_up(values_in(next), 0, next->count, l->count);
    std::copy(keys_in(l), keys_in(l) + l->count, keys_in(next));
    std::copy(values_in(l), values_in(l) + l->count, values_in(next));
    next->count = static_cast<std::uint16_t>(next->count + l->count);
    next->prev = prev;
    (prev ? prev->next : first_leaf_) = next;
    // Key idx was the separator of next. Removing it along with child idx leaves this leaf's
    // separator in front of the merged leaf.
    remove_child(path, depth - 1, idx, idx, pins);
    free_leaf(l, pins);
    return;
  }
  // Borrowing works across parents too, since refresh_separator finds the ancestor that separates
  // the two leaves. The borrowed entry becomes the new first key, so the separator is renewed
  // whatever pos was.
  if (prev && prev->count != min_keys) {
    store_.mark_changed(prev->keys);
    store_.mark_changed(prev->values);
    shift_up(keys_in(l), 0, l->count, 1);
    shift_up(values_in(l), 0, l->count, 1);
    keys_in(l)[0] = keys_in(prev)[prev->count - 1];
    values_in(l)[0] = values_in(prev)[prev->count - 1];
    --prev->count;
    ++l->count;
    refresh_separator(path, depth, keys_in(l)[0]);
    return;
  }
  // next exists here. A sibling prev at min_keys would have merged, so this leaf is the first
  // child, and its parent has at least one more. That sibling was too full to merge, so it can
  // give up an entry.
  store_.mark_changed(next->keys);
  store_.mark_changed(next->values);
  keys_in(l)[l->count] = keys_in(next)[0];
  values_in(l)[l->count] = values_in(next)[0];
  ++l->count;
  shift_down(keys_in(next), 1, next->count, 1);
  shift_down(values_in(next), 1, next->count, 1);
  --next->count;
  refresh_next_separator(path, depth, keys_in(next)[0]);
  // Borrowing adds at the end, so this leaf's own separator is out of date only if its first entry
  // was erased.
  if (pos == 0) refresh_separator(path, depth, keys_in(l)[0]);
}

// Takes one child and one key out of the node at path[at], then restores its minimum size by
// merging or borrowing, which may repeat one level up. The two indexes are separate because the
// key to drop lies before or after the child, depending on which neighbour took over its contents.
void tree::remove_child(path_step* path, int at, std::uint16_t child, std::uint16_t key, pin_set& pins) {
  inner_node* p = path[at].node;
  store_.mark_changed(p->keys);
  store_.mark_changed(p->children);
  shift_down(keys_in(p), key + 1u, p->count, 1);
  shift_down(children_in(p), child + 1u, p->count + 1u, 1);
  --p->count;
  if (at == 0) {
    // A root without keys has a single child left, which becomes the root, so the tree gets one
    // level lower. The path still names the freed node, so callers must not use it after this
    // returns.
    if (p->count == 0) {
      node* c = children_in(p)[0];
      c->parent = nullptr;
      root_ = c;
      free_inner(p, pins);
    }
    return;
  }
  if (p->count >= min_keys) return;

  inner_node* g = path[at - 1].node;
  const std::uint16_t gi = path[at - 1].index;
  inner_node* prev = p->prev;
  inner_node* next = p->next;

  // The test is strict because the separator comes down as an extra key: with room for 256, nodes
  // of 128 and 127 keys merge to exactly 256, while 128 and 128 would need 257.
  if (prev && prev->parent == g && prev->count + p->count < max_keys) {
    store_.mark_changed(prev->keys);
    store_.mark_changed(prev->children);
    long long* pk = keys_in(prev);
    node** pc = children_in(prev);
    pk[prev->count] = keys_in(g)[gi - 1];
    std::copy(keys_in(p), keys_in(p) + p->count, pk + prev->count + 1);
    std::copy(children_in(p), children_in(p) + p->count + 1, pc + prev->count + 1);
    for (std::uint16_t i = 0; i <= p->count; ++i) children_in(p)[i]->parent = prev;
    prev->count = static_cast<std::uint16_t>(prev->count + 1 + p->count);
    prev->next = next;
    if (next) next->prev = prev;
    // The separator was copied from g above, before this call removes it there. p is freed last,
    // when g no longer points to it.
    remove_child(path, at - 1, gi, static_cast<std::uint16_t>(gi - 1), pins);
    free_inner(p, pins);
    return;
  }
  if (next && next->parent == g && next->count + p->count < max_keys) {
    store_.mark_changed(next->keys);
    store_.mark_changed(next->children);
    // One shift fits both arrays: p brings count keys plus the separator, and count + 1 children.
    const std::uint16_t moved = static_cast<std::uint16_t>(p->count + 1);
    shift_up(keys_in(next), 0, next->count, moved);
    shift_up(children_in(next), 0, next->count + 1u, moved);
    std::copy(keys_in(p), keys_in(p) + p->count, keys_in(next));
    keys_in(next)[p->count] = keys_in(g)[gi];
    std::copy(children_in(p), children_in(p) + p->count + 1, children_in(next));
    for (std::uint16_t i = 0; i <= p->count; ++i) children_in(p)[i]->parent = next;
    next->count = static_cast<std::uint16_t>(next->count + moved);
    next->prev = prev;
    if (prev) prev->next = next;
    remove_child(path, at - 1, gi, gi, pins);
    free_inner(p, pins);
    return;
  }
  if (prev && prev->count != min_keys) {
    // Rotate prev's last child through the separator of the lowest common ancestor.
    int j = at - 1;
    while (path[j].index == 0) --j;
    // prev may belong to another parent, so the key between the two nodes is in the nearest
    // ancestor where the path does not take child 0. The walk finds one because prev exists.
    inner_node* a = path[j].node;
    const std::uint16_t ai = static_cast<std::uint16_t>(path[j].index - 1);
    store_.mark_changed(prev->keys);
    store_.mark_changed(prev->children);
    store_.mark_changed(a->keys);
    shift_up(keys_in(p), 0, p->count, 1);
    shift_up(children_in(p), 0, p->count + 1u, 1);
    // The old separator is the first key below p's former first child, so it now divides that
    // child from the one moved in front. The last key of prev is in turn the first key below the
    // moved child and becomes the new separator.
    keys_in(p)[0] = keys_in(a)[ai];
    node* moved = children_in(prev)[prev->count];
    children_in(p)[0] = moved;
    moved->parent = p;
    keys_in(a)[ai] = keys_in(prev)[prev->count - 1];
    --prev->count;
    ++p->count;
    return;
  }
  // As with leaves, next is a sibling too full to merge when this point is reached. The number of
  // children per parent does not change in a rotation, so nothing needs to go further up.
  int j = at - 1;
  while (path[j].index == path[j].node->count) --j;
  inner_node* a = path[j].node;
  const std::uint16_t ai = path[j].index;
  store_.mark_changed(next->keys);
  store_.mark_changed(next->children);
  store_.mark_changed(a->keys);
  keys_in(p)[p->count] = keys_in(a)[ai];
  node* moved = children_in(next)[0];
  children_in(p)[p->count + 1] = moved;
  moved->parent = p;
  ++p->count;
  // The key must be read before the shift below overwrites it. It is the first key below what
  // becomes the first child of next.
  keys_in(a)[ai] = keys_in(next)[0];
  shift_down(keys_in(next), 1, next->count, 1);
  shift_down(children_in(next), 1, next->count + 1u, 1);
  --next->count;
}

// ---- self-check ----

namespace {
[[noreturn]] void broken(const std::string& what) { throw std::logic_error("CBPlusTree: " + what); }
}  // namespace

// Checks one node and then its subtrees; lo and hi are the bounds from the separators above, with
// hi excluded. Each node is appended to the list of its level, and since children are visited from
// left to right, each list comes out in key order, ready for comparison with the chain links.
void tree::verify_node(node* n, node* parent, long long lo, long long hi, int level,
                       std::vector<std::vector<node*>>& levels, std::uint64_t& keys) {
  if (n->parent != parent) broken("wrong parent link");
  if (reinterpret_cast<std::uintptr_t>(n) % 64 != 0) broken("node record does not start on a cache line");
  if (n->level != level) broken("leaves at different depths");
  if (n->count > max_keys) broken("node over capacity");
  if (parent && n->count < min_keys) broken("node less than half full");
  if (!parent && level > 0 && n->count < 1) broken("internal root without a key");
  // The dropped state and the kept first and last keys are taken now, because pinning below pages
  // the array in and would hide what is to be checked.
  const bool keys_dropped = n->count > 0 && !(n->keys.state & NodeBase::resident);
  if (keys_dropped && n->keys.save_count != n->count) broken("dropped key array saved with another count");
  const long long dropped_lo = n->keys.first_dropped();
  const long long dropped_hi = n->keys.last_dropped();
  std::vector<long long> k;
  {
    pin_guard g(store_, n->keys, n->count);
    // Working on a copy lets the pin end with the block, so the recursion does not hold the arrays
    // of whole paths.
    k.assign(keys_in(n), keys_in(n) + n->count);
  }
  for (std::size_t i = 0; i < k.size(); ++i) {
    if (i > 0 && k[i - 1] >= k[i]) broken("keys out of order");
    if (k[i] < lo || k[i] >= hi) broken("key outside its subtree's range");
  }
  if (keys_dropped && (k.front() != dropped_lo || k.back() != dropped_hi))
    broken("first or last key kept for a dropped array is wrong");
  levels.resize(std::max<std::size_t>(levels.size(), static_cast<std::size_t>(level) + 1));
  levels[static_cast<std::size_t>(level)].push_back(n);
  if (level == 0) {
    // lo is the separator of this leaf (or the lowest key for the leftmost): it must be the
    // leaf's first key unless it is the leftmost leaf.
    if (lo != LLONG_MIN && (k.empty() || k[0] != lo)) broken("separator differs from first key");
    auto* l = static_cast<leaf_node*>(n);
    if (l->count > 0) {
      // Read before the pin, while a dropped array still answers from its kept copy; afterwards it
      // is compared with the loaded array.
      const bool first_value = first_value_of(l);
      pin_guard g(store_, l->values, l->count);
      if (values_in(l)[0] != first_value) broken("first value kept for a dropped array is wrong");
    }
    keys += k.size();
    return;
  }
  auto* in = static_cast<inner_node*>(n);
  std::vector<node*> c;
  {
    pin_guard g(store_, in->children, in->count, 1);
    c.assign(children_in(in), children_in(in) + in->count + 1);
  }
  for (std::size_t i = 0; i < c.size(); ++i) {
    // With keys 10 and 20 in a node covering 0 to 50, the children must lie in 0 to 10, 10 to 20
    // and 20 to 50, upper ends excluded.
    const long long clo = i == 0 ? lo : k[i - 1];
    const long long chi = i == k.size() ? hi : k[i];
    verify_node(c[i], n, clo, chi, level - 1, levels, keys);
  }
}

void tree::verify() {
  store_.verify();
  store_.page_file().extents().verify();
  if (!root_) {
    // Without a root there must be no leaf links and no count. An existing root leaf with zero
    // keys is a different state and goes through the full check.
    if (first_leaf_ || last_leaf_ || key_count_) broken("empty tree with leaves or keys");
    return;
  }
  std::vector<std::vector<node*>> levels;
  std::uint64_t keys = 0;
  // Separators below the root are exact lower bounds; the leftmost path has none.
  verify_node(root_, nullptr, LLONG_MIN, none, root_->level, levels, keys);
  if (keys != key_count_) broken("key count differs from the keys stored");
  const auto& leaves = levels[0];
  if (leaves.front() != first_leaf_ || leaves.back() != last_leaf_) broken("first or last leaf wrong");
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    auto* l = static_cast<leaf_node*>(leaves[i]);
    if (l->prev != (i ? leaves[i - 1] : nullptr)) broken("leaf chain: previous link");
    if (l->next != (i + 1 < leaves.size() ? leaves[i + 1] : nullptr)) broken("leaf chain: next link");
  }
  // Arrays with pins are left out of this count, so live iterators and value references do not
  // upset the comparison with the store's figure.
  std::size_t resident_unpinned = 0;
  auto count_holder = [&](const NodeBase& h) {
    if (h.pins != 0) return;
    if (h.state & NodeBase::resident) ++resident_unpinned;
  };
  for (std::size_t lv = 1; lv < levels.size(); ++lv) {
    const auto& row = levels[lv];
    for (std::size_t i = 0; i < row.size(); ++i) {
      auto* n = static_cast<inner_node*>(row[i]);
      if (n->prev != (i ? row[i - 1] : nullptr)) broken("level chain: previous link");
      if (n->next != (i + 1 < row.size() ? row[i + 1] : nullptr)) broken("level chain: next link");
      count_holder(n->keys);
      count_holder(n->children);
      if (!(n->keys.state & NodeBase::resident) && !n->keys.page) broken("dropped key array without page");
      if (!(n->children.state & NodeBase::resident) && !n->children.page)
        broken("dropped child array without page");
    }
  }
  for (node* n : leaves) {
    auto* l = static_cast<leaf_node*>(n);
    count_holder(l->keys);
    count_holder(l->values);
    // An empty leaf has nothing to load back, so it may lack a page.
    if (!(l->keys.state & NodeBase::resident) && l->count > 0 && !l->keys.page)
      broken("dropped key array without page");
  }
  if (resident_unpinned != store_.resident_count())
    broken("resident list differs from the resident unpinned arrays");
}

}  // namespace vorn
