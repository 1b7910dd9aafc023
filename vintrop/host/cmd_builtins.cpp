// vintrophost builtins: the shell's command site alone (no packages, no frames): its categories,
// the offered commands by name, the default shortcuts as stored JSON, the accelerator set with
// command names, and the shown entries of each default menu.
#include <cstdio>
#include <string>

#include "platform/base/utf.hpp"
#include "vintrop/builtins/builtin_commands.hpp"
#include "vintrop/builtins/default_layout.hpp"
#include "vintrop/commands/command_site_impl.hpp"
#include "vintrop/commands/menu_items.hpp"
#include "vintrop/commands/shortcuts.hpp"
#include "vintrop/host/command.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/settings/nsm/json.hpp"
#include "vorn/core/settings/record_fields.hpp"

namespace {

using namespace vorn::commands;

// Formats a number as 0x and upper-case hex. The digits argument is a minimum width filled with
// zeros, so hex(5, 2) gives 0x05, while a larger value widens instead of being cut. A 32-bit value
// needs at most 8 digits, which fits the buffer with the prefix and terminator.
std::string hex(std::uint32_t value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%0*X", digits, value);
  return buffer;
}

std::string shortcuts_json(const CommandSiteExImpl& site) {
  const auto component = site.SaveShortcuts();
  std::string out;
  // The writer is built over out, so the write() call below is what fills the string that is
  // returned.
  vorn::nsm::details::writer_context ctx(std::make_shared<vorn::nsm::details::json::json>(out));
  vorn::nsm::details::record_of<details::shortcuts_dto>(*component)
      .write(ctx, {}, vorn::settings::details::tag_object);
  return out;
}

void print_menu(std::u16string_view name, const command_list_impl& list, std::string& out) {
  out += tess::utf16_to_utf8(name) + ":\n";
  // An empty item stands for a separator and has no id or icon to read, so it becomes a dash and
  // the loop moves on.
  for (const auto& item : get_items(shown_entries(list))) {
    if (!item) {
      out += "  -\n";
      continue;
    }
    // Stays 0 unless the icon variant holds an image hash, so an entry with another kind of icon
    // prints 0x00000000.
    std::uint32_t icon = 0;
    if (const auto* hash = std::get_if<vorn::svg::imagehash_t>(&item->icon)) icon = *hash;
    out += "  " + command_name_utf8(item->id) + " \"" + tess::utf16_to_utf8(item->shortcut) + "\" " +
           hex(icon, 8) + " " + hex(item->flags, 2) + "\n";
  }
}

int run_builtins(const vintrophost::args_t& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "usage: vintrophost builtins\n");
    return 2;
  }
  // The commands are registered first, then the menus are built, and UpdateCommands() runs before
  // anything is listed. All sections below read this one site.
  auto site = vorn::com::details::make_value<CommandSiteExImpl>();
  vintrop::builtins::add_default_commands(*site, nullptr, nullptr);
  vintrop::builtins::build_default_menus(*site, nullptr);
  site->UpdateCommands();
  HACCEL table = nullptr;
  site->build_accelerators(&table);

  std::string out = "categories:\n";
  site->EnumCategories([&](std::u16string_view c) { out += "  " + tess::utf16_to_utf8(c) + "\n"; });
  out += "offered:\n";
  site->EnumCommands(
      u"", [&](const command& c) { out += "  " + command_name_utf8(c.id) + "\n"; }, true);
  out += "shortcuts:\n  " + shortcuts_json(*site) + "\n";
  out += "accelerators:\n";
  // The columns are modifier flags, key, printed shortcut and command name. Ctrl+S as a virtual
  // key has the flags 0x01 | 0x08 and the key 0x53, so its line starts with 0x09 0x0053.
  for (const ACCEL& a : site->accelerator_set())
    out += "  " + hex(a.fVirt, 2) + " " + hex(a.key, 4) + " " + tess::utf16_to_utf8(accel_to_text(a)) + " " +
           command_name_utf8(a.cmd) + "\n";
  out += "menus:\n";
  for (const auto name : vintrop::builtins::default_menu_names())
    print_menu(name, *site->GetCommandList(make_command_id(name), false, 0), out);
  // These two header menus are reached through GetVisList() and its inner list, not through
  // GetCommandList() as above, but print in the same form.
  for (const auto name : {vintrop::builtins::tool_window_header_menu, vintrop::builtins::view_header_menu})
    print_menu(name, *site->GetVisList(make_command_id(name))->get_list(), out);
  std::fputs(out.c_str(), stdout);
  return 0;
}

vintrophost::command_registration builtins_reg{{"builtins", "builtins", &run_builtins}};

}  // namespace
