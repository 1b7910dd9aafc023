// A command site with command bars on the headless window system: a main window that records the
// commands sent to it, a rebar, toolbar controls from a toolbar site, and an owner that records
// where the content was placed.
#pragma once

#include "platform/base/module.hpp"
#include "platform/base/utf.hpp"
#include "platform/window/headless.hpp"
#include "vintrop/commands/tests/command_bar_host.hpp"
#include "vintrop/commands/tests/site_fixture.hpp"
#include "vintrop/commands/toolbar_list.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/base/services/services_impl.hpp"
#include "vorn/ui/menu/menu_loop.hpp"
#include "vorn/ui/menu/menu_window.hpp"
#include "vorn/ui/rebar/rebar.hpp"
#include "vorn/ui/text/fonts.hpp"

namespace commands_test {

namespace hl = tess::headless;
namespace tb = vorn::toolbar;

// The menu bar that takes the main window's Alt keys (null: none).
inline vis_list*& menu_key_target() {
  static vis_list* target = nullptr;
  return target;
}

// Answers "QVX_WM_PROCESSCOMMAND" with the window's user data and records "process:id" and
// "command:id"; Alt keys drive the menu bar as the main window's message hook does.
inline LRESULT main_window_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (auto* menu_bar = menu_key_target(); menu_bar && (msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP)) {
    if (wp != VK_MENU) {
      if (msg == WM_SYSKEYDOWN) menu_bar->on_menu_key(char16_t(wp));
    } else if (msg == WM_SYSKEYDOWN) {
      menu_bar->show_cues();
    } else {
      menu_bar->restore_cues();
    }
    return 0;
  }
  if (msg == vorn::QVX_WM_PROCESSCOMMAND) {
    journal().push_back("process:" + std::to_string(LOWORD(wp)));
    return GetWindowLongPtrW(w, GWLP_USERDATA);
  }
  if (msg == WM_COMMAND) {
    journal().push_back("command:" + std::to_string(LOWORD(wp)));
    return 0;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

struct bars_test : ::testing::Test, command_bar_host {
  void SetUp() override {
    hl::reset();
    journal().clear();
    create_host(u"tess.test.commands_main", &main_window_proc, &bar_colors);
    SetActiveWindow(main);
    SetFocus(main);
    site->attach_window(main, nullptr);
    site->attach_command_bars(this);
    std::vector<command> batch;
    for (const char16_t* name : {u"BrA", u"BrB", u"BrC", u"BrD"}) batch.push_back(make_command(name));
    command placeholder = make_command(u"BrPlaceholder");
    placeholder.flags = command_placeholder;
    batch.push_back(placeholder);
    command parent = make_command(u"BrParent");
    parent.flags = command_default_sub_items;
    parent.sub_items = {id(u"BrC"), id(u"BrD")};
    batch.push_back(parent);
    site->RegisterCommands(batch);
    site->UpdateCommands();
    hl::run_until_idle();
  }
  void TearDown() override {
    menu_key_target() = nullptr;
    vorn::menu::set_loop_idle_step(nullptr);
    site.reset();
    destroy_host();
  }

  static WORD id(const char16_t* name) { return make_command_id(name); }
  static list_item item(const char16_t* name, std::uint16_t flags = 0) { return {{}, {}, id(name), flags}; }
  static list_item separator() { return {}; }
  static tb::toolbar& control(const std::shared_ptr<vis_list>& v) { return *v->as_toolbar(); }
  // The button ids of a toolbar, 0 for separators.
  static std::vector<int> buttons(const std::shared_ptr<vis_list>& v) {
    std::vector<int> ids;
    auto& t = control(v);
    for (std::size_t i = 0; i < t.button_count(); ++i) ids.push_back(t.at(i)->kind() == 1 ? 0 : t.at(i)->id);
    return ids;
  }
  // The bands of the rebar as "name" (hidden: "-name"), rows separated by "|".
  std::string bands() const {
    std::string out;
    for (const auto& e : bar->save_layout().entries) {
      if (e.new_line && !out.empty()) out += '|';
      if (!e.visible) out += '-';
      out += tess::utf16_to_utf8(e.id) + ' ';
    }
    return out;
  }
  // A user toolbar as the Commands page makes it: "tb-NAME" over "cmdlist-NAME".
  std::shared_ptr<vis_list> user_toolbar(const std::u16string& name, const std::vector<list_item>& items) {
    auto list = site->GetCommandList(AddAtomW((u"cmdlist-" + name).c_str()), true, 0x13);
    list->set_name(name, 0);
    list->insert_items(items, 0, true);
    auto t = site->CreateToolbarFromList(main, AddAtomW((u"tb-" + name).c_str()), std::move(list), 0x05);
    site->AddToolbarBand(t);
    return t;
  }

  tess::com_ptr<CommandSiteExImpl> site = make_site();
  hl::driven_clock clock;
};

}  // namespace commands_test
