/*
 * Keeps commands, the state slots their predicates read, the lists that show them and the handlers
 * that run them. A changed state is stored, told to its subscribers and followed by
 * UpdateCommands, which evaluates the predicates, refreshes lists with pending changes and
 * rebuilds the accelerators. Edits to a command's text, icon or shortcuts mark it changed, and
 * RefreshLists acts on the marks later. In dispatch an id travels through handler lists and
 * windows until one takes it. build_accelerators does nothing until it has once been given a slot
 * for the table, and the active frames are asked only after attach_window supplied them.
 */
#include "vintrop/commands/command_site_impl.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>

#include "platform/base/hresult.hpp"
#include "platform/base/utf.hpp"
#include "platform/gfx/icon.hpp"
#include "platform/window/atoms.hpp"
#include "platform/window/input.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"
#include "vintrop/commands/shortcuts.hpp"
#include "vorn/core/base/window_messages.hpp"

namespace vorn::commands {

using detail::command_holder;

namespace {

bool offered_category(std::u16string_view category) { return !category.empty() && category.front() != u'_'; }

// Leaves cmd out of the order, so after sorting, entries with the same keys stand side by side.
// The merge in SetShortcuts and the binary search in FindCommandByAccel depend on this same order.
bool accel_less(const ACCEL& a, const ACCEL& b) {
  return a.fVirt != b.fVirt ? a.fVirt < b.fVirt : a.key < b.key;
}
bool same_keys(const ACCEL& a, const ACCEL& b) { return a.fVirt == b.fVirt && a.key == b.key; }

// An empty function or a valueless variant becomes the fixed value 0.
void settle(predicate& p) {
  if (p.valueless_by_exception()) {
    p = state_value(0);
  } else if (const auto* fn = std::get_if<predicate_function>(&p); fn && !*fn) {
    // Calling an empty std::function throws std::bad_function_call; a constant 0 simply evaluates
    // to false.
    p = state_value(0);
  }
}

// Expects exactly one bit: 1 gives index 0 and 8 gives index 3, while 0 would give 32.
std::size_t list_index(std::uint32_t priority) { return std::size_t(std::countr_zero(priority)); }

}  // namespace

CommandSiteExImpl::CommandSiteExImpl() = default;

CommandSiteExImpl::~CommandSiteExImpl() {
  // The slot is the caller's memory, so it must outlive the site; it is nulled here so that its
  // owner does not keep a destroyed handle.
  if (accel_slot_ && *accel_slot_) {
    DestroyAcceleratorTable(*accel_slot_);
    *accel_slot_ = nullptr;
  }
  command_bars_.set_menu_bar(nullptr);
  vis_lists_.clear();
  lists_.clear();
  // Lists still held elsewhere must not keep pointers to the records destroyed here.
  for (auto& [id, h] : commands_) {
    // Works on a copy, so the loop stays valid if forget_command alters the memberships.
    const std::vector<std::weak_ptr<command_list_impl>> lists(h->memberships.begin(), h->memberships.end());
    for (const auto& weak : lists)
      if (auto list = weak.lock()) list->forget_command(*h);
  }
}

command_holder& CommandSiteExImpl::holder(WORD id) {
  const auto it = commands_.find(id);
  if (it == commands_.end()) throw item_not_found(id);
  return *it->second;
}

// For callers that expect unknown ids: null instead of the exception holder throws. The pointer
// holds until the command is removed.
command_holder* CommandSiteExImpl::find_holder(WORD id) noexcept {
  const auto it = commands_.find(id);
  return it == commands_.end() ? nullptr : it->second.get();
}

// For id 0 this makes a new list that the site does not keep; see GetCommandList.
std::shared_ptr<command_list_impl> CommandSiteExImpl::list_for_id(WORD id) {
  return GetCommandList(id, true, 0);
}

const command_holder& CommandSiteExImpl::holder(WORD id) const {
  return const_cast<CommandSiteExImpl*>(this)->holder(id);
}

bool CommandSiteExImpl::can_run(WORD id) const noexcept {
  const auto it = commands_.find(id);
  return it != commands_.end() && it->second->can_run();
}

bool CommandSiteExImpl::is_checked(WORD id) const noexcept {
  const auto it = commands_.find(id);
  return it != commands_.end() && it->second->checked;
}

// ---- state slots --------------------------------------------------------------------------------

void CommandSiteExImpl::check_slot(std::size_t slot) const {
  if (slot >= states_.size()) throw std::out_of_range("state slot index out of range");
}

void CommandSiteExImpl::notify_subscribers(std::size_t slot, state_value value) {
  // A snapshot of counted references: listeners may subscribe or unsubscribe while called.
  const std::vector<subscription> snapshot = subscribers_[slot];
  for (const auto& s : snapshot) s.listener->on_state(s.cookie, value);
}

void CommandSiteExImpl::SetStates(std::span<const std::size_t> slots, state_value value) {
  // Checks the whole batch first, so a bad index throws before any slot has changed.
  for (std::size_t slot : slots) check_slot(slot);
  bool changed = false;
  for (std::size_t slot : slots) {
    changed |= states_[slot] != value;
    // Stored before the call, so a listener that reads this slot gets the new value. Slots later
    // in the batch still hold their old ones.
    states_[slot] = value;
    notify_subscribers(slot, value);
  }
  // One update serves the whole batch, however many slots changed.
  if (changed) UpdateCommands();
}

void CommandSiteExImpl::SetStateValues(std::span<const std::pair<std::size_t, state_value>> values) {
  for (const auto& v : values) check_slot(v.first);
  bool changed = false;
  for (const auto& [slot, value] : values) {
    // Unlike SetStates, an unchanged slot is not announced. If a slot occurs twice, the pairs
    // apply in order and the last value stays.
    if (states_[slot] == value) continue;
    states_[slot] = value;
    changed = true;
    notify_subscribers(slot, value);
  }
  if (changed) UpdateCommands();
}

void CommandSiteExImpl::SetState(std::size_t slot, state_value value) {
  check_slot(slot);
  if (states_[slot] == value) return;
  states_[slot] = value;
  notify_subscribers(slot, value);
  UpdateCommands();
}

state_value CommandSiteExImpl::GetState(std::size_t slot) const {
  check_slot(slot);
  return states_[slot];
}

void CommandSiteExImpl::RegisterStates(std::span<const std::uint32_t> identifiers, std::uint64_t* slots) {
  for (std::size_t i = 0; i < identifiers.size(); ++i) {
    // The size is read before the insertion, so with 5 known identifiers a new one gets slot 5; a
    // known identifier keeps its slot and its value.
    const auto [it, added] = state_ids_.emplace(identifiers[i], state_ids_.size());
    if (slots) slots[i] = it->second;
  }
  // The map never shrinks here, so this only appends: new slots start at 0 without subscribers,
  // and existing indexes stay valid.
  states_.resize(state_ids_.size(), 0);
  subscribers_.resize(state_ids_.size());
}

void CommandSiteExImpl::SubscribeState(std::size_t slot, std::uint64_t cookie, IStateListener* listener) {
  check_slot(slot);
  // The listener must not be null, as notify_subscribers calls it unchecked. It is not told the
  // current value, and subscribing twice means two calls for each notification.
  subscribers_[slot].push_back({tess::com_ptr<IStateListener>(listener), cookie});
}

void CommandSiteExImpl::UnsubscribeState(std::size_t slot, IStateListener* listener) {
  check_slot(slot);
  auto& subs = subscribers_[slot];
  // Removes one subscription, so a listener added twice needs two calls; an unknown one is
  // ignored. During a notification the snapshot still calls a listener removed here.
  const auto it = std::find_if(subs.begin(), subs.end(),
                               [&](const subscription& s) { return s.listener.get() == listener; });
  if (it != subs.end()) subs.erase(it);
}

// ---- commands -----------------------------------------------------------------------------------

void CommandSiteExImpl::RegisterCommands(std::vector<command>& batch) {
  std::unique_lock lock(lock_);
  for (auto& c : batch) {
    // Widened even for a duplicate id, and RemoveCommands does not narrow the range again, so an
    // id inside it need not be registered.
    lowest_id_ = std::min(lowest_id_, c.id);
    highest_id_ = std::max(highest_id_, c.id);
    settle(c.visible);
    settle(c.enabled);
    settle(c.checked);
    // Moves out of the caller's vector, duplicates included, so the id is read back from the
    // holder below.
    auto h = std::make_unique<command_holder>(std::move(c));
    const WORD id = h->cmd.id;
    if (commands_.count(id)) continue;  // the first definition stays
    auto* stored = h.get();
    commands_.emplace(id, std::move(h));
    // The index keeps a raw pointer filed under the category. RemoveCommands finds the set by the
    // command's current category, so that text must not change while the command is registered.
    categories_[stored->cmd.category].insert(stored);
  }
}

void CommandSiteExImpl::RemoveCommands(std::span<const WORD> ids) {
  for (WORD id : ids) {
    // An unknown id, or one repeated in the span, throws here with the ids before it already
    // removed.
    command_holder& h = holder(id);
    const std::vector<std::weak_ptr<command_list_impl>> lists(h.memberships.begin(), h.memberships.end());
    for (const auto& weak : lists)
      if (auto list = weak.lock()) list->forget_command(h);
    // Must come before the erase below, which destroys the holder this set points to.
    if (auto cat = categories_.find(h.cmd.category); cat != categories_.end()) cat->second.erase(&h);
    commands_.erase(id);
  }
  build_accelerators();
  RefreshLists();
}

// The reference lasts until the command is removed. Edits made through it mark nothing as changed,
// so RefreshLists does not learn of them from here.
command& CommandSiteExImpl::GetCommand(WORD id) { return holder(id).cmd; }

void CommandSiteExImpl::SetCommandTexts(WORD id, std::u16string text, const std::u16string* description,
                                        bool no_refresh) {
  auto& h = holder(id);
  h.cmd.text = std::move(text);
  h.mark_changed(detail::changed_text);
  // A null description keeps the old one; an empty string clears it.
  if (description) h.cmd.description = *description;
  // With no_refresh the change stays marked for a later RefreshLists, so a series of edits can
  // share one refresh.
  if (!no_refresh) RefreshLists();
}

void CommandSiteExImpl::SetCommandIcon(WORD id, std::uint32_t icon, bool no_refresh) {
  auto& h = holder(id);
  h.cmd.icon = icon;
  h.mark_changed(detail::changed_icon);
  if (!no_refresh) RefreshLists();
}

void CommandSiteExImpl::SetCommandIconHandle(WORD id, HICON icon, bool no_refresh) {
  auto& h = holder(id);
  // The holder owns this copy and the caller keeps its own icon. Copying comes before the destroy,
  // so passing the handle already stored here works too.
  HICON copy = icon ? CopyIcon(icon) : nullptr;
  if (h.icon_handle) {
    // DestroyIcon may overwrite the last error, which a caller could want to read after a failed
    // CopyIcon.
    const DWORD error = GetLastError();
    DestroyIcon(h.icon_handle);
    SetLastError(error);
  }
  h.icon_handle = copy;
  h.mark_changed(detail::changed_icon_handle);
  if (!no_refresh) RefreshLists();
}

void CommandSiteExImpl::evaluate_command(command_holder& h) {
  h.change_bits = 0;
  const state_table states(states_);
  // Any nonzero result counts as true, so a change from 1 to 2 is no change here.
  const bool visible = evaluate(h.cmd.visible, states) != 0;
  const bool enabled = evaluate(h.cmd.enabled, states) != 0;
  const bool checked = evaluate(h.cmd.checked, states) != 0;
  if (visible != h.visible) h.change_bits |= detail::changed_visible;
  if (enabled != h.enabled) h.change_bits |= detail::changed_enabled;
  if (checked != h.checked) h.change_bits |= detail::changed_checked;
  // The new flags are stored before the lists are notified, so a list that reads the holder in
  // response sees current values. If only enabled goes from true to false, change_bits holds just
  // changed_enabled.
  h.visible = visible;
  h.enabled = enabled;
  h.checked = checked;
  if (h.change_bits) h.notify_lists(h.change_bits);
}

void CommandSiteExImpl::UpdateCommands() {
  // Walks the live map, so predicates must not register or remove commands.
  for (auto& [id, h] : commands_) evaluate_command(*h);
  RefreshLists();
  // Runs after the evaluation because collect_accelerators picks among commands by can_run.
  build_accelerators();
}

void CommandSiteExImpl::RefreshLists() {
  // Holds its own references, so a list removed during a refresh stays alive until the loop is
  // done.
  const std::vector<std::shared_ptr<vis_list>> lists = [&] {
    std::vector<std::shared_ptr<vis_list>> out;
    for (const auto& [id, v] : vis_lists_) out.push_back(v);
    return out;
  }();
  for (const auto& v : lists) {
    // Cleared before the work, so a change marked during the refresh is kept for the next pass.
    const std::uint32_t bits = std::exchange(v->pending_changes, 0);
    if (!bits) continue;
    // A structural change registers the list anew instead of refreshing it. Otherwise refresh gets
    // true only for a menu bar with a visibility change.
    if (bits & detail::changed_structure)
      v->register_with_lists();
    else
      v->refresh((v->options() & vis_menu_bar) && (bits & detail::changed_visible));
  }
}

// Returns the counter's value before the step and does not check whether that id is already in
// use.
WORD CommandSiteExImpl::NewCommandId() { return id_counter_++; }

// ---- enumeration --------------------------------------------------------------------------------

void CommandSiteExImpl::EnumCategories(const std::function<void(std::u16string_view)>& callback) const {
  // A category whose commands were all removed is still reported, since RemoveCommands empties its
  // set but keeps the entry.
  for (const auto& [name, holders] : categories_)
    if (offered_category(name)) callback(name);
}

void CommandSiteExImpl::EnumCommands(std::u16string_view category,
                                     const std::function<void(const command&)>& callback, bool sorted) {
  std::vector<const command_holder*> chosen;
  if (category.empty()) {
    for (const auto& [id, h] : commands_) chosen.push_back(h.get());
  } else {
    // The stored key must outlive the site: look it up without inserting the caller's view.
    const auto it = categories_.find(category);
    if (it != categories_.end()) chosen.assign(it->second.begin(), it->second.end());
  }
  std::vector<std::pair<std::u16string, const command*>> offered;
  for (const auto* h : chosen) {
    // Applies to a named category as well, so asking for one that starts with '_' yields nothing.
    if (!offered_category(h->cmd.category)) continue;
    std::u16string name = command_name(h->cmd.id);
    if (!name.empty() && name.front() == u'_') continue;
    if (!sorted) {
      callback(h->cmd);
      continue;
    }
    offered.emplace_back(std::move(name), &h->cmd);
  }
  // Compares UTF-16 code units, not language order: "Zoom" comes before "about" because Z is 90
  // and a is 97. Equal names keep the order in which they were chosen.
  std::stable_sort(offered.begin(), offered.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& o : offered) callback(*o.second);
}

// ---- shortcuts and accelerators -----------------------------------------------------------------

void CommandSiteExImpl::AddShortcutTexts(std::span<const std::pair<std::u16string_view, WORD>> texts) {
  // Everything is parsed before the lock is taken, so a parse that throws leaves the commands
  // untouched.
  std::vector<ACCEL> parsed;
  for (const auto& [text, id] : texts) {
    auto one = parse_shortcut_list(text, id);
    parsed.insert(parsed.end(), one.begin(), one.end());
  }
  std::unique_lock lock(lock_);
  for (const auto& a : parsed) {
    auto& h = holder(a.cmd);
    // Appends to existing shortcuts and does not rebuild the table; the keys take effect with the
    // next build_accelerators, for example through UpdateCommands.
    h.shortcuts.push_back(a);
    h.mark_changed(detail::changed_text);
  }
}

std::vector<std::u16string> CommandSiteExImpl::GetShortcutTexts(WORD id) const {
  std::vector<std::u16string> texts;
  for (const auto& a : holder(id).shortcuts) texts.push_back(accel_to_text(a));
  return texts;
}

void CommandSiteExImpl::SetShortcuts(WORD id, const std::vector<std::u16string>& texts, bool take_over) {
  auto& target = holder(id);
  // Parsed before any owner loses a key, so a parse that throws changes nothing.
  auto fresh = parse_shortcuts(texts, id);
  if (take_over) {
    // A sorted copy serves the merge, while the target keeps the texts' own order.
    auto sorted = fresh;
    std::sort(sorted.begin(), sorted.end(), accel_less);
    auto set = accelerators_.begin();
    // Walks two sorted sequences in step, moving on the smaller side. With keys 65 and 67 in the
    // table and 67 wanted, all with equal flags, the first step skips 65 and the second matches.
    for (auto n = sorted.begin(); n != sorted.end() && set != accelerators_.end();) {
      if (accel_less(*set, *n)) {
        ++set;
      } else if (accel_less(*n, *set)) {
        ++n;
      } else {
        // The owner is the command FindCommandByAccel returns for these keys. A match advances
        // both sides, so other commands that share the keys keep theirs.
        auto& owner = holder(set->cmd);
        const auto it = std::find_if(owner.shortcuts.begin(), owner.shortcuts.end(),
                                     [&](const ACCEL& a) { return same_keys(a, *set); });
        if (it != owner.shortcuts.end()) owner.shortcuts.erase(it);
        owner.mark_changed(detail::changed_text);
        ++set;
        ++n;
      }
    }
  }
  // Comes after the takeover, so a key the target already had is removed from its old list and
  // returns with the new one.
  target.shortcuts = std::move(fresh);
  target.mark_changed(detail::changed_text);
  build_accelerators();
  RefreshLists();
}

WORD CommandSiteExImpl::FindCommandByAccel(const ACCEL& accel) const {
  // Relies on the order collect_accelerators leaves and finds the first entry of a run of equal
  // keys. The flags must match exactly; 0 means no command.
  const auto it = std::lower_bound(accelerators_.begin(), accelerators_.end(), accel, accel_less);
  return it != accelerators_.end() && same_keys(*it, accel) ? it->cmd : 0;
}

std::u16string CommandSiteExImpl::AccelToText(const ACCEL& accel) const { return accel_to_text(accel); }

// Do not store the handle: each rebuild destroys it and puts another, or null, into the slot.
HACCEL CommandSiteExImpl::GetAcceleratorTable() const { return accel_slot_ ? *accel_slot_ : nullptr; }

void CommandSiteExImpl::collect_accelerators() {
  if (*accel_slot_) DestroyAcceleratorTable(*accel_slot_);
  *accel_slot_ = nullptr;
  accelerators_.clear();
  for (const auto& [id, h] : commands_)
    accelerators_.insert(accelerators_.end(), h->shortcuts.begin(), h->shortcuts.end());
  std::stable_sort(accelerators_.begin(), accelerators_.end(), accel_less);
  for (auto run = accelerators_.begin(); run != accelerators_.end();) {
    // A run is the stretch of entries with the same flags and key; commands may share a shortcut.
    const auto end =
        std::find_if(run, accelerators_.end(), [&](const ACCEL& a) { return !same_keys(a, *run); });
    const auto runnable = std::find_if(run, end, [&](const ACCEL& a) { return can_run(a.cmd); });
    // Moves a command that can run to the head, the entry a lookup finds. If 10 cannot run and 11
    // can, the run 10, 11 becomes 11, 10; swapping cmd alone is enough because the keys are equal.
    if (runnable != end && runnable != run) std::swap(runnable->cmd, run->cmd);
    run = end;
  }
  // CreateAcceleratorTableW needs at least one entry, so without shortcuts the slot stays null.
  if (!accelerators_.empty())
    *accel_slot_ = CreateAcceleratorTableW(accelerators_.data(), int(accelerators_.size()));
}

void CommandSiteExImpl::build_accelerators(HACCEL* slot) {
  // Null means rebuild into the slot given earlier. The site keeps the pointer and writes through
  // it on each rebuild.
  if (slot) accel_slot_ = slot;
  if (!accel_slot_) return;
  collect_accelerators();
}

void CommandSiteExImpl::capture_default_shortcuts() {
  // Stored by name, because apply_shortcuts finds the id again through the atom table. Commands
  // without shortcuts are left out, which on applying means they have none.
  default_shortcuts_.accels.clear();
  for (const auto& [id, h] : commands_)
    if (!h->shortcuts.empty()) default_shortcuts_.accels[command_name_utf8(id)] = h->shortcuts;
}

component_ptr CommandSiteExImpl::SaveShortcuts() const {
  details::shortcuts_dto dto;
  for (const auto& [id, h] : commands_)
    if (!h->shortcuts.empty()) dto.accels[command_name_utf8(id)] = h->shortcuts;
  return component_ptr(vorn::nsm::details::make_component(std::move(dto)).get());
}

// Replaces all shortcuts instead of merging: a command the record does not name ends up with none.
void CommandSiteExImpl::apply_shortcuts(const details::shortcuts_dto& dto) {
  for (auto& [id, h] : commands_) {
    h->shortcuts.clear();
    h->mark_changed(detail::changed_text);
  }
  accelerators_.clear();
  for (const auto& [name, list] : dto.accels) {
    if (name.empty()) continue;
    // Command ids are the atoms of their names. FindAtomW gives 0 for an unknown name, so entries
    // for commands that do not exist now are skipped.
    const ATOM id = FindAtomW(tess::utf8_to_utf16(name).c_str());
    const auto it = commands_.find(id);
    if (id == 0 || it == commands_.end()) continue;
    auto& h = *it->second;
    // Atom names ignore case, so two entries can reach the same command; the later one then
    // replaces the earlier.
    h.shortcuts.clear();
    for (ACCEL a : list) {
      a.fVirt = shortcut_flags(a.fVirt);
      // The stored cmd is overwritten, since an atom's number may differ from one session to the
      // next.
      a.cmd = id;
      if (is_valid_accel(a)) h.shortcuts.push_back(a);
    }
    h.mark_changed(detail::changed_text);
  }
  build_accelerators();
  RefreshLists();
}

bool CommandSiteExImpl::LoadShortcuts(vorn::nsm::details::IComponent* dto) {
  // Null or a component of another type changes nothing and still counts as success.
  if (!dto || dto->get_id() != details::shortcuts_dto::type_id) return true;
  apply_shortcuts(vorn::nsm::details::record_of<details::shortcuts_dto>(*dto));
  return true;
}

bool CommandSiteExImpl::ResetShortcuts() {
  // Before capture_default_shortcuts has run this is empty, and the reset then clears every
  // shortcut.
  const auto defaults = default_shortcuts_;
  apply_shortcuts(defaults);
  return true;
}

// ---- lists and menus ----------------------------------------------------------------------------

std::shared_ptr<command_list_impl> CommandSiteExImpl::GetCommandList(WORD id, bool create,
                                                                     std::uint32_t kind) {
  // Remembers whether the caller named an id. A list made for id 0 carries a fresh id but is not
  // entered in lists_, so the caller must keep it alive.
  const WORD asked = id;
  if (create && id == 0) id = NewCommandId();
  // An existing list is returned as it is; the kind passed in is ignored.
  if (const auto it = lists_.find(id); it != lists_.end()) return it->second;
  if (!create) throw item_not_found(id);
  auto list = std::make_shared<command_list_impl>(lookup(), id, kind);
  if (asked != 0) lists_.emplace(id, list);
  return list;
}

// Drops only the site's reference, so a list held elsewhere lives on; an unknown id is ignored.
void CommandSiteExImpl::RemoveCommandList(WORD id) { lists_.erase(id); }

std::shared_ptr<vis_list> CommandSiteExImpl::add_menu(WORD id, std::shared_ptr<command_list_impl> list) {
  if (id == 0) id = NewCommandId();
  if (vis_lists_.count(id)) throw item_already_exists();
  auto menu = std::make_shared<menu_list>(id, std::move(list));
  // Stored only after registration, so if that throws the id stays free.
  menu->register_with_lists();
  vis_lists_.emplace(id, menu);
  return menu;
}

std::shared_ptr<vis_list> CommandSiteExImpl::CreateMenuFromItems(WORD id,
                                                                 const std::vector<list_item>& items) {
  // Tested before the items are built into a list. Id 0 passes, as add_menu picks its id.
  if (id != 0 && vis_lists_.count(id)) throw item_already_exists();
  auto list = std::make_shared<command_list_impl>(lookup(), 0, 0);
  list->insert_items(items, 0, true);
  return add_menu(id, std::move(list));
}

std::shared_ptr<vis_list> CommandSiteExImpl::CreateMenuFromList(WORD id,
                                                                std::shared_ptr<command_list_impl>&& list) {
  return add_menu(id, std::move(list));
}

std::shared_ptr<vis_list> CommandSiteExImpl::CreateMenuSharingList(
    WORD id, const std::shared_ptr<command_list_impl>& list) {
  return add_menu(id, list);
}

std::shared_ptr<vis_list> CommandSiteExImpl::GetVisList(WORD id) {
  const auto it = vis_lists_.find(id);
  if (it == vis_lists_.end()) throw item_not_found(id);
  return it->second;
}

void CommandSiteExImpl::EnumVisLists(
    const std::function<void(std::u16string_view, WORD, const std::shared_ptr<vis_list>&)>& callback,
    std::uint32_t kind_mask, bool user_toolbars_only) {
  // Iterates over a copy, so the callback may create or remove visual lists; one removed meanwhile
  // is still reported.
  const auto snapshot = vis_lists_;
  for (const auto& [id, v] : snapshot) {
    if (!(v->kind() & kind_mask) || (user_toolbars_only && !v->is_user_toolbar())) continue;
    callback(id_name(id), id, v);
  }
}

void CommandSiteExImpl::EnumCommandLists(
    const std::function<void(std::u16string_view, WORD, const std::shared_ptr<command_list_impl>&)>& callback,
    std::uint32_t kind_mask) {
  const auto snapshot = lists_;
  // Needs every bit, where EnumVisLists accepts any: with mask 3, a kind of 1 passes there and
  // fails here. Mask 0 matches every list here and none there.
  for (const auto& [id, list] : snapshot)
    if ((list->get_kind() & kind_mask) == kind_mask) callback(id_name(id), id, list);
}

std::shared_ptr<vis_list> CommandSiteExImpl::GetToolbarList(const command_list_impl& list) const {
  return list.first_listener();
}

// ---- dispatch -----------------------------------------------------------------------------------

void CommandSiteExImpl::attach_window(HWND main_window, const active_frames* frames) noexcept {
  // Neither is owned: frames must stay valid as long as commands are dispatched.
  main_window_ = main_window;
  frames_ = frames;
}

void CommandSiteExImpl::AddHandler(ICommandHandler* handler, std::uint32_t mask) {
  // Enters the handler once for each bit set, so mask 9 puts it into the lists for 1 and 8. Adding
  // it twice makes it be asked twice, and RemoveHandler takes out one entry per bit.
  for (std::uint32_t bit = 1; bit <= 8; bit <<= 1)
    if (mask & bit) handlers_[list_index(bit)].emplace_back(handler);
}

void CommandSiteExImpl::RemoveHandler(ICommandHandler* handler, std::uint32_t mask) {
  for (std::uint32_t bit = 1; bit <= 8; bit <<= 1) {
    if (!(mask & bit)) continue;
    auto& list = handlers_[list_index(bit)];
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& h) { return h.get() == handler; });
    if (it != list.end()) list.erase(it);
  }
}

