// The saved keyboard shortcuts: for every command that has shortcuts, its name and its
// accelerators (the command word is not stored). Saved with the settings as a component.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/window/accelerators.hpp"
#include "vorn/core/settings/component.hpp"

namespace vorn::commands::details {

struct shortcuts_dto {
  static constexpr GUID type_id = make_guid("{2B6D386F-314E-49CB-BBF8-96D5405578DD}");

  std::unordered_map<std::string, std::vector<ACCEL>> accels;

  void write(vorn::nsm::details::writer_context& ctx, std::string_view name, std::uint32_t tag) const;
  // Entries with flags other than the shortcut modifiers lose those bits; entries without
  // FVIRTKEY or with a key outside 1..0xFE are dropped.
  void read(vorn::nsm::details::reader_context& ctx);
};

}  // namespace vorn::commands::details
