// Command lists: named, ordered lists of command ids with separators and nested sublists, the
// content of every menu and toolbar; and the visual lists (menus, toolbars) that show them and
// pick up their changes when the site refreshes.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "vintrop/commands/detail/command_holder.hpp"

namespace vorn::toolbar {
class toolbar;
}

namespace vorn::commands {

class command_list_impl;
class vis_list;

// Entry flags.
inline constexpr std::uint16_t entry_has_sublist = 0x0001;
inline constexpr std::uint16_t entry_new_sublist = 0x0002;
inline constexpr std::uint16_t entry_whole_button_drop = 0x0004;
inline constexpr std::uint16_t entry_emphasised = 0x0040;

// List kind bits.
inline constexpr std::uint32_t list_persisted = 0x01;
inline constexpr std::uint32_t list_toolbar_content = 0x02;
inline constexpr std::uint32_t list_pane_toolbar = 0x08;
inline constexpr std::uint32_t list_user_toolbar = 0x10;
inline constexpr std::uint32_t list_filled_at_run_time = 0x20;

// How deep sublists may nest below a list; deeper nesting is refused like a cycle.
inline constexpr std::size_t max_sublist_depth = 32;

// What callers insert: a command (or separator 0xFFFF) with an optional sublist, shared or
// built from `children`.
struct list_item {
  std::shared_ptr<command_list_impl> sublist;
  std::vector<list_item> children;
  WORD id = separator_id;
  std::uint16_t flags = 0;
};

struct list_entry {
  detail::command_holder* command = nullptr;  // null for a separator
  std::shared_ptr<command_list_impl> sublist;
  std::uint16_t flags = 0;
  bool unresolved = false;

  WORD id() const noexcept { return command ? command->cmd.id : separator_id; }
};

class command_list_base {
 protected:
  ~command_list_base() = default;
};

class command_list_base_ex : public command_list_base {
 public:
  virtual WORD get_list_id() const = 0;
  // Inserts one entry per item as a block: at the start (anchor 0, !after), at the end (anchor 0,
  // after, or anchor absent), or before/behind the first entry with the anchor's id. An item
  // whose sublist contains this list, or sublists nested deeper than max_sublist_depth, throw
  // std::invalid_argument and leave the list unchanged.
  virtual void insert_items(const std::vector<list_item>& items, WORD anchor, bool after) = 0;
  virtual void remove_commands(std::span<const WORD> ids) = 0;
  virtual void clear() = 0;
  virtual std::shared_ptr<command_list_impl> clone_list() const = 0;
  virtual std::vector<WORD> get_command_ids(bool with_separators) const = 0;
  virtual std::size_t entry_count() const = 0;
  virtual void set_name(std::u16string name, std::uint32_t version) = 0;
  virtual const std::u16string& get_name() const = 0;
  virtual std::uint32_t get_version() const = 0;
  // Index arguments outside the list throw std::out_of_range.
  virtual void remove_at(std::size_t index) = 0;
  virtual void insert_command_at(WORD id, std::size_t index) = 0;
  virtual void insert_separator_at(std::size_t index) = 0;
  // Moves the entry at `from` to the insertion point before the entry now at `to`.
  virtual void move_item(std::size_t from, std::size_t to) = 0;
  virtual void swap_items(std::size_t a, std::size_t b) = 0;
  virtual std::uint32_t get_kind() const = 0;
  virtual std::ptrdiff_t index_of(WORD id) const = 0;
  virtual bool contains(WORD id) const = 0;

