/*
 * Converts a command list to stored item records and loads such records back into lists. Both
 * directions recurse through sublists and are bounded by max_sublist_depth. Loading resolves names
 * to commands, carries the chain of lists being filled to detect cycles, and swaps in a list's new
 * entries only after all its records have been tried.
 */
#include "vintrop/commands/toolbar_layout.hpp"

#include <algorithm>

#include "platform/window/atoms.hpp"

namespace vorn::commands {

using details::item_record;

namespace {

std::vector<item_record> records_of(const command_list_impl& list, std::size_t depth) {
  std::vector<item_record> records;
  if (list.get_kind() & list_filled_at_run_time) return records;
  for (const auto& e : list.entries()) {
    item_record& r = records.emplace_back();
    r.id = e.command ? id_name(e.id()) : std::u16string();
    r.flags = e.flags;
    if (!e.sublist) continue;
    auto& sub = r.sublist.emplace();
    const WORD sub_id = e.sublist->get_list_id();
    sub.id = id_name(sub_id);
    // A run-time list gets a content that is present but empty, so loading still attaches the list
    // by its id. Without it, loading would take the default sub-items path instead.
    if (e.sublist->get_kind() & list_filled_at_run_time)
      sub.commands.emplace();
    else if (sub_id != 0 && depth + 1 < max_sublist_depth)
      sub.commands = records_of(*e.sublist, depth + 1);
  }
  return records;
}

// The lists a record is being loaded into, innermost last.
using load_chain = std::vector<const command_list_impl*>;

bool load_records(command_list_impl& list, const std::vector<item_record>& records, std::uint32_t version,
                  detail::command_lookup& site, load_chain& chain);

// Builds one entry; false when the record cannot be used (the entry is dropped).
bool make_entry_from_record(list_entry& entry, const item_record& record, detail::command_lookup& site,
                            load_chain& chain) {
  entry.flags = std::uint16_t(record.flags);
  entry.unresolved = false;
  if (record.id.empty()) return true;
  // A name that no command has is not added to the atom table.
  const WORD id = FindAtomW(record.id.c_str());
  entry.command = id ? site.find_holder(id) : nullptr;
  if (!entry.command) {
    entry.unresolved = true;
    return false;
  }
  if (record.sublist && record.sublist->commands) {
    const auto& sub = *record.sublist;
    // The chain already holds the list being filled, so with a cap of N sublists reach level N -
    // 1, the same depth to which records_of writes content.
    if (chain.size() >= max_sublist_depth) {
      entry.unresolved = true;
      return false;
    }
    const WORD sub_id = sub.id.empty() ? WORD(0) : AddAtomW(sub.id.c_str());
    auto sublist = site.list_for_id(sub_id);
    if (std::find(chain.begin(), chain.end(), sublist.get()) != chain.end()) {
      entry.unresolved = true;
      return false;
    }
    if (!(sublist->get_kind() & list_filled_at_run_time))
      load_records(*sublist, *sub.commands, 0, site, chain);
    // The sublist may hold entries that did not come from this record: a run-time list is not
    // loaded, and a list whose version is not 0 refuses the load. Such entries can still lead back
    // to a list in the chain.
    for (const auto* l : chain) {
      if (sublist->reaches(*l)) {  // it leads back through lists it was not loaded from
        entry.unresolved = true;
        return false;
      }
    }
    entry.sublist = std::move(sublist);
    return true;
  }
  const command& cmd = entry.command->cmd;
  if (cmd.flags & command_default_sub_items) {
    entry.sublist = site.list_for_id(0);
    entry.sublist->insert_items(command_list_impl::sub_items_of(cmd), 0, true);
  }
  return true;
}

bool load_records(command_list_impl& list, const std::vector<item_record>& records, std::uint32_t version,
                  detail::command_lookup& site, load_chain& chain) {
  if (version != list.get_version()) return false;
  chain.push_back(&list);
  std::vector<list_entry> entries(records.size());
  bool all = true;
  // Each record is tried even after one has failed, so a bad record costs only its own entry.
  for (std::size_t i = 0; i < records.size(); ++i)
    all &= make_entry_from_record(entries[i], records[i], site, chain);
  chain.pop_back();
  if (!all) std::erase_if(entries, [](const list_entry& e) { return e.unresolved; });
  list.replace_entries(std::move(entries));
  return true;
}

}  // namespace

std::vector<item_record> list_to_records(const command_list_impl& list) { return records_of(list, 0); }

bool load_items(command_list_impl& list, const std::vector<item_record>& records, std::uint32_t version,
                detail::command_lookup& site) {
  load_chain chain;
  return load_records(list, records, version, site, chain);
}

}  // namespace vorn::commands
