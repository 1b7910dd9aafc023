// The command site's record around each stored command: the command itself, the lists that show
// it, its shortcuts, its pending change bits, its last evaluation and its icon handle.
#pragma once

#include <memory>
#include <set>
#include <vector>

#include "platform/window/accelerators.hpp"
#include "vintrop/commands/command.hpp"

namespace vorn::commands {
class command_list_impl;
}

namespace vorn::commands::detail {

// Change bits ORed into the lists that show a command.
inline constexpr std::uint32_t changed_visible = 0x01;
inline constexpr std::uint32_t changed_enabled = 0x02;
inline constexpr std::uint32_t changed_checked = 0x04;
inline constexpr std::uint32_t changed_text = 0x08;
inline constexpr std::uint32_t changed_structure = 0x10;
inline constexpr std::uint32_t changed_icon_handle = 0x20;
inline constexpr std::uint32_t changed_icon = 0x40;

struct command_holder {
  explicit command_holder(command c) : cmd(std::move(c)) {}
  ~command_holder();
  command_holder(const command_holder&) = delete;
  command_holder& operator=(const command_holder&) = delete;

  command cmd;
  std::set<std::weak_ptr<command_list_impl>, std::owner_less<>> memberships;
  std::vector<ACCEL> shortcuts;
  std::uint32_t change_bits = 0;
  bool visible = false;
  bool enabled = false;
  bool checked = false;
  HICON icon_handle = nullptr;

  bool can_run() const noexcept { return visible && enabled; }
  // ORs `bits` into every live list that shows the command; expired lists are dropped.
  void notify_lists(std::uint32_t bits);
  // Sets one change bit and notifies the lists when it was not yet set.
  void mark_changed(std::uint32_t bit);
};

// What lists and the layout loader need of the site: the stored command of an id and the
// registered lists.
class command_lookup {
 public:
  // Throws item_not_found when the id is not registered.
  virtual command_holder& holder(WORD id) = 0;
  // Null when the id is not registered.
  virtual command_holder* find_holder(WORD id) noexcept = 0;
  // The registered list with that id, made (kind 0) when there is none; id 0 gives a new
  // anonymous list.
  virtual std::shared_ptr<command_list_impl> list_for_id(WORD id) = 0;

 protected:
  ~command_lookup() = default;
};

}  // namespace vorn::commands::detail
