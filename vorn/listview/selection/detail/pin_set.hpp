// The holders one tree operation keeps pinned until it ends (also when it throws), so that
// nothing it needs can be dropped or fail to load half-way through a change.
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
    while (n_ > 0) {
      --n_;
      store_.unpin(*items_[n_].holder, static_cast<std::uint16_t>(*items_[n_].count + items_[n_].extra));
    }
  }

  // Pins h; count is the owning node's element count, extra is added to it (child arrays).
  void add(NodeBase& h, const std::uint16_t& count, std::uint8_t extra = 0) {
    if (n_ == capacity) throw std::logic_error("pin_set: too many pinned arrays");
    store_.pin_read(h);
    items_[n_++] = {&h, &count, extra};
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
  };
  node_store& store_;
  item items_[capacity];
  int n_ = 0;
};

}  // namespace vorn::detail
