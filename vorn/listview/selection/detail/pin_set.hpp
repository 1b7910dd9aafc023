// The holders one tree operation needs until it ends (also when it throws), so that nothing it
// needs can be dropped or fail to load half-way through a change. An array paged in for the
// operation is pinned; a resident one stays on the resident list, marked recently used: only
// an unpin evicts, and the operation unpins nothing before it ends.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "vorn/listview/selection/node_store.hpp"

namespace vorn::detail {

class pin_set {
 public:
  explicit pin_set(node_store& store) noexcept : store_(store) {}
  pin_set(const pin_set&) = delete;
  pin_set& operator=(const pin_set&) = delete;
  ~pin_set() {
    // Every count is saved before the first unpin, which may evict any unpinned array.
    for (int i = 0; i < n_; ++i) items_[i].holder->save_count = saved_count(items_[i]);
    while (n_ > 0) {
      --n_;
      if (items_[n_].pinned) store_.unpin(*items_[n_].holder, saved_count(items_[n_]));
    }
    store_.trim();  // new nodes and arrays kept resident count as well
  }

  // Keeps h in memory; count is the owning node's element count, extra is added to it (child
  // arrays).
  void add(NodeBase& h, const std::uint16_t& count, std::uint8_t extra = 0) {
    if (n_ == capacity) throw std::logic_error("pin_set: too many pinned arrays");
    const bool resident = h.state & NodeBase::resident;
    if (resident)
      h.state |= NodeBase::recent;
    else
      store_.pin_read(h);
    items_[n_++] = {&h, &count, extra, !resident};
  }
  // The holder's node is being freed: its pins end without an unpin.
  void forget(const NodeBase& h) noexcept {
    for (int i = 0; i < n_;) {
      if (items_[i].holder == &h) {
        items_[i] = items_[--n_];
      } else {
        ++i;
      }
    }
  }

 private:
  static constexpr int capacity = 160;
  struct item {
    NodeBase* holder;
    const std::uint16_t* count;
    std::uint8_t extra;
    bool pinned;
  };
  static std::uint16_t saved_count(const item& it) noexcept {
    return static_cast<std::uint16_t>(*it.count + it.extra);
  }
  node_store& store_;
  item items_[capacity];
  int n_ = 0;
};

}  // namespace vorn::detail
