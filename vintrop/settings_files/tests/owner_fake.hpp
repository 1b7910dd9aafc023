// A main window stand-in for the settings-file tests: a settings store over a temporary registry
// and program folder, a services registry and catalog of its own, file dialogs that answer
// prepared paths, and command site and docking records kept in fields; every call is journalled.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/utf.hpp"
#include "platform/registry/tests/registry_fixture.hpp"
#include "vintrop/commands/shortcuts_dto.hpp"
#include "vintrop/commands/toolbars_dto.hpp"
#include "vintrop/settings_files/owner.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/services/services_impl.hpp"
#include "vorn/core/settings/foundation_components.hpp"
#include "vorn/docframe/layout_component.hpp"

namespace settings_files_test {

using namespace vintrop::settings_files;
using vorn::commands::details::toolbars_dto;
using vorn::nsm::details::IComponent;
using vorn::nsm::details::make_component;
using vorn::nsm::details::record_of;

// A toolbars record naming one user toolbar.
inline component_ptr toolbars_named(const std::u16string& name) {
  // For the name Live this gives the id tb-Live, the friendly name Live and the command list
  // cmdlist-Live. An empty name still yields one toolbar, so the record is not an empty one.
  toolbars_dto dto;
  dto.toolbars.push_back({u"tb-" + name, name, u"cmdlist-" + name});
  return make_component<toolbars_dto>(dto);
}
inline std::u16string toolbar_name(IComponent* c) {
  if (!c || c->get_id() != toolbars_dto::type_id) return u"<none>";
  const auto& dto = record_of<toolbars_dto>(*c);
  return dto.toolbars.empty() ? u"<empty>" : dto.toolbars.front().friendlyName;
}
// A docking layout told apart by its frame count.
inline component_ptr docking_with(std::int32_t frames) {
  auto c = vorn::docframe::impl::make_frame_component();
  vorn::docframe::impl::frame_component_of(c.get())->viewFrames = frames;
  return c;
}
// Gives -1 when the component has no frame record behind it, a value that no test here uses as a
// real frame count.
inline std::int32_t docking_frames(IComponent* c) {
  auto* f = vorn::docframe::impl::frame_component_of(c);
  return f ? f->viewFrames : -1;
}

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an empty
// string, so an empty result does not prove that the file exists.
inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// The stream is a temporary that closes at the end of the statement, so the text is in the file
// before the caller goes on to import it.
inline void write_text(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// One object serves as test fixture, owner and file dialogs, so a test passes *this to the
// function under test and then reads the journal, the errors and the last dialog request from its
// own fields. The journal keeps the order of the calls, which the tests compare as a whole.
class fake_owner : public registry_test, public owner, public file_dialogs {
 protected:
  void SetUp() override {
    // The base set-up has to come first, because the program folder is placed below folder_.
    registry_test::SetUp();
    program_ = folder_ / "program";
    std::filesystem::create_directories(program_);
    store_.configure(u"Tess", {3, 7, 0, 0}, program_);
    // Work meant for the background runs on the calling thread before the call returns, so a test
    // can look at the results at once without waiting.
    store_.run_in_background = [](std::function<void()> work) { work(); };
    vorn::settings::add_foundation_components(store_.root());
    (void)toolbars_named(u"");  // registers the record types the files name
    (void)docking_with(0);
    (void)make_component<vorn::commands::details::shortcuts_dto>();
  }

  // ---- owner
  HWND window() override { return window_; }
  vorn::settings::settings_store& settings_store() override { return store_; }
  // Goes through the pointer rather than services_ itself, so a test can redirect it to another
  // registry. The pointer must not be null.
  vorn::services::IServices& services() override { return *services_in_use_; }
  vorn::string_catalog& catalog() override { return catalog_; }
  file_dialogs& dialogs() override { return *this; }
  component_ptr save_toolbars() override {
    journal_.push_back("save_toolbars");
    // Built anew from the live name on each call, so a later change of live_toolbar_ does not
    // reach a record handed out before.
    return toolbars_named(live_toolbar_);
  }
  void load_toolbars(IComponent* toolbars) override {
    journal_.push_back("load_toolbars " + tess::utf16_to_utf8(toolbar_name(toolbars)));
    if (toolbars) live_toolbar_ = toolbar_name(toolbars);
  }
  component_ptr save_shortcuts() override {
    journal_.push_back("save_shortcuts");
    return make_component<vorn::commands::details::shortcuts_dto>();
  }
  void load_shortcuts(IComponent* shortcuts) override {
    journal_.push_back(std::string("load_shortcuts ") + (shortcuts ? "record" : "none"));
  }
  component_ptr save_docking_layout() override {
    journal_.push_back("save_docking_layout");
    return docking_with(live_frames_);
  }
  HRESULT load_docking_layout(IComponent* layout) override {
    journal_.push_back("load_docking_layout " + std::to_string(docking_frames(layout)));
    // The live count takes over what was loaded, so a following save_docking_layout returns the
    // same layout.
    live_frames_ = docking_frames(layout);
    return S_OK;
  }
  void show_error(std::u16string_view text) override { errors_.push_back(tess::utf16_to_utf8(text)); }
  bool ask_yes_no(std::u16string_view text) override {
    questions_.push_back(tess::utf16_to_utf8(text));
    return answer_yes_;
  }
  void close_main_window(bool forced) override { journal_.push_back(forced ? "close forced" : "close"); }
  void refresh_dpi_and_theme() override { journal_.push_back("refresh_dpi_and_theme"); }
  void relayout() override { journal_.push_back("relayout"); }
  void load_recent_documents() override { journal_.push_back("load_recent_documents"); }
  void save_recent_documents() override { journal_.push_back("save_recent_documents"); }
  void fill_language_combo() override { journal_.push_back("fill_language_combo"); }
  vorn::class_activator class_activator() override {
    // The lambda holds this fixture's address and must not be called after the fixture is gone. It
    // reports S_OK without writing the output pointer.
    return [this](REFCLSID, IUnknown*, REFIID, void**) {
      journal_.push_back("activator");
      return S_OK;  // no class: the built-in client
    };
  }

  // ---- file_dialogs: answer `chosen_` (none: cancelled) and remember what was asked.
  std::optional<std::u16string> save_file(HWND owner, std::u16string_view types,
                                          std::u16string_view extension, const GUID& client) override {
    // Each request replaces the one before, whichever dialog it was for, and is kept even when the
    // answer is a cancel.
    asked_ = {"save", owner, std::u16string(types), std::u16string(extension), client};
    return chosen_;
  }
  std::optional<std::u16string> open_file(HWND owner, std::u16string_view types,
                                          const GUID& client) override {
    asked_ = {"open", owner, std::u16string(types), {}, client};
    return chosen_;
  }

  struct dialog_request {
    std::string kind;
    HWND owner = nullptr;
    std::u16string types, extension;
    GUID client{};
  };

  std::u16string path_of(const char* name) const { return tess::utf8_to_utf16((folder_ / name).string()); }

  std::filesystem::path program_;
  vorn::settings::settings_store store_;
  vorn::com::details::value_on_stack<vorn::services::ServicesImpl> services_;
  vorn::services::IServices* services_in_use_ = &services_;
  vorn::string_catalog catalog_;
  // No window stands behind this value; it is there to be compared with the owner that a dialog
  // was given.
  HWND window_ = reinterpret_cast<HWND>(0x1234);
  // Empty at the start, so a test that sets nothing gets cancelled dialogs.
  std::optional<std::u16string> chosen_;
  dialog_request asked_;
  std::vector<std::string> journal_, errors_, questions_;
  bool answer_yes_ = true;
  std::u16string live_toolbar_ = u"Live";
  // With live_toolbar_ this is the state an export captures: the round trip expects Live and 3
  // back.
  std::int32_t live_frames_ = 3;
};

}  // namespace settings_files_test
