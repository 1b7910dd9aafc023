// Pages for the settings tests: each logs what the host calls into a shared list, answers with
// the results the test sets, and makes a window of static texts, a dialog, or none.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/utf.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/windows.hpp"
#include "vintrop/settings_ui/settings_page.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/com/object.hpp"

namespace settings_test {

using vorn::settings::ISettingsPage;
using vorn::settings::ISettingsSheet;
using vorn::settings::page_group;
using vorn::settings::page_ptr;

using call_log = std::vector<std::string>;

// Provides scripted settings pages and a factory that hands them to a dialog through a page
// source. Each spec becomes one page; the host's calls on it are written to a log shared by the
// whole set, and public flags decide what it answers. A test changes the specs before the source
// runs, and afterwards reaches the live pages through the factory to set flags or report changes.
struct page_spec {
  const char16_t* id;
  const char* group;
  std::int32_t order;
  std::u16string title;
  std::vector<std::u16string> texts;  // static controls of its window
  int dialog = 0;                     // else a dialog template whose first control asks for the focus
};

class fake_page : public vorn::com::details::object<fake_page, ISettingsPage> {
 public:
  fake_page(page_spec spec, std::shared_ptr<call_log> log, vorn::string_catalog* catalog)
      : spec_(std::move(spec)), log_(std::move(log)), catalog_(catalog) {}

  std::u16string_view get_id() override { return spec_.id; }
  page_group get_group() override { return {spec_.group, catalog_, spec_.order}; }
  std::u16string get_title() override { return spec_.title; }
  // Logs and keeps the sheet before it can fail, so a refused creation still shows in the log.
  // `window` is set when a window was attempted and is left alone when create_fails is on.
  HWND create(HWND parent, ISettingsSheet* sheet) override {
    note("create");
    sheet_ = sheet;
    if (create_fails) return nullptr;
    if (spec_.dialog != 0)
      return window = CreateDialogParamW(
                 nullptr, MAKEINTRESOURCEW(spec_.dialog), parent,
                 [](HWND, UINT msg, WPARAM, LPARAM) -> INT_PTR { return msg == WM_INITDIALOG; }, 0);
    // Made without WS_VISIBLE, so it stays hidden until the host shows it.
    HWND w = CreateWindowExW(0, u"Static", spec_.title.c_str(), WS_CHILD, 0, 0, 100, 100, parent, nullptr,
                             nullptr, nullptr);
    int y = 0;
    for (const auto& text : spec_.texts)
      CreateWindowExW(0, u"Static", text.c_str(), WS_CHILD | WS_VISIBLE, 0, y += 20, 100, 18, w, nullptr,
                      nullptr, nullptr);
    return window = w;
  }
  bool validate() override {
    note("validate");
    return validates;
  }
  bool apply() override {
    note("apply");
    return applies;
  }
  void cancel() override { note("cancel"); }
  // Entering and leaving have separate answers, so a test can let a page open and then refuse to
  // let it go.
  bool activate(bool entering) override {
    note(entering ? "enter" : "leave");
    return entering ? accepts_entering : accepts_leaving;
  }
  void select_item(std::u16string_view key) override { note("select " + tess::utf16_to_utf8(key)); }

  // Needs create to have run, since the sheet pointer is null until then.
  void modified(bool on) { sheet_->set_modified(this, on); }

  bool validates = true;
  bool applies = true;
  bool accepts_entering = true;
  bool accepts_leaving = true;
  bool create_fails = false;
  HWND window = nullptr;
  ISettingsSheet* sheet_ = nullptr;

 private:
  // Index builds create pages on several threads.
  void note(const std::string& what) {
    // Static, so one lock serves all the pages; a lock per page would not protect the log they
    // share. An entry reads "Colors.create".
    static std::mutex lock;
    std::lock_guard hold(lock);
    log_->push_back(tess::utf16_to_utf8(spec_.id) + "." + what);
  }
  page_spec spec_;
  std::shared_ptr<call_log> log_;
  vorn::string_catalog* catalog_;
};

// The program's six pages as the Overview lists them.
inline std::vector<page_spec> program_pages() {
  // Three pages share order 200 and two share 500, so the number alone does not settle their
  // places within a group.
  return {{u"Colors", "Settings group.Visual", 100, u"Themes", {u"Menu colors"}},
          {u"Language", "Settings group.User Interface", 200, u"Language", {u"Download language packs"}},
          {u"Keyboard", "Settings group.User Interface", 200, u"Keyboard", {u"Shortcuts for commands"}},
          {u"Commands", "Settings group.User Interface", 200, u"Commands", {u"Toolbars and buttons"}},
          {u"General", "Settings group.Misc", 500, u"General", {u"Restore window position"}},
          {u"Settings Page", "Settings group.Misc", 500, u"Settings", {u"Export settings to a file"}}};
}

// A fresh set of pages per call; `made` receives them.
struct page_factory {
  std::vector<page_spec> specs = program_pages();
  std::shared_ptr<call_log> log = std::make_shared<call_log>();
  std::vector<fake_page*> made;
  vorn::string_catalog* catalog = nullptr;

  vorn::settings::page_source source() {
    // Captures the factory itself, so the factory must outlive the source, and later changes to
    // `specs` show in the next call.
    return [this](const vorn::settings::page_callback& deliver) {
      made.clear();
      for (const auto& spec : specs) {
        auto page = vorn::com::details::make_value<fake_page>(spec, log, catalog);
        // A bare pointer that keeps nothing alive: the local reference ends with this pass, so the
        // page lives on only if the receiver of `deliver` holds it. Pointers from an earlier call
        // are dropped by the clear above.
        made.push_back(page.get());
        deliver(page_ptr(page.get()));
      }
    };
  }
  // Searches the latest set, so the source must have run first; an unknown id throws instead of
  // returning a null page.
  fake_page& page(std::u16string_view id) {
    for (auto* p : made)
      if (p->get_id() == id) return *p;
    throw std::runtime_error("no such page");
  }
};

}  // namespace settings_test
