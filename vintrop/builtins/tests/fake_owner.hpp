// A main window stand-in for the command actions: records what it is asked ("name:args") and
// answers from its fields.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/utf.hpp"
#include "platform/controls/combobox.hpp"
#include "platform/window/messages.hpp"
#include "vintrop/builtins/builtin_owner.hpp"

namespace builtins_test {

// Lets tests run the command actions without a real main window. Requests that do something append
// one line to `calls`, in the order they arrive, so a test can compare the whole sequence; plain
// queries answer from the fields and leave no trace. A test sets the fields before running a
// command and reads `calls` afterwards. Nothing here clears `calls`, so lines add up over the life
// of the object. The window, host and frame pointers are only handed back, never released.
struct fake_owner : vintrop::builtins::builtin_owner {
  HWND main_hwnd() override { return main; }
  vorn::docframe::ISite* docking_host() override { return host; }
  vorn::docframe::client_base* active_document_frame() override { return document; }
  vorn::docframe::client_base* active_tool_frame() override { return tool; }
  // Drops the pointer as well as recording the call, so a later active_document_frame() answers
  // null, as it would once the frame is forgotten.
  void forget_active_document_frame() override {
    calls.push_back("forget_document");
    document = nullptr;
  }
  std::vector<vintrop::builtins::file_type> document_file_types() override { return types; }
  // One offered type gives, for example, "open_dialog:main:Text=*.txt"; with no types the line
  // ends after the owner. The GUID is not recorded.
  std::optional<vintrop::builtins::open_dialog_result> show_open_dialog(
      HWND owner, const std::vector<vintrop::builtins::file_type>& offered, const GUID&) override {
    std::string text = "open_dialog:";
    text += owner == main ? "main" : "other";
    for (const auto& t : offered) {
      text += ':';
      text += tess::utf16_to_utf8(t.name);
      text += '=';
      text += tess::utf16_to_utf8(t.pattern);
    }
    calls.push_back(text);
    return dialog_answer;
  }
  // Type index 1 with paths "a" and "b" gives "open:1:a:b". Colons inside a path are not escaped.
  void open_documents(const std::vector<std::u16string>& paths, int type_index) override {
    std::string text = "open:";
    text += std::to_string(type_index);
    for (const auto& p : paths) {
      text += ':';
      text += tess::utf16_to_utf8(p);
    }
    calls.push_back(text);
  }
  void import_configuration() override { calls.push_back("import"); }
  void export_configuration() override { calls.push_back("export"); }
  void reset_configuration() override { calls.push_back("reset"); }
  void show_settings(HWND owner, std::u16string_view page) override {
    std::string text = "settings:";
    // `main` is compared first, so a null owner reads "none" only when `main` is set; with both
    // null it reads "main".
    text += owner == main ? "main" : owner ? "other" : "none";
    text += ':';
    text += tess::utf16_to_utf8(page);
    calls.push_back(text);
  }
  void show_keyboard_map() override { calls.push_back("keyboard_map"); }
  bool has_settings_dialog() override { return settings_dialog; }
  bool has_keyboard_map() override { return keyboard_map; }
  std::optional<std::u16string> installed_language(int index) override {
    // With the default languages, 0 and 1 give "en-US" and "de-DE"; -1 and 2 give nullopt, which
    // marks the end for a caller counting upwards.
    if (index < 0 || std::size_t(index) >= languages.size()) return std::nullopt;
    return languages[std::size_t(index)];
  }
  bool change_language(std::u16string_view locale) override {
    calls.push_back(std::string("change_language:").append(tess::utf16_to_utf8(locale)));
    return accept_language;
  }
  void offer_restart(std::u16string_view text) override {
    calls.push_back(std::string("restart:").append(tess::utf16_to_utf8(text)));
  }
  std::u16string product_name() override { return u"Tessaline"; }
  std::u16string language_online_url() override { return u"https://translate.example/tessaline"; }
  void report_unopened_page(std::u16string_view address) override {
    calls.push_back(std::string("unopened:").append(tess::utf16_to_utf8(address)));
  }
  void language_combo_created(HWND combo) override {
    calls.push_back("combo_created");
    // Emptied first, so a second call for the same combo does not list the languages twice.
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    for (const auto& l : languages) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(l.c_str()));
  }

  HWND main = nullptr;
  bool settings_dialog = false, keyboard_map = false;
  vorn::docframe::ISite* host = nullptr;
  vorn::docframe::client_base* document = nullptr;
  vorn::docframe::client_base* tool = nullptr;
  std::vector<vintrop::builtins::file_type> types;
  // Empty unless a test sets it, so by default the dialog yields no result.
  std::optional<vintrop::builtins::open_dialog_result> dialog_answer;
  std::vector<std::u16string> languages = {u"en-US", u"de-DE"};
  bool accept_language = true;
  std::vector<std::string> calls;
};

}  // namespace builtins_test
