// A command of the application: its texts, category, the predicates that decide whether it is
// visible, enabled and checked, its own handler and icon. Command ids are atoms of the process's
// local atom table (0xC000..0xFFFF); 0xFFFF in a list marks a separator.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/types.hpp"

namespace vorn::commands {

// A state slot's value: opaque, pointer-sized.
using state_value = std::uintptr_t;

inline constexpr WORD separator_id = 0xFFFF;

// The state slots as predicates read them; a slot index outside the table throws
// std::out_of_range.
class state_table {
 public:
  explicit state_table(std::span<const state_value> values) noexcept : values_(values) {}
  state_value operator[](std::size_t slot) const {
    if (slot >= values_.size()) throw std::out_of_range("state slot index out of range");
    return values_[slot];
  }
  std::size_t size() const noexcept { return values_.size(); }

 private:
  std::span<const state_value> values_;
};

// Either a fixed value or a function of the state table; it holds when the value is non-zero.
// An empty function counts as the fixed value 0.
using predicate_function = std::function<state_value(const state_table&)>;
using predicate = std::variant<state_value, predicate_function>;

state_value evaluate(const predicate& p, const state_table& states);

// Command flags.
inline constexpr std::uint32_t command_text_label = 0x1;
inline constexpr std::uint32_t command_placeholder = 0x2;
inline constexpr std::uint32_t command_control_item = 0x4;
inline constexpr std::uint32_t command_default_sub_items = 0x8;

using command_handler = std::function<bool(WORD id)>;
// Makes (mode 0) or resizes (mode 1) the window of a control item; width in pixels.
using control_factory = std::function<HWND(HWND window, std::uint64_t width, std::int32_t mode)>;

struct command {
  std::u16string text;  // '&' marks a mnemonic
  std::u16string description;
  std::u16string_view category;  // static text; empty or '_'-prefixed categories are not offered
  predicate visible = state_value(0);
  predicate enabled = state_value(0);
  predicate checked = state_value(0);
  command_handler handler;
  control_factory factory;
  std::uint32_t icon = 0;
  WORD id = 0;
  std::uint32_t flags = 0;
  HWND control_window = nullptr;
  std::uint64_t control_width = 0;
  std::vector<std::uint32_t> sub_items;
};

// The id of the command named `name` (its atom).
WORD make_command_id(std::u16string_view name);
// The full name of a command id as the atom table gives it ("#n" for an integer atom).
std::u16string command_name(WORD id);
std::string command_name_utf8(WORD id);
// The atom name of a command or list id; empty for 0 (an anonymous list).
std::u16string id_name(WORD id);

class item_not_found : public std::runtime_error {
 public:
  explicit item_not_found(WORD id);
};

class item_already_exists : public std::runtime_error {
 public:
  item_already_exists() : std::runtime_error("Specified item already exists in a collection") {}
};

}  // namespace vorn::commands
