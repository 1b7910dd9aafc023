#include "vorn/listview/selection/node_store.hpp"

#include <stdexcept>

namespace vorn {

void node_store::unlink(NodeBase& h) noexcept {
  (h.edb_prev ? h.edb_prev->edb_next : front_) = h.edb_next;
  (h.edb_next ? h.edb_next->edb_prev : back_) = h.edb_prev;
  h.edb_prev = h.edb_next = nullptr;
  --resident_count_;
}

void node_store::push_front(NodeBase& h) noexcept {
  h.edb_prev = nullptr;
  h.edb_next = front_;
  (front_ ? front_->edb_prev : back_) = &h;
  front_ = &h;
  ++resident_count_;
}

void node_store::push_back(NodeBase& h) noexcept {
  h.edb_next = nullptr;
  h.edb_prev = back_;
  (back_ ? back_->edb_next : front_) = &h;
  back_ = &h;
  ++resident_count_;
}

void node_store::adopt(NodeBase& h) {
  h.heap = &heap_;
  h.create(*this);
  h.state = NodeBase::resident | NodeBase::changed;
  h.pins = 0;
  h.page = nullptr;
  push_back(h);
}

void node_store::forget(NodeBase& h) noexcept {
  if ((h.state & NodeBase::resident) && h.pins == 0) unlink(h);
  if (h.page) page_file_.free(h.page);
  h.page = nullptr;
  h.free_array();
  h.state = 0;
  h.pins = 0;
}

void node_store::clear() noexcept {
  page_file_.close();
  front_ = back_ = nullptr;
  resident_count_ = 0;
  heap_.release();
}

std::uint8_t* node_store::scratch(std::size_t n) {
  if (scratch_.size() < n) scratch_.resize(n);
  return scratch_.data();
}

void node_store::evict() {
  (void)page_file_.open();
  for (std::size_t i = 0; i < limits_.eviction_batch && back_; ++i) {
    NodeBase& h = *back_;
    unlink(h);
    const compress_result r = h.compress(*this);
    if (r == compress_result::dropped) {
      h.state &= static_cast<std::uint8_t>(~(NodeBase::resident | NodeBase::changed));
      continue;
    }
    // Kept in memory and skipped until it comes round again; a file that fails to take a
    // page ends this round.
    push_front(h);
    if (r == compress_result::write_failed) break;
  }
}

void node_store::verify() const {
  std::size_t n = 0;
  const NodeBase* prev = nullptr;
  for (const NodeBase* h = front_; h; h = h->edb_next) {
    if (h->edb_prev != prev) throw std::logic_error("resident list: broken back link");
    if (h->pins != 0) throw std::logic_error("resident list: pinned holder on the list");
    if (!(h->state & NodeBase::resident) || !h->array)
      throw std::logic_error("resident list: holder without its array");
    prev = h;
    if (++n > resident_count_) throw std::logic_error("resident list: longer than its count");
  }
  if (prev != back_ || n != resident_count_) throw std::logic_error("resident list: count mismatch");
}

}  // namespace vorn
