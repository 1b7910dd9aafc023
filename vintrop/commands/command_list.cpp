/*
 * Keeps the ordered entries of command lists and passes their changes on to the menus and toolbars
 * that show them. Links run both ways: an entry points at its command's holder, and the holder's
 * memberships name the lists that show the command, so each edit here has to keep the two in step.
 * Insertions first build a complete block of entries and only then splice it in, so a refused item
 * leaves the list as it was. Edits and command changes draw nothing themselves; they set bits in
 * pending_changes of the listening visual lists for a later refresh. Lists and visual lists must
 * be owned by a shared_ptr, since they register themselves through weak pointers.
 */
#include "vintrop/commands/command_list.hpp"

#include <algorithm>
#include <stdexcept>

#include "platform/gfx/icon.hpp"

namespace vorn::commands {

namespace detail {

command_holder::~command_holder() {
  if (icon_handle) DestroyIcon(icon_handle);
}

void command_holder::notify_lists(std::uint32_t bits) {
  // Copied first: a notified list may be released and leave this set while it is walked.
  const std::vector<std::weak_ptr<command_list_impl>> lists(memberships.begin(), memberships.end());
  for (const auto& weak : lists) {
    if (auto list = weak.lock())
      list->notify_listeners(bits);
    else
      memberships.erase(weak);
  }
}

void command_holder::mark_changed(std::uint32_t bit) {
  // A bit that is still set has already been passed on, so it isn't sent again until change_bits
  // is reset. Pass one bit at a time: with 0x1 set, a call with 0x3 would return here and 0x2
  // would be lost.
  if (change_bits & bit) return;
  change_bits |= bit;
  notify_lists(bit);
}

}  // namespace detail

// ---- command_list_impl ------------------------------------------------------------------------

command_list_impl::~command_list_impl() {
  // The weak pointer has expired by now but still refers to the same control block, which is
  // enough to find this list in the sets.
  const std::weak_ptr<command_list_impl> self = weak_from_this();
  for (const auto& e : entries_)
    if (e.command) e.command->memberships.erase(self);
}

std::vector<list_item> command_list_impl::sub_items_of(const command& cmd) {
  std::vector<list_item> subs;
  // Only the low 16 bits of a sub-item are kept, and 0xFFFF among them becomes a separator.
  for (std::uint32_t sub : cmd.sub_items) subs.push_back({{}, {}, WORD(sub), 0});
  return subs;
}

std::shared_ptr<command_list_impl> command_list_impl::make_sublist(const std::vector<list_item>& items,
                                                                   ancestry& ancestors) {
  // The top list counts as an ancestor too, so at size 32 there are already 31 sublists open below
  // it. The limit also stops default sub-items that lead back to their own command, which would
  // otherwise recurse without end.
  if (ancestors.size() >= max_sublist_depth) throw std::invalid_argument("command sublists nest too deep");
  auto sublist = std::make_shared<command_list_impl>(site_, 0, 0);
  sublist->insert_items_below(items, 0, true, ancestors);
  return sublist;
}

list_entry command_list_impl::make_entry(const list_item& item, std::vector<detail::command_holder*>& joined,
                                         ancestry& ancestors) {
  list_entry entry;
  if (item.id != separator_id) {
    entry.command = &site_->holder(item.id);
    joined.push_back(entry.command);
    const command& cmd = entry.command->cmd;
    if (cmd.flags & command_default_sub_items) entry.sublist = make_sublist(sub_items_of(cmd), ancestors);
  }
  // An explicit sublist replaces the default one built above. With entry_has_sublist set, no
  // entry_new_sublist and a null sublist, the entry ends up with none. entry_new_sublist has no
  // effect on its own.
  if (item.flags & entry_has_sublist) {
    if (item.flags & entry_new_sublist) {
      entry.sublist = make_sublist(item.children, ancestors);
    } else {
      // The lists under construction aren't linked to each other yet, so each is tested. If A gets
      // a new sublist B that shares C, and C already contains A, the search from C finds A and
      // throws. A cycle would keep its lists alive forever and make entry_shown recurse endlessly.
      for (const auto* ancestor : ancestors)
        if (item.sublist && item.sublist->reaches(*ancestor))
          throw std::invalid_argument("a command list cannot contain itself");
      entry.sublist = item.sublist;
    }
  }
  entry.flags = item.flags;
  return entry;
}

std::vector<list_entry> command_list_impl::make_entries(const std::vector<list_item>& items,
                                                        ancestry& ancestors) {
  const auto self = shared_from_this();  // std::bad_weak_ptr when not shared
  // When an item throws, this isn't popped, which does no harm because the insertion's ancestry is
  // discarded with it. Sublists already in block are released too, and their destructors leave
  // their commands.
  ancestors.push_back(this);
  std::vector<detail::command_holder*> joined;
  std::vector<list_entry> block;
  block.reserve(items.size());
  for (const auto& item : items) block.push_back(make_entry(item, joined, ancestors));
  ancestors.pop_back();
  // Only once every item was found do the commands learn of this list.
  for (auto* holder : joined) holder->memberships.insert(self);
  return block;
}

void command_list_impl::insert_block(std::vector<list_entry> block, std::size_t at) {
  entries_.insert(entries_.begin() + std::ptrdiff_t(at), std::make_move_iterator(block.begin()),
                  std::make_move_iterator(block.end()));
  notify_listeners(detail::changed_structure);
}

void command_list_impl::insert_items(const std::vector<list_item>& items, WORD anchor, bool after) {
  ancestry ancestors;
  insert_items_below(items, anchor, after, ancestors);
}

void command_list_impl::insert_items_below(const std::vector<list_item>& items, WORD anchor, bool after,
                                           ancestry& ancestors) {
  auto block = make_entries(items, ancestors);
  // For entries 5, 7, 9, anchor 7 gives position 2 with after and 1 without; an absent anchor 8
  // keeps the default, 3, the end.
  std::size_t at = entries_.size();
  if (anchor == 0) {
    at = after ? entries_.size() : 0;
  } else {
    const auto found = index_of(anchor);
    if (found >= 0) at = std::size_t(found) + (after ? 1 : 0);
  }
  insert_block(std::move(block), at);
}

void command_list_impl::leave_if_unused(detail::command_holder* holder) {
  if (!holder) return;
  // Membership is per list, not per entry, so a second entry of the same command keeps it. Call
  // this after the erase, or the removed entry itself would be found.
  for (const auto& e : entries_)
    if (e.command == holder) return;
  holder->memberships.erase(weak_from_this());
}

void command_list_impl::remove_commands(std::span<const WORD> ids) {
  const std::size_t before = entries_.size();
  for (WORD id : ids) {
    // Each id given takes out one entry, the first match: removing 5 from 5, 7, 5 leaves 7, 5.
    // Separators are never matched.
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [id](const list_entry& e) { return e.command && e.command->cmd.id == id; });
    if (it == entries_.end()) continue;
    auto* holder = it->command;
    entries_.erase(it);
    leave_if_unused(holder);
  }
  if (entries_.size() != before) notify_listeners(detail::changed_structure);
}

