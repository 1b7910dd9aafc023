/*
 * Builds, searches, paints and frees a tree of rectangular elements. Siblings form a circular
 * doubly linked list reached through the parent's first child, and a parent frees its children
 * into the memory resource they share. Dispatch descends through hit elements running preview
 * handlers, makes the element where the descent ends the target, and runs the ordinary handlers
 * from there back up. Hover changes instead follow parent links from a given element, and painting
 * visits the tree without hit tests.
 */
#include "vorn/ui/host/ui_element.hpp"

#include <cstring>

namespace vorn::details {

std::uint64_t fnv1a64(const void* data, std::size_t size) noexcept {
  std::uint64_t h = 0xcbf29ce484222325ull;
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    h ^= p[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

// Left and top edges are inside, right and bottom outside, so of two elements spanning 0 to 10 and
// 10 to 20, x = 10 hits only the second.
bool pointer_event_t::hit_test(const ui_element& e) const {
  const D2D1_RECT_F& b = e.bounds();
  return b.left <= x && x < b.right && b.top <= y && y < b.bottom;
}

// The id hashes the raw bytes of bounds_, so bounds_ must stay declared before id_. Elements with
// identical bounds share an id.
ui_element::ui_element(std::pmr::memory_resource* resource, const D2D1_RECT_F& bounds)
    : resource_(resource),
      bounds_(bounds),
      id_(fnv1a64(&bounds_, sizeof bounds_)),
      preview_handlers_(resource),
      handlers_(resource),
      text_(resource) {
  static_assert(sizeof(D2D1_RECT_F) == 16);
}

ui_element::~ui_element() { clear(); }

ui_element* ui_element::add_child(const D2D1_RECT_F& bounds) {
  std::pmr::polymorphic_allocator<ui_element> alloc(resource_);
  ui_element* child = alloc.allocate(1);
  try {
    alloc.construct(child, resource_, bounds);
  } catch (...) {
    alloc.deallocate(child, 1);
    throw;
  }
  child->parent_ = this;
  if (!first_child_) {
    first_child_ = child;
  } else {
    // The first child's prev_ is the last child, so appending needs no traversal. A lone child
    // links to itself through its member defaults.
    ui_element* last = first_child_->prev_;
    last->next_ = child;
    child->prev_ = last;
    child->next_ = first_child_;
    first_child_->prev_ = child;
  }
  return child;
}

void ui_element::clear() {
  std::pmr::polymorphic_allocator<ui_element> alloc(resource_);
  if (ui_element* c = first_child_) {
    first_child_ = nullptr;
    // Turns the ring into a null-terminated list so the loop can end. With a single child, prev_
    // is the child itself, and this still works. Each destructor calls clear() for its own
    // subtree.
    c->prev_->next_ = nullptr;  // break the ring
    while (c) {
      ui_element* next = c->next_;
      c->~ui_element();
      alloc.deallocate(c, 1);
      c = next;
    }
  }
  text_.clear();
  text_.shrink_to_fit();
  preview_handlers_.clear();
  handlers_.clear();
}

ui_element& ui_element::set_text(event_result result, bool stop, std::u16string_view text) {
  text_.assign(text.begin(), text.end());
  // Each set_text call adds another pair of these handlers; earlier pairs stay and keep running.
  auto hover = [result, stop](event_t& e) {
    e.result |= result;
    if (stop) e.set_stop_after_this();
  };
  on(event_id::pointer_enter, hover);
  on(event_id::pointer_leave, hover);
  return *this;
}

void ui_element::on(event_id id, element_handler handler) {
  handlers_.try_emplace(static_cast<std::uint32_t>(id)).first->second.push_back(std::move(handler));
}

void ui_element::on_preview(event_id id, element_handler handler) {
  preview_handlers_.try_emplace(static_cast<std::uint32_t>(id)).first->second.push_back(std::move(handler));
}

void ui_element::on_pointer(event_id id, std::function<void(pointer_event_t&)> handler) {
  // The cast is unchecked, so the id must be one that is dispatched with a pointer_event_t, which
  // rules out paint.
  on(id, [h = std::move(handler)](event_t& e) { h(static_cast<pointer_event_t&>(e)); });
}

void ui_element::on_paint(std::function<void(paint_event_t&)> handler, bool before_children) {
  element_handler h = [f = std::move(handler)](event_t& e) { f(static_cast<paint_event_t&>(e)); };
  if (before_children)
    on_preview(event_id::paint, std::move(h));
  else
    on(event_id::paint, std::move(h));
}

std::size_t ui_element::handler_count(event_id id) const {
  auto it = handlers_.find(static_cast<std::uint32_t>(id));
  return it == handlers_.end() ? 0 : it->second.size();
}

namespace {
void run(const std::pmr::unordered_map<std::uint32_t, std::pmr::vector<element_handler>>& map, event_id id,
         event_t& event) {
  auto it = map.find(static_cast<std::uint32_t>(id));
  if (it == map.end()) return;
  // Having a handler list counts as handling the event; a handler that wants to decline must set
  // the bit again. The whole list runs, since stop bits are only looked at between elements.
  event.result.clear(event_result_t::not_handled);
  for (const element_handler& h : it->second) h(event);
}
}  // namespace

// Children are tried in insertion order until one yields a target, so the earliest of overlapping
// siblings wins. With no target from below, this element becomes the target, even if it has no
// handlers.
void ui_element::dispatch(event_id id, event_t& event) {
  if (!event.hit_test(*this)) return;
  run(preview_handlers_, id, event);
  if (ui_element* c = first_child_) {
    do {
      if (event.stopped() || event.target_state == 1) break;
      c->dispatch(id, event);
      c = c->next_;
    } while (c != first_child_);
  }
  if (event.stopped()) return;
  if (event.target_state == 0) {
    // Here only a preview handler can have set the flag. The event then ends with no target and no
    // ordinary handlers run.
    if (event.stop_after_this()) {
      event.propagation |= propagation_stopped;
      return;
    }
    event.target_state = 1;
    event.target = this;
  } else if (event.target_state != 1) {
    return;
  }
  run(handlers_, id, event);
  if (event.stop_after_this()) event.propagation |= propagation_stopped;
}

// Only elements whose hot_ state changes run their handlers. A stop leaves the ancestors above it
// with their old state, so a later walk in the other direction doesn't notify them twice.
void ui_element::walk(event_id id, event_t& event, bool entering) {
  for (ui_element* e = this; e; e = e->parent_) {
    if (e->hot_ != entering) {
      e->hot_ = entering;
      run(e->handlers_, id, event);
    }
    if (event.stopped() || event.stop_after_this()) break;
  }
}

void ui_element::dispatch_pointer_enter(event_t& event) { walk(event_id::pointer_enter, event, true); }
void ui_element::dispatch_pointer_leave(event_t& event) { walk(event_id::pointer_leave, event, false); }

void ui_element::paint(paint_event_t& event) {
  const bool clipped = clip.right > clip.left && clip.top < clip.bottom;
  if (clipped) event.target->PushAxisAlignedClip(clip, D2D1_ANTIALIAS_MODE_ALIASED);
  if (preview_handlers_.count(static_cast<std::uint32_t>(event_id::paint))) {
    event.rect = bounds_;
    run(preview_handlers_, event_id::paint, event);
  }
  if (ui_element* c = first_child_) {
    do {
      c->paint(event);
      c = c->next_;
    } while (c != first_child_);
  }
  if (handlers_.count(static_cast<std::uint32_t>(event_id::paint))) {
    // Painting the children overwrote rect, so it is set again for this element.
    event.rect = bounds_;
    run(handlers_, event_id::paint, event);
  }
  if (clipped) event.target->PopAxisAlignedClip();
}

// Expects non-null links; checks that each child's neighbours point back at it and that its parent
// is this element, then recurses.
bool ui_element::self_check() const {
  if (!first_child_) return true;
  const ui_element* c = first_child_;
  do {
    if (c->parent_ != this || c->next_->prev_ != c || c->prev_->next_ != c) return false;
    if (!c->self_check()) return false;
    c = c->next_;
  } while (c != first_child_);
  return true;
}

}  // namespace vorn::details
