// The headless fixture of the keyboard and toolbar pages: the settings environment, a main window
// with a rebar and toolbar controls, and a command site holding the shell's own commands and
// shortcuts; a sheet that counts modified reports and a message box that answers from a queue.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "vintrop/builtins/builtin_commands.hpp"
#include "vintrop/commands/command_bar_manager.hpp"
#include "vintrop/commands/command_site_impl.hpp"
#include "vintrop/settings_ui/keyboard_page.hpp"
#include "vintrop/settings_ui/tests/settings_fixture.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/ui/rebar/rebar.hpp"
#include "vorn/ui/toolbar/toolbar.hpp"

namespace settings_test {

// Builds a main window with a rebar and a filled command site, so that a page can be created under
// it and edit real commands. The fixture is itself the command bar owner: the site asks it for the
// rebar and for new toolbars, so both sources must exist before the site is attached. Pages report
// changes to the sheet and ask questions through the recording box, and a test reads both
// afterwards.
struct test_sheet final : vorn::settings::ISettingsSheet {
  bool is_indexing() override { return indexing; }
  // Counts reports of true for whichever page sends them; false does not lower the count, so
  // is_modified stays true after the first one.
  void set_modified(vorn::settings::ISettingsPage*, bool modified) override {
    if (modified) ++modified_reports;
  }
  bool is_modified(vorn::settings::ISettingsPage*) override { return modified_reports > 0; }
  void press_ok() override {}
  bool indexing = false;
  int modified_reports = 0;
};

class CommandPagesFixture : public SettingsFixture, public vorn::commands::command_bar_owner {
 protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    environment();
    WNDCLASSEXW wc;
    wc.lpfnWndProc = &DefWindowProcW;
    wc.lpszClassName = u"tess.test.command_pages_main";
    RegisterClassExW(&wc);
    main = CreateWindowExW(0, wc.lpszClassName, u"main", WS_OVERLAPPEDWINDOW, 0, 0, 1000, 600, nullptr,
                           nullptr, nullptr, nullptr);
    ShowWindow(main, SW_SHOW);
    bar = vorn::rebar::make_rebar(0, nullptr);
    bar->create(main, {0, 0}, vorn::rebar::shrink_rows);
    toolbar_site = vorn::toolbar::make_site();
    site = vorn::com::details::make_value<vorn::commands::CommandSiteExImpl>();
    site->attach_window(main, nullptr);
    site->attach_command_bars(this);
    // The commands come first, so that the captured default shortcuts are those of the built-in
    // commands, before a test changes any.
    vintrop::builtins::add_default_commands(*site, &environment().catalog(), nullptr);
    site->UpdateCommands();
    site->capture_default_shortcuts();
    site->build_accelerators(&accelerators);
    tess::headless::run_until_idle();
  }
  // The site goes before the rebar, toolbar site and window it was attached to.
  void TearDown() override {
    site.reset();
    bar.reset();
    toolbar_site.reset();
    DestroyWindow(main);
    tess::headless::run_until_idle();
    SettingsFixture::TearDown();
  }

  // Borrowed pointer, null before SetUp has made the rebar and after TearDown has reset it.
  vorn::rebar::rebar* rebar() const override { return bar.get(); }
  std::shared_ptr<vorn::toolbar::toolbar> create_toolbar(std::uint32_t style) override {
    return toolbar_site->create_toolbar(style);
  }
  void place_below_rebar(int) override {}

  // Answers message boxes from `answers` (IDOK when empty) and records their texts.
  vorn::settings::message_box_function recording_box() {
    // Captures the fixture, so the function must not outlive it. With answers {IDNO, IDYES} the
    // third box gets IDOK.
    return [this](HWND, std::u16string_view text, const vorn::ui::message_box_options&) {
      shown.push_back(tess::utf16_to_utf8(text));
      if (answers.empty()) return std::int32_t(IDOK);
      const std::int32_t answer = answers.front();
      answers.pop_front();
      return answer;
    };
  }

  HWND main = nullptr;
  HACCEL accelerators = nullptr;
  std::shared_ptr<vorn::rebar::rebar> bar;
  std::shared_ptr<vorn::toolbar::site> toolbar_site;
  // decltype takes the holder type that make_value returns without calling it.
  decltype(vorn::com::details::make_value<vorn::commands::CommandSiteExImpl>()) site;
  test_sheet sheet;
  std::deque<std::int32_t> answers;
  std::vector<std::string> shown;
};

}  // namespace settings_test
