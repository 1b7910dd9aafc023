/*
 * Implements the layout tree of the docking host: splits with two sides, and leaves that hold
 * tabbed clients. A layout pass runs down from the root through place; splits divide their
 * rectangle between the sides shown, and leaves cut theirs into header, tab strip and client area.
 * Saved records become frames through build_frame and go back through save. Splits own their sides
 * by shared pointer, while the links up to a parent and from a client to its frame are plain
 * pointers that each change must keep in step. A leaf's active_client indexes visible_clients, not
 * clients.
 */
#include "vorn/docframe/frame_tree.hpp"

#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"
#include "vorn/docframe/floating_frame.hpp"

namespace vorn::docframe::impl {

namespace {

void show_window(HWND w, int cmd) {
  if (w && IsWindow(w)) ShowWindow(w, cmd);
}

void parent_to(HWND w, HWND parent) {
  if (w && parent && IsWindow(w) && GetParent(w) != parent) SetParent(w, parent);
}

}  // namespace

namespace {
// A split with a side missing folds into the side that is left, or into null when both are. `keep`
// prevents that for a caller that needs a split whatever its sides hold.
std::shared_ptr<frame_t> join(std::shared_ptr<frame_t> first, std::shared_ptr<frame_t> second,
                              float separator, bool horizontal, frame_context* context, bool keep) {
  if (!keep && (!first || !second)) return first ? first : second;
  auto node =
      std::make_shared<node_frame_t>(context, nullptr, std::move(first), std::move(second), horizontal);
  // A recorded ratio may lie outside the limits that dragging keeps to.
  node->separator = std::clamp(separator, node_frame_t::min_separator, node_frame_t::max_separator);
  return node;
}
}  // namespace

// Builds from the inside out: the record's own two sides form the deepest split, and the chain
// wraps it from the last link to the first, the reverse of the order in which save writes them.
// Only the outermost split can be kept with a side missing.
std::shared_ptr<frame_t> build_split(const split_frame_dto& record, frame_context* context,
                                     frame_key_map& keys, bool keep_outermost) {
  auto first = build_frame(record.left, context, nullptr, keys);
  auto second = build_frame(record.right, context, nullptr, keys);
  auto node = join(std::move(first), std::move(second), record.separator, record.horizontal, context,
                   keep_outermost && record.chain.empty());
  // The test comes before the decrement, so the unsigned index ends at 0 and an empty chain is
  // skipped.
  for (std::size_t i = record.chain.size(); i-- > 0;) {
    const split_link_dto& link = record.chain[i];
    auto sibling = build_frame(link.sibling, context, nullptr, keys);
    const bool keep = keep_outermost && i == 0;
    node = link.sibling_first
               ? join(std::move(sibling), std::move(node), link.separator, link.horizontal, context, keep)
               : join(std::move(node), std::move(sibling), link.separator, link.horizontal, context, keep);
  }
  return node;
}

std::shared_ptr<frame_t> build_frame(const frame_dto& record, frame_context* context, node_frame_t* parent,
                                     frame_key_map& keys) {
  // An empty record, or one holding a null pointer, gives no frame, and join then folds the split
  // around it.
  if (!record) return nullptr;
  if (const auto* split = std::get_if<0>(&*record)) {
    if (!*split) return nullptr;
    auto node = build_split(**split, context, keys, false);
    if (node) node->parent = parent;
    return node;
  }
  const auto& leaf_record = std::get<1>(*record);
  if (!leaf_record) return nullptr;
  auto leaf = std::make_shared<child_frame_t>(context, parent, std::u16string{}, 0);
  leaf->load(*leaf_record);
  // With a duplicate key the first leaf built keeps it; the later leaf is still part of the tree.
  keys.try_emplace(leaf_record->key, leaf);
  return leaf;
}

// ---- split ----

node_frame_t::node_frame_t(frame_context* context, node_frame_t* parent, std::shared_ptr<frame_t> l,
                           std::shared_ptr<frame_t> r, bool horizontal)
    : frame_t(context, parent), left(std::move(l)), right(std::move(r)), horizontal(horizontal) {
  // The sides arrive with no parent or an old one; from here on they point up to this split.
  if (left) left->parent = this;
  if (right) right->parent = this;
}

// Searches the left side first, so of two leaves with the same name the one further left in the
// tree wins.
child_frame_t* node_frame_t::find_by_name(std::u16string_view n) {
  if (child_frame_t* f = left ? left->find_by_name(n) : nullptr) return f;
  return right ? right->find_by_name(n) : nullptr;
}

bool node_frame_t::is_hidden() const {
  return (!left || left->is_hidden()) && (!right || right->is_hidden());
}

bool node_frame_t::has_visible_clients() const {
  return (left && left->has_visible_clients()) || (right && right->has_visible_clients());
}

// Returns the number of leaves laid out. A missing or hidden side gives its whole room to the
// other, with no gap for the separator.
int node_frame_t::place(const rect_f& r, bool force) {
  rect = r;
  const bool left_hidden = !left || left->is_hidden();
  const bool right_hidden = !right || right->is_hidden();
  if (left_hidden) return right_hidden ? 0 : right->place(r, force);
  if (right_hidden) return left->place(r, force);
  // Half the separator comes off each side: with thickness 6 and ratio 0.5, a width of 606 splits
  // at 303, the left side ends at 300 and the right one starts at 306.
  const float h = context->metrics.separator_thickness / 2;
  if (horizontal) {
    const float x = r.left + (r.right - r.left) * separator;
    return left->place({r.left, r.top, x - h, r.bottom}, force) +
           right->place({x + h, r.top, r.right, r.bottom}, force);
  }
  const float y = r.top + (r.bottom - r.top) * separator;
  return left->place({r.left, r.top, r.right, y - h}, force) +
         right->place({r.left, y + h, r.right, r.bottom}, force);
}

rect_f node_frame_t::separator_rect() const noexcept {
  // With one side shown there is no gap, hence nothing to grab; otherwise the result is exactly
  // the gap that place leaves.
  if (!left || !right || left->is_hidden() || right->is_hidden()) return {};
  const float h = context->metrics.separator_thickness / 2;
  if (horizontal) {
    const float x = rect.left + (rect.right - rect.left) * separator;
    return {x - h, rect.top, x + h, rect.bottom};
  }
  const float y = rect.top + (rect.bottom - rect.top) * separator;
  return {rect.left, y - h, rect.right, y + h};
}

std::uint32_t node_frame_t::drag_separator(float x, float y) noexcept {
  const float extent = horizontal ? rect.right - rect.left : rect.bottom - rect.top;
  if (extent > 0) {
    // The pointer's share of the split's extent: x 150 in a split from 100 to 300 gives 0.25,
    // which is then clamped.
    const float f = horizontal ? (x - rect.left) / extent : (y - rect.top) / extent;
    // False for a NaN, which the clamp would let through into the ratio.
    if (f == f) separator = std::clamp(f, min_separator, max_separator);
  }
  return 1 | 2 | 4;
}

child_frame_t* node_frame_t::frame_at(float x, float y) {
  if (child_frame_t* f = left ? left->frame_at(x, y) : nullptr) return f;
  return right ? right->frame_at(x, y) : nullptr;
}

// A split with a split on one side only continues the chain into it; the chain ends at a split
// with splits on both sides or on neither.
frame_dto node_frame_t::save(layout_keys& keys) const {
  auto record = std::make_unique<split_frame_dto>();
  const node_frame_t* at = this;
  // A split of A and a split of B and C gives one link with sibling A, and the record itself ends
  // with B and C as its sides.
  for (;;) {
    const bool first_split = at->left && !at->left->is_leaf();
    const bool second_split = at->right && !at->right->is_leaf();
    if (first_split == second_split) break;
    const frame_t* sibling = first_split ? at->right.get() : at->left.get();
    // The third field is sibling_first: the sibling comes first when the chain goes on into the
    // second side.
    record->chain.push_back(
        {at->separator, at->horizontal, second_split, sibling ? sibling->save(keys) : frame_dto{}});
    // Exactly one side is a split here, and it is the one picked, so the cast holds.
    at = static_cast<const node_frame_t*>(first_split ? at->left.get() : at->right.get());
  }
  record->separator = at->separator;
  record->horizontal = at->horizontal;
  if (at->left) record->left = at->left->save(keys);
  if (at->right) record->right = at->right->save(keys);
  return frame_dto(std::in_place, std::in_place_index<0>, std::move(record));
}

void node_frame_t::restore(bool after_load) {
  if (left) left->restore(after_load);
  if (right) right->restore(after_load);
}

void node_frame_t::collect_clients(std::vector<client_dto>& out, layout_keys& keys) const {
  if (left) left->collect_clients(out, keys);
  if (right) right->collect_clients(out, keys);
}

void node_frame_t::refresh_visible() {
  if (left) left->refresh_visible();
  if (right) right->refresh_visible();
}

void node_frame_t::for_each_leaf(const std::function<void(child_frame_t&)>& fn) {
  // Children may leave the tree inside fn: hold them.
  auto l = left, r = right;
  if (l) l->for_each_leaf(fn);
  if (r) r->for_each_leaf(fn);
}

// With a parent, the remaining child takes the split's place in that parent and the result is
// empty. As the root, the remaining child is moved out as the result.
std::shared_ptr<frame_t> node_frame_t::remove_child(frame_t* child) {
  std::shared_ptr<frame_t> removed, remaining;
  if (left.get() == child) {
    // The copy keeps the child alive while replace_child may destroy this split and its slots.
    removed = left;
    remaining = std::move(right);
    right.reset();
  } else if (right.get() == child) {
    removed = right;
    remaining = std::move(left);
    left.reset();
  } else {
    return nullptr;
  }
  child->parent = nullptr;
  if (parent) {
    if (remaining) remaining->parent = parent;
    parent->replace_child(this, std::move(remaining));  // may destroy this split
    return nullptr;
  }
  if (remaining) remaining->parent = nullptr;
  return remaining;
}

void node_frame_t::replace_child(frame_t* child, std::shared_ptr<frame_t> replacement) {
  std::shared_ptr<frame_t> old;  // released after the slot is updated
  // If the child is not on the left, the right slot is assumed, and the next test returns when it
  // is not there either.
  auto& slot = left.get() == child ? left : right;
  if (slot.get() != child) return;
  old = std::move(slot);
  slot = std::move(replacement);
  if (slot) slot->parent = this;
}

#ifndef NDEBUG
void node_frame_t::self_check() const {
  for (const auto* c : {left.get(), right.get()}) {
    if (!c) continue;
    if (c->parent != this) std::abort();
    c->self_check();
  }
}
#endif

// ---- leaf ----

child_frame_t::child_frame_t(frame_context* context, node_frame_t* parent, std::u16string n,
                             std::uint32_t type)
    : frame_t(context, parent), frame_type(type) {
  name = std::move(n);
}

child_frame_t::~child_frame_t() {
  // Clients still pointing here would be left with a dead frame. Those that have moved to another
  // frame keep their new link.
  for (client_t* c : clients)
    if (c->frame == this) c->frame = nullptr;
}

void child_frame_t::add_client(client_base* client, int index) {
  context->internal->attach_client(static_cast<client_t*>(client), this, index);
}

void child_frame_t::dock_beside(const std::shared_ptr<frame_base_t>& other, int side) {
  // Here the other frame is the one that moves, to a side of this leaf; in dock_to this leaf
  // moves. A frame that is not a leaf is passed on as null.
  context->internal->dock_frame_to(std::dynamic_pointer_cast<child_frame_t>(other), shared_from_this(), side);
}

void child_frame_t::dock_to(const std::shared_ptr<frame_base_t>& other, int side) {
  context->internal->dock_frame_to(shared_from_this(), std::dynamic_pointer_cast<child_frame_t>(other), side);
}

void child_frame_t::remove() { context->internal->remove_frame(this); }

void child_frame_t::begin_drag(float grab_x, float grab_y, bool now) {
  context->internal->start_drag_frame(this, grab_x, grab_y, now);
}

void child_frame_t::set_auto_hide(bool on) { context->internal->set_auto_hide(this, on); }

child_frame_t* child_frame_t::find_by_name(std::u16string_view n) { return name == n ? this : nullptr; }

// Hidden means taking no room in the tree, so floating and auto-hidden leaves count as well. An
// empty docked leaf keeps its room only when it is named "main" and is the single document frame.
bool child_frame_t::is_hidden() const {
  if (state != frame_state_t::docked) return true;
  if (!visible_clients.empty()) return false;
  return !(name == u"main" && context->document_frame_count && context->document_frame_count() == 1);
}

bool child_frame_t::has_tab_strip() const noexcept {
  if (is_auto_hidden()) return false;
  // A docked document frame keeps its strip while it holds any tab; empty, it takes no room.
  if (state == frame_state_t::docked && is_document_style()) return !visible_clients.empty();
  return visible_clients.size() >= 2;
}

client_t* child_frame_t::active() const noexcept {
  // Null covers -1 as well as an index past the end, which load can leave behind until the clients
  // have arrived.
  if (active_client < 0 || std::size_t(active_client) >= visible_clients.size()) return nullptr;
  return visible_clients[std::size_t(active_client)];
}

int child_frame_t::index_of(const client_t* c) const noexcept {
  auto it = std::find(visible_clients.begin(), visible_clients.end(), c);
  return it == visible_clients.end() ? -1 : int(it - visible_clients.begin());
}

int child_frame_t::place(const rect_f& rect, bool force) {
  // Unless forced or marked dirty, an unchanged rectangle needs no work, but the leaf still counts
  // as one.
  if (!force && !layout_dirty && rect == frame_rect) return 1;
  const layout_metrics& m = context->metrics;
  rect_f r = rect;
  frame_rect = r;
  border_rect = r;
  layout_dirty = false;
  // Header and strip come and go with the tabs and the state, so parts not set below must end up
  // empty.
  header_rect = close_button_rect = autohide_button_rect = tab_strip_rect = {};
  if (has_header()) {
    header_rect = {r.left, r.top, r.right, r.top + m.header_height};
    // The buttons are squares of the header's height, from the right: in a header from 0 to 200 of
    // height 20, close takes 180 to 200 and auto-hide 160 to 180.
    close_button_rect = {r.right - m.header_height, r.top, r.right, r.top + m.header_height};
    autohide_button_rect = {r.right - 2 * m.header_height, r.top, r.right - m.header_height,
                            r.top + m.header_height};
    r.top += m.header_height;
  }
  if (has_tab_strip()) {
    // Documents have their tabs above the client area, tool windows below it. The border shrinks
    // with the strip and so leaves the tabs outside.
    if (is_document_style()) {
      tab_strip_rect = {r.left, r.top, r.right, r.top + m.tab_strip_height};
      r.top += m.tab_strip_height;
      border_rect.top += m.tab_strip_height;
    } else {
      tab_strip_rect = {r.left, r.bottom - m.tab_strip_height, r.right, r.bottom};
      r.bottom -= m.tab_strip_height;
      border_rect.bottom -= m.tab_strip_height;
    }
  }
  client_rect = r;
  // Only the active client's window is moved; the others get their place in show_active_window
  // when they are selected.
  if (client_t* c = active()) c->place_window(client_rect);
  layout_tabs();
  return 1;
}

child_frame_t* child_frame_t::frame_at(float x, float y) {
  return !is_hidden() && frame_rect.contains(x, y) ? this : nullptr;
}

frame_dto child_frame_t::save(layout_keys& keys) const {
  auto record = std::make_unique<leaf_frame_dto>();
  record->key = keys.key_of(this);
  record->name = name;
  record->state = std::int32_t(state);
  record->autohide_mode = autohide_mode;
  record->type = frame_type;
  // No active tab is saved as an absent value, which load reads back as -1.
  if (active_client >= 0) record->active_client = active_client;
  record->last_floating_position = {last_floating_position.left, last_floating_position.top,
                                    last_floating_position.right, last_floating_position.bottom};
  return frame_dto(std::in_place, std::in_place_index<1>, std::move(record));
}

void child_frame_t::load(const leaf_frame_dto& record) {
  name = record.name;
  // A record may hold any number, so it is forced into the range of the enum: 7 becomes 2.
  state = frame_state_t(std::clamp(record.state, 0, 2));
  autohide_mode = record.autohide_mode & 3;
  frame_type = record.type;
  // Taken over unchecked, since the clients are not here yet; restore corrects it once they are.
  active_client = record.active_client.value_or(-1);
  const auto& r = record.last_floating_position;
  last_floating_position = {r.left, r.top, r.right, r.bottom};
}

// Called in two modes: with after_load false, floating leaves are merely turned back into docked
// ones; with true, the clients are in place and their windows are parented and shown.
void child_frame_t::restore(bool after_load) {
  if (!after_load) {
    if (is_floating()) state = frame_state_t::docked;
    return;
  }
  if (visible_clients.empty())
    active_client = -1;
  else if (active_client < 0 || std::size_t(active_client) >= visible_clients.size())
    active_client = 0;
  for (client_t* c : clients) parent_to(c->client_window, parent_window_of(*this));
  if (!is_auto_hidden())
    if (client_t* c = active()) show_window(c->client_window, SW_SHOWNA);
  mark_changed();
  layout_tabs();
}

void child_frame_t::collect_clients(std::vector<client_dto>& out, layout_keys& keys) const {
  for (const client_t* c : clients) {
    client_dto d;
    d.key = keys.key_of(c);
    d.name = c->name;
    // Ties the client to its leaf's record, so the same key table must also serve save.
    d.frame_key = keys.key_of(this);
    if (c->last_floating_position) {
      const rect_f& r = *c->last_floating_position;
      d.last_floating_position = layout_rect{r.left, r.top, r.right, r.bottom};
    }
    d.visible = c->visible;
    out.push_back(std::move(d));
  }
}

// Rebuilds the tabs in the order of clients, which undoes any reordering by select_client.
// active_client keeps its number, limited to the new count, and may name a different client
// afterwards.
void child_frame_t::refresh_visible() {
  visible_clients.clear();
  for (client_t* c : clients)
    if (c->visible) visible_clients.push_back(c);
  clamp_active();
}

void child_frame_t::clamp_active() noexcept {
  if (visible_clients.empty())
    active_client = -1;
  else if (active_client >= std::int32_t(visible_clients.size()))
    active_client = std::int32_t(visible_clients.size()) - 1;
}

void child_frame_t::append_client(client_t* c) {
  clients.push_back(c);
  if (c->visible) visible_clients.push_back(c);
}

// The index counts visible tabs. When it is negative or past the last tab, or the client is not
// visible, the client stays at the end.
void child_frame_t::insert_client(client_t* c, int index) {
  const int old_visible = int(visible_clients.size());
  append_client(c);
  if (index >= 0 && index < old_visible && c->visible) {
    // The active tab moves one place to the right, and the index follows it.
    if (active_client >= index) ++active_client;
    // After the append the new client is last in both lists. It is taken off and put before this
    // tab in each, so that a later refresh_visible gives the same order.
    client_t* at = visible_clients[std::size_t(index)];
    visible_clients.pop_back();
    visible_clients.insert(visible_clients.begin() + index, c);
    clients.pop_back();
    clients.insert(std::find(clients.begin(), clients.end(), at), c);
  }
  c->frame = this;
  parent_to(c->client_window, parent_window_of(*this));
  mark_changed();
  layout_tabs();
  if (c->visible) {
    // On an auto-hide bar only the tab shows; the client's window stays hidden.
    if (is_auto_hidden())
      show_window(c->client_window, SW_HIDE);
    else
      select_client(int(visible_clients.size()) - 1);
  }
  refresh_floating(*this);
}

// Takes the client out of the tabs but leaves it in clients and does not change its visible flag.
// A client without a tab here is ignored.
void child_frame_t::hide_client(client_t* c) {
  const int at = index_of(c);
  if (at < 0) return;
  struct refresh_on_exit {
    child_frame_t& frame;
    // The floating window is refreshed on each return below, once the active index has settled.
    ~refresh_on_exit() { refresh_floating(frame); }
  } refresh{*this};
  visible_clients.erase(visible_clients.begin() + at);
  mark_changed();
  layout_tabs();
  if (active_client < 0) return;
  if (visible_clients.empty()) {
    active_client = -1;
    return;
  }
  if (at == active_client) {
    // The same index again, or the one before when the last tab went.
    const int next = std::min(at, int(visible_clients.size()) - 1);
    // With the old index left in place, select_client could take the request for no change and
    // return early, or ask about and hide the wrong tab. With A, B, C and C active, next is 1 and
    // B follows; with B active, C has moved to 1 and follows.
    active_client = -1;
    select_client(next);
    if (active_client < 0) active_client = next;  // a veto may not leave no tab shown
  } else if (at < active_client) {
    // A tab before the active one went, so the active tab now sits one place further left.
    --active_client;
  }
}

void child_frame_t::remove_client(client_t* c) {
  // Goes first because it finds the tab and chooses the next one while the client is still listed.
  hide_client(c);
  clients.erase(std::remove(clients.begin(), clients.end(), c), clients.end());
  if (c->frame == this) c->frame = nullptr;
  clamp_active();
  mark_changed();
}

// Makes a tab active, bringing it to the front if it lies out of view. True means that the order
// of tabs changed, not that the selection succeeded. An index past the end means the last tab.
bool child_frame_t::select_client(int index) {
  if (index < 0 || visible_clients.empty()) return false;
  index = std::min(index, int(visible_clients.size()) - 1);
  bool reordered = false;
  if (is_document_style() && index > 0) {
    // The end of the strip is kept free, by the same amount that layout_tabs leaves out. With a
    // strip from 0 to 200, header height 20 and spacing 4 the limit is 176, so the third of three
    // tabs of 60 ends at 180 and is out of view.
    const float limit = tab_strip_rect.right - context->metrics.header_height - context->metrics.spacing;
    float edge = tab_strip_rect.left;
    bool out_of_view = false;
    for (int i = 0; i <= index; ++i) {
      edge += visible_clients[std::size_t(i)]->tab_width;
      if (edge > limit) out_of_view = true;
    }
    if (out_of_view && !tab_strip_rect.empty()) {
      client_t* was_active = active();
      // Moves the chosen tab to the front and the ones before it right by one: A, B, C with index
      // 2 becomes C, A, B.
      std::rotate(visible_clients.begin(), visible_clients.begin() + index,
                  visible_clients.begin() + index + 1);
      // The active tab may have shifted, so its index is looked up again by client.
      active_client = was_active ? index_of(was_active) : -1;
      index = 0;
      reordered = true;
      mark_changed();
    }
  }
  if (index == active_client) return reordered;
  auto& selecting = context->events.tab_selecting;
  // Both tabs are asked before anything changes: the old one with false, the new one with true. A
  // result of 1 stops the switch; without handlers the value is 0 and it goes ahead.
  if (client_t* old = active())
    if (selecting.fire(old, false).value_or(0) == 1) return false;
  client_t* chosen = visible_clients[std::size_t(index)];
  if (selecting.fire(chosen, true).value_or(0) == 1) return false;
  if (client_t* old = active()) show_window(old->client_window, SW_HIDE);
  active_client = index;
  show_active_window();
  return reordered;
}

void child_frame_t::show_active_window() {
  client_t* c = active();
  if (!c) return;
  // Before the first layout there is no client area yet; place then positions the window later.
  if (!client_rect.empty()) c->place_window(client_rect);
  if (!is_auto_hidden()) show_window(c->client_window, SW_SHOWNA);
}

void child_frame_t::activate_next(bool forward) {
  if (active_client < 0 || visible_clients.empty()) return;
  const int n = int(visible_clients.size());
  // Wraps round at both ends: with 3 tabs, going back from 0 gives (0 + 3 - 1) % 3 = 2.
  select_client(forward ? (active_client + 1) % n : (active_client + n - 1) % n);
  // Read again after the selection, so a stopped switch puts the focus on the tab that stayed
  // active.
  if (client_t* c = active())
    if (c->client_window && IsWindow(c->client_window)) SetFocus(c->client_window);
}

// Measures each tab and, when together they exceed the frame's width, narrows the widest first, so
// short titles stay whole as long as possible.
void child_frame_t::layout_tabs() {
  if (visible_clients.empty()) return;
  if (is_auto_hidden()) {  // tabs on a bar: each as long as its title
    for (client_t* c : visible_clients) c->measure_tab(unlimited_tab_width, false);
    return;
  }
  const layout_metrics& m = context->metrics;
  float available = frame_rect.width();
  // Before the first layout the frame has no width, and the tabs keep the widths they have.
  if (available <= 0) return;
  const bool document_style = is_document_style();
  if (document_style) available -= m.spacing + m.header_height;
  // A lone tab may fill the room but not exceed it; several are measured at natural width first
  // and narrowed below.
  const float limit = visible_clients.size() == 1 ? available : unlimited_tab_width;
  float total = 0;
  for (client_t* c : visible_clients) {
    c->measure_tab(limit, document_style);
    total += c->tab_width;
  }
  float excess = total - available;
  // Level the widest tabs together down to the next width, or only as far as the excess needs;
  // once every tab is level, each gets an even share (documents at least 100).
  for (int round = 0; excess > 0.01f && round < max_levelling_rounds; ++round) {
    float widest = 0, next = 0;
    for (client_t* c : visible_clients) widest = std::max(widest, c->tab_width);
    std::size_t group = 0;
    for (client_t* c : visible_clients) {
      if (c->tab_width >= widest)
        ++group;
      else
        next = std::max(next, c->tab_width);
    }
    if (group == visible_clients.size()) break;  // all level: shared out evenly below
    // Widths 200, 150 and 100 in 360 are 90 too wide. The first round takes 50 off the widest and
    // leaves 40; the second takes 20 off each of the two at 150, ending at 130, 130 and 100.
    const float step = std::min(widest - next, excess / float(group));
    if (step <= 0) break;
    float lost = 0;
    for (client_t* c : visible_clients) {
      if (c->tab_width < widest) continue;
      const float before = c->tab_width;
      c->measure_tab(before - step, document_style);
      // Counts what the tabs really gave up, which may differ from the step asked for; a round
      // that gains nothing ends the loop.
      lost += before - c->tab_width;
    }
    if (lost <= 0) break;
    excess -= lost;
  }
  if (excess > 0.01f) {
    float each = available / float(visible_clients.size());
    // The minimum can make the strip overflow: five documents in 400 get 100 each, not 80, and
    // select_client then brings hidden tabs to the front.
    if (document_style) each = std::max(each, 100.0f);
    for (client_t* c : visible_clients) c->measure_tab(each, document_style);
  }
}

#ifndef NDEBUG
// Holds only between operations: client links, the active index and the visible list are out of
// step while one of the methods above is changing them.
void child_frame_t::self_check() const {
  std::size_t visible = 0;
  for (const client_t* c : clients) {
    if (c->frame != this) std::abort();
    if (c->visible) ++visible;
  }
  if (visible_clients.size() > clients.size()) std::abort();
  if (active_client < -1 || active_client >= std::int32_t(visible_clients.size())) std::abort();
  for (const client_t* c : visible_clients)
    if (std::find(clients.begin(), clients.end(), c) == clients.end()) std::abort();
}
#endif

}  // namespace vorn::docframe::impl
