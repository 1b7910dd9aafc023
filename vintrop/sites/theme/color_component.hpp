// The theme colour component: the colour scheme in use (`current`: the main-colour table the
// drawn controls read, and the colour sets other components attach by name) and the schemes the
// user saved by name. It is a settings component ("current", "schemes") that the settings tree
// saves and loads, and the record the theme site works on.
#pragma once

#include <span>
#include <string>
#include <unordered_map>

#include "vorn/core/settings/component.hpp"
#include "vorn/ui/host/color_table.hpp"

namespace vorn::theme::details {

using vorn::nsm::details::com_ptr;
using vorn::nsm::details::IComponent;

struct color_scheme {
  color_table main_colors{};
  std::unordered_map<std::string, com_ptr<IComponent>> other_colors;

  color_scheme() = default;
  // A copy holds clones of the source's children.
  color_scheme(const color_scheme& other);
  // Scheme assignment: the fixed table is copied; a child of a name both have takes the source
  // child's values (same type) or becomes a clone of it (another type); a null source child
  // leaves the target's; a name only the source has is added as a clone; other names stay.
  color_scheme& operator=(const color_scheme& other);
  color_scheme(color_scheme&&) noexcept = default;
  color_scheme& operator=(color_scheme&&) noexcept = default;

  // Every slot unset and every computed member zero; each child is reset, none is removed.
  void reset();
};

struct color_component {
  static constexpr GUID type_id = make_guid("{1CD39D4F-9840-483F-B0B1-9D71B7055400}");

  color_scheme current;
  std::unordered_map<std::string, color_scheme> schemes;

  // Writes the component as one object member. With `omit_unset` unset colours are left out;
  // otherwise they are written as null.
  void write(vorn::nsm::details::writer_context& ctx, std::string_view name, std::uint32_t tag,
             bool omit_unset) const;
  // Reads the object at the reader's position; members in any order, missing ones unchanged;
  // in replace mode the two maps are emptied first.
  void read(vorn::nsm::details::reader_context& ctx);
};

// A new component: all unset, no children, no schemes. Registers the type once per process.
com_ptr<IComponent> create_color_component();

// The colour number 0xAARRGGBB of a colour and back.
std::uint32_t color_to_number(const D2D1_COLOR_F& c) noexcept;
D2D1_COLOR_F color_from_number(std::uint32_t number) noexcept;

// One stored slot of the fixed table: its group, its path inside the group ("hover.fill"), the
// English text of its catalogue key, and where it lives in a color_table.
struct color_slot {
  int group;
  std::string_view path;
  std::string_view text;
  std::size_t offset;

  color_entry& in(color_table& table) const noexcept {
    return *reinterpret_cast<color_entry*>(reinterpret_cast<char*>(&table) + offset);
  }
};

struct color_group_info {
  std::string_view name;  // "default_colors", ...
  std::string_view title;
};

inline constexpr int color_group_count = 7;
extern const color_group_info color_groups[color_group_count];
// The 74 stored slots in table order.
std::span<const color_slot> color_slots() noexcept;

}  // namespace vorn::theme::details
