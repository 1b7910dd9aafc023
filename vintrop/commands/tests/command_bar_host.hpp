// The owner of a command site's command bars on the headless window system: a shown main window
// with a rebar in it and a toolbar site for the toolbar controls; it records where the content
// below the rebar was placed.
#pragma once

#include <memory>
#include <vector>

#include "platform/base/module.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/windows.hpp"
#include "vintrop/commands/command_site_impl.hpp"
#include "vintrop/commands/toolbar_list.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/base/services/services_impl.hpp"
#include "vorn/ui/rebar/rebar.hpp"
#include "vorn/ui/text/fonts.hpp"
#include "vorn/ui/toolbar/toolbar.hpp"

namespace commands_test {

struct command_bar_host : vorn::commands::command_bar_owner {
  // Registers the process's services and the fonts, and makes the main window of `class_name`
  // (1000×500, shown) with the rebar; `colors` null: the rebar's own colours.
  void create_host(const char16_t* class_name, WNDPROC proc,
                   const vorn::rebar::rebar_colors* colors = nullptr) {
    services = vorn::com::details::make_value<vorn::services::ServicesImpl>();
    vorn::services::process_services = services.get();
    vorn::ui::load_font_collection(GetModuleHandleW(nullptr));
    WNDCLASSEXW wc;
    wc.lpfnWndProc = proc;
    wc.lpszClassName = class_name;
    RegisterClassExW(&wc);
    main = CreateWindowExW(0, class_name, u"main", WS_OVERLAPPEDWINDOW, 0, 0, 1000, 500, nullptr, nullptr,
                           nullptr, nullptr);
    ShowWindow(main, SW_SHOW);
    bar = vorn::rebar::make_rebar(0, colors);
    bar->create(main, {0, 0}, vorn::rebar::shrink_rows);
    toolbars = vorn::toolbar::make_site();
  }
  // Destroys what `create_host` made; release the command site first.
  void destroy_host() {
    bar.reset();
    toolbars.reset();
    DestroyWindow(main);
    tess::headless::run_until_idle();
    vorn::services::process_services = nullptr;
  }

  vorn::rebar::rebar* rebar() const override { return bar.get(); }
  std::shared_ptr<vorn::toolbar::toolbar> create_toolbar(std::uint32_t style) override {
    return toolbars->create_toolbar(style);
  }
  void place_below_rebar(int height) override { placements.push_back(height); }

  decltype(vorn::com::details::make_value<vorn::services::ServicesImpl>()) services;
  HWND main = nullptr;
  vorn::rebar::rebar_colors bar_colors = vorn::rebar::light_rebar_colors();  // read at every paint
  std::shared_ptr<vorn::rebar::rebar> bar;
  std::shared_ptr<vorn::toolbar::site> toolbars;
  std::vector<int> placements;
};

}  // namespace commands_test