 protected:
  ~command_list_base_ex() = default;
};

class command_list_impl final : public command_list_base_ex,
                                public std::enable_shared_from_this<command_list_impl> {
 public:
  command_list_impl(detail::command_lookup* site, WORD id, std::uint32_t kind)
      : site_(site), id_(id), kind_(kind) {}
  ~command_list_impl();
  command_list_impl(const command_list_impl&) = delete;
  command_list_impl& operator=(const command_list_impl&) = delete;

  WORD get_list_id() const override { return id_; }
  void insert_items(const std::vector<list_item>& items, WORD anchor, bool after) override;
  void remove_commands(std::span<const WORD> ids) override;
  void clear() override;
  std::shared_ptr<command_list_impl> clone_list() const override;
  std::vector<WORD> get_command_ids(bool with_separators) const override;
  std::size_t entry_count() const override { return entries_.size(); }
  void set_name(std::u16string name, std::uint32_t version) override;
  const std::u16string& get_name() const override { return name_; }
  std::uint32_t get_version() const override { return version_; }
  void remove_at(std::size_t index) override;
  void insert_command_at(WORD id, std::size_t index) override;
  void insert_separator_at(std::size_t index) override;
  void move_item(std::size_t from, std::size_t to) override;
  void swap_items(std::size_t a, std::size_t b) override;
  std::uint32_t get_kind() const override { return kind_; }
  std::ptrdiff_t index_of(WORD id) const override;
  bool contains(WORD id) const override { return index_of(id) >= 0; }

  const std::vector<list_entry>& entries() const noexcept { return entries_; }
  // ORs `bits` into every live visual list showing this list; expired ones are dropped.
  void notify_listeners(std::uint32_t bits);
  void add_listener(const std::weak_ptr<vis_list>& listener) { listeners_.insert(listener); }
  // The live visual lists showing this list, in set order.
  std::vector<std::shared_ptr<vis_list>> live_listeners() const;
  void remove_listener(const std::weak_ptr<vis_list>& listener) { listeners_.erase(listener); }
  std::size_t listener_count() const noexcept { return listeners_.size(); }
  // The first visual list of the set; empty when none or when it has expired.
  std::shared_ptr<vis_list> first_listener() const {
    return listeners_.empty() ? nullptr : listeners_.begin()->lock();
  }
  // Drops a removed command's entries without touching its record (the site removes it).
  void forget_command(const detail::command_holder& holder);
  // Replaces every entry without notifying the listeners (the layout loader refreshes later):
  // the list leaves the commands of its old entries and joins those of the new ones.
  void replace_entries(std::vector<list_entry> entries);
  // Whether `target` is this list or a sublist reachable from it.
  bool reaches(const command_list_impl& target) const;
  // A command's default sub-items as items.
  static std::vector<list_item> sub_items_of(const command& cmd);

 private:
  // The lists an insertion builds below (this list first, then the new sublists).
  using ancestry = std::vector<const command_list_impl*>;

  void insert_items_below(const std::vector<list_item>& items, WORD anchor, bool after, ancestry& ancestors);
  std::vector<list_entry> make_entries(const std::vector<list_item>& items, ancestry& ancestors);
  list_entry make_entry(const list_item& item, std::vector<detail::command_holder*>& joined,
                        ancestry& ancestors);
  // A new anonymous sublist filled with `items`, built one level below `ancestors`.
  std::shared_ptr<command_list_impl> make_sublist(const std::vector<list_item>& items, ancestry& ancestors);
  void join(const std::vector<list_entry>& added);
  // Leaves the command's set of lists when no entry shows it any more.
  void leave_if_unused(detail::command_holder* holder);
  void insert_block(std::vector<list_entry> block, std::size_t at);
  void check_index(std::size_t index, std::size_t limit) const;

  detail::command_lookup* site_;
  std::u16string name_;
  std::uint32_t version_ = 0;
  std::vector<list_entry> entries_;
  std::set<std::weak_ptr<vis_list>, std::owner_less<>> listeners_;
  WORD id_;
  std::uint32_t kind_;
};

// Visual list options.
inline constexpr std::uint32_t vis_user_toolbar = 0x01;
inline constexpr std::uint32_t vis_fixed = 0x02;
inline constexpr std::uint32_t vis_large_buttons = 0x04;
inline constexpr std::uint32_t vis_menu_bar = 0x08;

class vis_list_base {
 public:
  virtual HMENU as_menu() = 0;
  virtual std::shared_ptr<vorn::toolbar::toolbar> as_toolbar() = 0;
  virtual bool is_user_toolbar() const = 0;
  virtual bool is_fixed() const = 0;
  virtual WORD get_list_id() const = 0;
  virtual std::shared_ptr<command_list_impl> get_list() const = 0;
  virtual void show_cues() = 0;
  virtual void restore_cues() = 0;
  virtual void on_menu_key(char16_t ch) = 0;
  virtual bool is_menu_open() const = 0;
  virtual void refresh(bool from_scratch) = 0;
  virtual bool recreate() = 0;

 protected:
  ~vis_list_base() = default;
};

// The common base of menus and toolbars.
class vis_list : public vis_list_base, public std::enable_shared_from_this<vis_list> {
 public:
  vis_list(WORD id, std::shared_ptr<command_list_impl> list, std::uint32_t options)
      : list_(std::move(list)), options_(options), id_(id) {}
  virtual ~vis_list();
  vis_list(const vis_list&) = delete;
  vis_list& operator=(const vis_list&) = delete;

  HMENU as_menu() override;                                       // throws std::invalid_argument "Not a menu"
  std::shared_ptr<vorn::toolbar::toolbar> as_toolbar() override;  // throws "Not a toolbar"
  bool is_user_toolbar() const override { return options_ & vis_user_toolbar; }
  bool is_fixed() const override { return options_ & vis_fixed; }
  WORD get_list_id() const override { return id_; }
  std::shared_ptr<command_list_impl> get_list() const override { return list_; }
  void show_cues() override {}
  void restore_cues() override {}
  void on_menu_key(char16_t) override {}
  bool is_menu_open() const override { return false; }
  // Menu bar only: opens its first menu in keyboard mode (F10, a lone Alt).
  virtual void open_first_menu() {}
  void refresh(bool) override {}
  bool recreate() override { return false; }

  // Listens to the shown list and every sublist reachable from it, then refreshes from scratch.
  void register_with_lists();
  std::uint32_t options() const noexcept { return options_; }
  std::uint32_t kind() const noexcept { return kind_; }
  std::uint32_t pending_changes = 0;
  std::uint8_t remove_mark = 0;

 protected:
  std::uint32_t kind_ = 0;  // 1 menu, 2 toolbar

 private:
  std::shared_ptr<command_list_impl> list_;
  std::uint32_t options_;
  WORD id_;
};

class menu_list final : public vis_list {
 public:
  menu_list(WORD id, std::shared_ptr<command_list_impl> list) : vis_list(id, std::move(list), vis_fixed) {
    kind_ = 1;
  }
  HMENU as_menu() override { return nullptr; }
};

// Whether a menu shows the entry: a separator, or a visible command whose sublist (when it has
// one) shows at least one command entry.
bool entry_shown(const list_entry& entry);
// Collapses runs of separators and drops separators at both ends.
std::vector<list_entry> normalize_separators(std::vector<list_entry> entries);
// The entries a menu shows, separator-normalised.
std::vector<list_entry> shown_entries(const command_list_impl& list);

}  // namespace vorn::commands
