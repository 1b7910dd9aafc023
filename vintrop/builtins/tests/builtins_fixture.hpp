// A command site on the headless window system with the shell's commands registered from the
// built-in string table, a rebar and toolbar controls for the root toolbar, and a main window
// that records the commands sent to it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/module.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/input.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"
#include "vintrop/builtins/builtin_commands.hpp"
#include "vintrop/builtins/default_layout.hpp"
#include "vintrop/builtins/state_slots.hpp"
#include "vintrop/commands/command_site_impl.hpp"
#include "vintrop/commands/tests/command_bar_host.hpp"
#include "vintrop/commands/toolbar_list.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/base/services/services_impl.hpp"
#include "vorn/core/text/builtin_strings.hpp"
#include "vorn/core/text/string_catalog.hpp"
#include "vorn/ui/rebar/rebar.hpp"
#include "vorn/ui/text/fonts.hpp"
#include "vorn/ui/toolbar/toolbar.hpp"

namespace builtins_test {

using namespace vorn::commands;
using namespace vintrop::builtins;
namespace hl = tess::headless;

inline std::vector<std::string>& sent() {
  static std::vector<std::string> entries;
  return entries;
}

inline LRESULT main_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COMMAND) sent().push_back("command:" + command_name_utf8(LOWORD(wp)));
  if (msg == WM_CLOSE) {
    sent().push_back("close");
    return 0;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

inline WORD id(std::u16string_view name) { return make_command_id(name); }

struct builtins_site : ::testing::Test, commands_test::command_bar_host {
  void SetUp() override {
    hl::reset();
    sent().clear();
    create_host(u"tess.test.builtins_main", &main_proc);
    ASSERT_TRUE(vorn::install_string_table(catalog, vorn::load_builtin_strings(), true));
    site->attach_window(main, nullptr);
    site->attach_command_bars(this);
    add_default_commands(*site, &catalog, nullptr);
    site->UpdateCommands();
  }
  void TearDown() override {
    site.reset();
    destroy_host();
  }

  // The shown entries of a list: command names, "-" for separators, "name>" for a sublist.
  static std::vector<std::string> shown(const command_list_impl& list) {
    std::vector<std::string> out;
    for (const auto& e : shown_entries(list))
      out.push_back(e.command ? command_name_utf8(e.id()) + (e.sublist ? ">" : "") : "-");
    return out;
  }
  std::shared_ptr<command_list_impl> list(std::u16string_view name) {
    return site->GetCommandList(id(name), false, 0);
  }

  vorn::string_catalog catalog;
  tess::com_ptr<CommandSiteExImpl> site = [] {
    auto v = vorn::com::details::make_value<CommandSiteExImpl>();
    return tess::com_ptr<CommandSiteExImpl>(v.get());
  }();
  hl::driven_clock clock;
};

}  // namespace builtins_test