bool CommandSiteExImpl::ask_handlers(std::uint32_t priority, WORD id) {
  // A snapshot of counted references: handlers may add or remove handlers while they run.
  const auto snapshot = handlers_[list_index(priority)];
  for (const auto& h : snapshot)
    if (h->handle(id, priority)) return true;
  return false;
}

bool CommandSiteExImpl::ask_window(HWND window, WORD id, WORD code, LPARAM lparam) {
  return SendMessageW(window, vorn::QVX_WM_PROCESSCOMMAND, MAKEWPARAM(id, code), lparam) != 0;
}

bool CommandSiteExImpl::dispatch_command(WORD id, WORD code, LPARAM lparam) {
  const auto it = commands_.find(id);
  // Stops only a registered command that cannot run; an unregistered id still goes through
  // handlers and windows.
  if (it != commands_.end() && !it->second->can_run()) return false;
  if (ask_handlers(priority_first, id)) return true;
  // Climbs from the focus and stops before the main window, whose handling of this message leads
  // back here through route_command.
  for (HWND w = GetFocus(); w && w != main_window_;) {
    if (ask_window(w, id, code, lparam)) return true;
    HWND next = GetParent(w);
    // GetParent gives no owner for an overlapped window, so the owner is asked for separately. If
    // w was destroyed meanwhile, both calls fail and the walk ends.
    w = next ? next : GetWindow(w, GW_OWNER);
  }
  if (ask_handlers(priority_after_focus, id)) return true;
  if (frames_) {
    // The document frame goes before the tool frame. A frame the focus walk has passed may be
    // asked a second time.
    if (HWND doc = frames_->document_frame_window(); doc && ask_window(doc, id, code, lparam)) return true;
    if (HWND tool = frames_->tool_frame_window(); tool && ask_window(tool, id, code, lparam)) return true;
  }
  if (ask_handlers(priority_after_frames, id)) return true;
  // Looked up again: a handler may have removed the command.
  if (const auto again = commands_.find(id); again != commands_.end() && again->second->cmd.handler) {
    // A copy, because the handler may remove its own command and would otherwise destroy the
    // function while it runs.
    const auto handler = again->second->cmd.handler;
    if (handler(id)) return true;
  }
  return ask_handlers(priority_last, id);
}

// Asks just the given window, without the handlers or the focus walk, and returns that window's
// own result.
LRESULT CommandSiteExImpl::ProcessCommand(WORD id, HWND window, WORD code) {
  return SendMessageW(window, vorn::QVX_WM_PROCESSCOMMAND, MAKEWPARAM(id, code), 0);
}

// The high word is 0, so this arrives like a menu choice and route_command's check for
// accelerators does not apply. The call returns after the main window has handled it.
void CommandSiteExImpl::ExecuteCommand(WORD id) { SendMessageW(main_window_, WM_COMMAND, id, 0); }

}  // namespace vorn::commands
