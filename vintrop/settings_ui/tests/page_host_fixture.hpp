// The fixture of the storage and Language page tests: a fresh registry and program folder, a
// settings store configured on them, a page host that records message boxes, restarts and
// language switches and answers questions from a script, and the Settings dialog over one page.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry/hive_location.hpp"
#include "platform/window/input.hpp"
#include "vintrop/settings_ui/page_host.hpp"
#include "vintrop/settings_ui/tests/settings_fixture.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/settings/settings_store.hpp"

namespace settings_test {

class PageHostFixture : public SettingsFixture {
 protected:
  // Derived fixtures call this first, since they build on the folder and the store. The
  // configuration directory and the machine root are redirected before the store is made, so that
  // it never works on the user's own settings.
  void SetUp() override {
    SettingsFixture::SetUp();
    environment();  // the process's services
    std::string templ = (std::filesystem::temp_directory_path() / "tess-pages-XXXXXX").string();
    // mkdtemp replaces the six X characters in place and creates the folder, so it needs a
    // writable string. The unique name keeps tests that run side by side apart.
    folder = mkdtemp(templ.data());
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    tess::registry::set_machine_root(folder / "machine");
    program = folder / "program";
    std::filesystem::create_directories(program);
    store = fresh_store();
    host.message_box = [this](HWND, std::u16string_view text, const vorn::ui::message_box_options& options) {
      messages.push_back(tess::utf16_to_utf8(text));
      // Only boxes with button set 4 use up the script. With one answer queued, the first such box
      // gets it and the next gets 7; other boxes get 1 and leave the queue alone.
      if (options.button_set == 4 && !answers.empty()) {
        const std::int32_t answer = answers.front();
        answers.pop_front();
        return answer;
      }
      return options.button_set == 4 ? 7 : 1;
    };
    host.restart = [this](std::u16string question) { restarts.push_back(tess::utf16_to_utf8(question)); };
    // Records the code, with " silent" added for a silent switch, and stores it as a successful
    // switch would. A dialog opened later in the same test therefore starts from the new language.
    host.set_language = [this](HWND, std::u16string code, bool silent) {
      languages.push_back(tess::utf16_to_utf8(code) + (silent ? " silent" : ""));
      store->root().language.currentLanguage = code;
      return true;
    };
    host.product_name = [] { return std::u16string(u"Tess"); };
  }
  void TearDown() override {
    // The dialog goes first because its page may still use the store and the host. The folder is
    // removed last, and a failure to remove it is ignored rather than thrown.
    close_dialog();
    SettingsFixture::TearDown();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  std::unique_ptr<vorn::settings::settings_store> fresh_store() {
    auto s = std::make_unique<vorn::settings::settings_store>();
    s->configure(u"Tess", {3, 7, 0, 0}, program);
    // Runs background work on the spot, so its effects are there when the call returns and tests
    // need not wait.
    s->run_in_background = [](std::function<void()> work) { work(); };
    return s;
  }

  // Opens the Settings dialog on the one page `make` gives.
  template <class Page>
  void open(std::function<vorn::settings::page_ptr()> make) {
    vorn::settings::settings_dialog_context context;
    context.catalog = &environment().catalog();
    context.await_index = [] {};
    context.search = [](std::u16string_view) { return std::vector<std::u16string>{}; };
    // The factory is copied into the lambda, so it stays valid for as long as the dialog keeps its
    // context.
    context.pages = [make](const vorn::settings::page_callback& callback) { callback(make()); };
    dialog = std::make_unique<vorn::settings::settings_dlg>(u"", false, std::move(context));
    dialog->create_modeless(nullptr);
    ShowWindow(dialog->hwnd, SW_SHOW);
    tess::headless::run_until_idle();
    page = dialog->current_page()->window;
    // Page must be the type that make really creates, as the cast is not checked. Both this
    // pointer and the window handle go stale when the dialog closes, until the next open sets them
    // again.
    page_object = static_cast<Page*>(dialog->current_page()->page.get());
  }
  // OK or Cancel, then the dialog's window goes as the dialog's owner would destroy it.
  void press(int button) {
    SendMessageW(dialog->hwnd, WM_COMMAND, WPARAM(button), 0);
    tess::headless::run_until_idle();
  }
  // Messages run between destroying the window and deleting the object, so late ones still find
  // the dialog alive. A second call only drains the queue, which lets TearDown follow a test that
  // has closed it already.
  void close_dialog() {
    if (dialog && IsWindow(dialog->hwnd)) DestroyWindow(dialog->hwnd);
    tess::headless::run_until_idle();
    dialog.reset();
  }
  // A dialog that is merely hidden counts as closed, just like one whose window is destroyed.
  bool dialog_open() const { return dialog && IsWindow(dialog->hwnd) && IsWindowVisible(dialog->hwnd); }
  void click(int id) {
    HWND control = GetDlgItem(page, id);
    RECT r{};
    GetWindowRect(control, &r);
    // Clicks the middle of the control in screen coordinates: edges at 100 and 180 give 140.
    tess::headless::click(tess::headless::button::left, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    tess::headless::run_until_idle();
  }
  void set_text(int id, const std::u16string& text) {
    SetWindowTextW(GetDlgItem(page, id), text.c_str());
    tess::headless::run_until_idle();
  }

  static void write_text(const std::filesystem::path& p, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the file is complete on return.
    std::ofstream(p, std::ios::binary) << text;
  }
  static std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::filesystem::path folder, program;
  std::unique_ptr<vorn::settings::settings_store> store;
  vorn::settings::page_host host;
  std::vector<std::string> messages, restarts, languages;
  std::deque<std::int32_t> answers;
  // Declared after the store and the host, so it is destroyed before them even if it is still
  // open.
  std::unique_ptr<vorn::settings::settings_dlg> dialog;
  HWND page = nullptr;
  void* page_object = nullptr;
};

}  // namespace settings_test