void command_list_impl::forget_command(const detail::command_holder& holder) {
  const auto before = entries_.size();
  std::erase_if(entries_, [&](const list_entry& e) { return e.command == &holder; });
  if (entries_.size() != before) notify_listeners(detail::changed_structure);
}

void command_list_impl::replace_entries(std::vector<list_entry> entries) {
  // Leaving comes before joining; the other way round, a command in both the old and the new
  // entries would lose its membership.
  const std::weak_ptr<command_list_impl> self = weak_from_this();
  for (const auto& e : entries_)
    if (e.command) e.command->memberships.erase(self);
  entries_ = std::move(entries);
  for (const auto& e : entries_)
    if (e.command) e.command->memberships.insert(self);
}

void command_list_impl::clear() {
  // The old entries live until the function returns, so their sublists are released only after
  // this list is empty and its listeners are marked.
  const auto old = std::move(entries_);
  entries_.clear();
  const std::weak_ptr<command_list_impl> self = weak_from_this();
  for (const auto& e : old)
    if (e.command) e.command->memberships.erase(self);
  notify_listeners(detail::changed_structure);
}

std::shared_ptr<command_list_impl> command_list_impl::clone_list() const {
  auto copy = std::make_shared<command_list_impl>(site_, 0, 0);
  // A shallow copy: sublists are shared with the original, so an edit inside one shows in both.
  // Name, version and listeners aren't copied, and id and kind are 0.
  copy->entries_ = entries_;
  for (const auto& e : copy->entries_)
    if (e.command) e.command->memberships.insert(copy);
  return copy;
}

std::vector<WORD> command_list_impl::get_command_ids(bool with_separators) const {
  std::vector<WORD> ids;
  for (const auto& e : entries_)
    if (with_separators || e.command) ids.push_back(e.id());
  return ids;
}

void command_list_impl::set_name(std::u16string name, std::uint32_t version) {
  name_ = std::move(name);
  version_ = version;
}

void command_list_impl::check_index(std::size_t index, std::size_t limit) const {
  if (index >= limit) throw std::out_of_range("command list index out of range");
}

void command_list_impl::remove_at(std::size_t index) {
  check_index(index, entries_.size());
  auto* holder = entries_[index].command;
  entries_.erase(entries_.begin() + std::ptrdiff_t(index));
  leave_if_unused(holder);
  notify_listeners(detail::changed_structure);
}

void command_list_impl::insert_command_at(WORD id, std::size_t index) {
  // One past the last entry is allowed here and means append.
  check_index(index, entries_.size() + 1);
  ancestry ancestors;
  insert_block(make_entries({list_item{{}, {}, id, 0}}, ancestors), index);
}

void command_list_impl::insert_separator_at(std::size_t index) { insert_command_at(separator_id, index); }

