// One popup menu item and the list of them (an empty optional is a separator), plus the
// alignment of a menu to its anchor point.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/gfx/icon.hpp"
#include "vorn/ui/host/ui_element.hpp"

namespace vorn::svg {
using imagehash_t = std::uint32_t;
}

namespace vorn::menu {

enum class item_flags : std::uint32_t { checked = 1, disabled = 2, default_item = 4, has_submenu = 8 };

struct item;
using item_list = std::vector<std::optional<item>>;

struct item {
  std::uint16_t id = 0xFFFF;
  std::u16string text;                                         // markup with "&" access-key markers
  std::u16string shortcut;                                     // plain text, shown trailing
  std::variant<std::monostate, svg::imagehash_t, HICON> icon;  // the HICON stays the caller's
  std::uint32_t flags = 0;
  std::function<item_list()> submenu;

  bool has(item_flags f) const { return (flags & static_cast<std::uint32_t>(f)) != 0; }
};

enum class alignment_t : std::uint32_t { right = 1, bottom = 2 };
using alignment = details::flags<alignment_t>;

}  // namespace vorn::menu
