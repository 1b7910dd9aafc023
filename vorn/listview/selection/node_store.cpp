/*
 * Decides which node arrays stay in memory. Unpinned resident holders sit on a doubly linked list:
 * unpin puts them at the front, evict takes them from the back, and pinned ones stay off it. An
 * evicted array with a page can be parked in a hashed decoded slot, from which decompress takes it
 * back through take_decoded before resorting to the page file. The resident counters move together
 * with the list links.
 */
#include "vorn/listview/selection/node_store.hpp"

#include <stdexcept>

namespace vorn {

// The holder must be on the list, with the footprint it was added with. A missing neighbour means
// it was an end, so front_ or back_ moves instead.
void node_store::unlink(NodeBase& h) noexcept {
  (h.edb_prev ? h.edb_prev->edb_next : front_) = h.edb_next;
  (h.edb_next ? h.edb_next->edb_prev : back_) = h.edb_prev;
  h.edb_prev = h.edb_next = nullptr;
  --resident_count_;
  resident_bytes_ -= h.footprint;
}

void node_store::push_front(NodeBase& h) noexcept {
  h.edb_prev = nullptr;
  h.edb_next = front_;
  (front_ ? front_->edb_prev : back_) = &h;
  front_ = &h;
  ++resident_count_;
  resident_bytes_ += h.footprint;
}

void node_store::push_back(NodeBase& h) noexcept {
  h.edb_next = nullptr;
  h.edb_prev = back_;
  (back_ ? back_->edb_next : front_) = &h;
  back_ = &h;
  ++resident_count_;
  resident_bytes_ += h.footprint;
}

void node_store::adopt(NodeBase& h) {
  // create allocates through h.heap and push_back counts the footprint, so both are set first.
  h.heap = &heap_;
  h.footprint = static_cast<std::uint32_t>(h.array_bytes_of());
  h.create(*this);
  h.state = NodeBase::resident | NodeBase::changed;
  h.pins = 0;
  h.page = nullptr;
  push_back(h);
}

void node_store::forget(NodeBase& h) noexcept {
  // Pinned holders are already off the list; unlinking one would corrupt the ends and counters.
  if ((h.state & NodeBase::resident) && h.pins == 0) unlink(h);
  // Done while the owner still exists, since its footprint gives the size to free.
  if (decoded_page* slot = decoded_slot(h); slot && slot->owner == &h) drop_decoded(*slot);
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
  resident_bytes_ = 0;
  for (auto& slot : decoded_) slot = {};
  decoded_count_ = 0;
  heap_.release();
}

// Direct-mapped by the holder's address.
std::size_t node_store::decoded_index(const NodeBase& h) const noexcept {
  const auto a = reinterpret_cast<std::uintptr_t>(&h);
  return static_cast<std::size_t>(((a >> 4) * 0x9E3779B97F4A7C15ull) >> 20) % decoded_.size();
}

node_store::decoded_page* node_store::decoded_slot(const NodeBase& h) noexcept {
  return decoded_.empty() ? nullptr : &decoded_[decoded_index(h)];
}

void node_store::drop_decoded(decoded_page& slot) noexcept {
  heap_.deallocate(slot.array, slot.owner->footprint);
  slot = {};
  --decoded_count_;
}

bool node_store::keep_decoded(NodeBase& h) noexcept {
  decoded_page* slot = decoded_slot(h);
  if (!slot || !h.page || !h.array) return false;
  // Two holders can hash to one slot: the newcomer displaces the older array, which can be rebuilt
  // from its page.
  if (slot->owner) drop_decoded(*slot);
  *slot = {&h, h.page, h.array};
  h.array = nullptr;
  ++decoded_count_;
  return true;
}

void* node_store::take_decoded(NodeBase& h) noexcept {
  decoded_page* slot = decoded_slot(h);
  if (!slot || slot->owner != &h) return nullptr;
  // A different page means the array no longer matches what is stored, so it is freed and the
  // caller has to read the page.
  if (slot->page != h.page) {
    drop_decoded(*slot);
    return nullptr;
  }
  void* array = slot->array;
  *slot = {};
  --decoded_count_;
  return array;
}

// One buffer serves every caller, so a later call may overwrite or move what an earlier one
// returned.
std::uint8_t* node_store::scratch(std::size_t n) {
  if (scratch_.size() < n) scratch_.resize(n);
  return scratch_.data();
}

void node_store::evict() {
  (void)page_file_.open();
  // Drops a batch; each holder comes round at most twice (once more after a second chance).
  std::size_t dropped = 0;
  // The visit limit ends the loop when kept holders keep returning to the front and back_ never
  // becomes null.
  for (std::size_t visits = resident_count_ * 2; dropped < limits_.eviction_batch && back_ && visits > 0;
       --visits) {
    NodeBase& h = *back_;
    unlink(h);
    if (h.state & NodeBase::recent) {  // used since the last pass: a second chance
      h.state &= static_cast<std::uint8_t>(~NodeBase::recent);
      push_front(h);
      continue;
    }
    const compress_result r = h.compress(*this);
    if (r == compress_result::dropped) {
      // With resident cleared, the next pin_read rebuilds the array instead of using the null
      // pointer left here.
      h.state &= static_cast<std::uint8_t>(~(NodeBase::resident | NodeBase::changed));
      ++dropped;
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
    // Stops a cyclic list from looping forever, which also makes the byte walk below finite.
    if (++n > resident_count_) throw std::logic_error("resident list: longer than its count");
  }
  if (prev != back_ || n != resident_count_) throw std::logic_error("resident list: count mismatch");
  std::size_t bytes = 0;
  for (const NodeBase* h = front_; h; h = h->edb_next) bytes += h->footprint;
  if (bytes != resident_bytes_) throw std::logic_error("resident list: byte count mismatch");
  std::size_t kept = 0;
  for (const auto& slot : decoded_) {
    if (!slot.owner) continue;
    ++kept;
    if (slot.owner->state & NodeBase::resident) throw std::logic_error("decoded cache: holder is resident");
    if (!slot.array || !slot.page || slot.owner->page != slot.page)
      throw std::logic_error("decoded cache: array or page does not match its holder");
    if (static_cast<std::size_t>(&slot - decoded_.data()) != decoded_index(*slot.owner))
      throw std::logic_error("decoded cache: entry in the wrong slot");
  }
  if (kept != decoded_count_) throw std::logic_error("decoded cache: count mismatch");
}

}  // namespace vorn