void command_list_impl::move_item(std::size_t from, std::size_t to) {
  check_index(from, entries_.size());
  check_index(to, entries_.size() + 1);
  if (from == to) return;
  list_entry moved = std::move(entries_[from]);
  entries_.erase(entries_.begin() + std::ptrdiff_t(from));
  // The target is counted before the removal, which shifts later entries down by one. Moving 0 to
  // 3 in A, B, C, D inserts at 2 and gives B, C, A, D.
  const std::size_t at = from < to ? to - 1 : to;
  entries_.insert(entries_.begin() + std::ptrdiff_t(at), std::move(moved));
  notify_listeners(detail::changed_structure);
}

void command_list_impl::swap_items(std::size_t a, std::size_t b) {
  check_index(a, entries_.size());
  check_index(b, entries_.size());
  std::swap(entries_[a], entries_[b]);
  notify_listeners(detail::changed_structure);
}

std::ptrdiff_t command_list_impl::index_of(WORD id) const {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].id() == id) return std::ptrdiff_t(i);
  return -1;
}

void command_list_impl::notify_listeners(std::uint32_t bits) {
  // Walks a copy because expired listeners are erased from the set on the way.
  const std::vector<std::weak_ptr<vis_list>> listeners(listeners_.begin(), listeners_.end());
  for (const auto& weak : listeners) {
    if (auto listener = weak.lock())
      listener->pending_changes |= bits;
    else
      listeners_.erase(weak);
  }
}

// ---- vis_list ---------------------------------------------------------------------------------

namespace {

// Runs `fn` on the list and every sublist reachable from it, each once.
template <class List, class Fn>
void for_list_tree(List& root, Fn&& fn) {
  std::set<const command_list_impl*> seen;
  // The waiting lists are plain pointers, so fn must not change entries or release a sublist of
  // the tree.
  std::vector<List*> pending{&root};
  while (!pending.empty()) {
    auto* list = pending.back();
    pending.pop_back();
    if (!seen.insert(list).second) continue;
    fn(*list);
    for (const auto& e : list->entries())
      if (e.sublist) pending.push_back(e.sublist.get());
  }
}

}  // namespace

bool command_list_impl::reaches(const command_list_impl& target) const {
  bool found = false;
  for_list_tree(*this, [&](const command_list_impl& l) { found |= &l == &target; });
  return found;
}

std::vector<std::shared_ptr<vis_list>> command_list_impl::live_listeners() const {
  std::vector<std::shared_ptr<vis_list>> out;
  // Expired listeners are skipped but stay in the set; notify_listeners is what drops them.
  for (const auto& weak : listeners_)
    if (auto listener = weak.lock()) out.push_back(std::move(listener));
  return out;
}

vis_list::~vis_list() {
  if (!list_) return;
  const std::weak_ptr<vis_list> self = weak_from_this();
  // Walks the tree as it is now. A sublist detached earlier keeps the expired listener until its
  // next notification.
  for_list_tree(*list_, [&](command_list_impl& l) { l.remove_listener(self); });
}

HMENU vis_list::as_menu() { throw std::invalid_argument("Not a menu"); }
std::shared_ptr<vorn::toolbar::toolbar> vis_list::as_toolbar() {
  throw std::invalid_argument("Not a toolbar");
}

void vis_list::register_with_lists() {
  // Not for use in a constructor, where weak_from_this is still empty. Sublists added later aren't
  // listened to until this runs again; repeated registration is harmless because the listeners
  // form a set.
  const std::weak_ptr<vis_list> self = weak_from_this();
  if (list_) for_list_tree(*list_, [&](command_list_impl& l) { l.add_listener(self); });
  refresh(true);
}

// ---- menus ------------------------------------------------------------------------------------

bool entry_shown(const list_entry& entry) {
  if (!entry.sublist) return !entry.command || entry.command->visible;
  if (entry.command && !entry.command->visible) return false;
  // Separators don't count, so a submenu holding only separators and hidden commands is hidden
  // along with its entry. The recursion relies on the lists being free of cycles.
  for (const auto& e : entry.sublist->entries())
    if (e.command && entry_shown(e)) return true;
  return false;
}

std::vector<list_entry> normalize_separators(std::vector<list_entry> entries) {
  std::vector<list_entry> out;
  out.reserve(entries.size());
  for (auto& e : entries) {
    const bool separator = !e.command;
    // A separator is kept only behind a command, which leaves at most one at the end for the pop
    // below. With | as separator, | A | | B | becomes A | B.
    if (separator && (out.empty() || !out.back().command)) continue;
    out.push_back(std::move(e));
  }
  if (!out.empty() && !out.back().command) out.pop_back();
  return out;
}

std::vector<list_entry> shown_entries(const command_list_impl& list) {
  std::vector<list_entry> shown;
  // Filtering has to come first, since hiding a command can bring two separators together: A | B |
  // C with B hidden is A | | C, then A | C.
  for (const auto& e : list.entries())
    if (entry_shown(e)) shown.push_back(e);
  return normalize_separators(std::move(shown));
}

}  // namespace vorn::commands
