/*
 * Checks the export and import of settings files and of UI layout files, and the resets to the
 * initial layout, by calling the functions on a fake owner and reading back its journal, messages,
 * settings record and files. Most tests first set values that differ from those expected, so a
 * result can only come from the file that was read. The failing cases run as tables, where a row
 * gives the input and the expected outcome and the body puts the starting state back as far as the
 * next row needs it.
 */
#include "vintrop/settings_files/settings_files.hpp"

#include "platform/base/atomic_file.hpp"
#include "vintrop/settings_files/main_window_services.hpp"
#include "vintrop/settings_files/tests/owner_fake.hpp"
#include "vorn/core/base/services/scoped_registration.hpp"

namespace settings_files_test {
namespace {

using vorn::settings::location_portable;
using vorn::settings::root_component;

class settings_file_test : public fake_owner {};

// The answer is taken from the written string and not from the return value: the component below
// returns false and its extension is still used, both in the filter pattern and as the default
// extension.
TEST_F(settings_file_test, file_type_follows_the_extension_a_component_answers) {
  EXPECT_EQ(settings_file_type_of(*this).filter, u"Settings|*.qvxset|All Files|*|");
  EXPECT_EQ(settings_file_type_of(*this).default_extension, u"qvxset");
  // The registration lasts until ext leaves scope, so the two checks above see the built-in
  // extension and the two below see tsx.
  vorn::services::scoped_registration ext(services_, settings_file_extension_service, [](void*, void* out) {
    *static_cast<std::u16string*>(out) = u"tsx";
    return false;
  });
  EXPECT_EQ(settings_file_type_of(*this).filter, u"Settings|*.tsx|All Files|*|");
  EXPECT_EQ(settings_file_type_of(*this).default_extension, u"tsx");
}

TEST_F(settings_file_test, export_then_import_round_trips_and_keeps_the_local_location) {
  // Declared before the registration that captures it by reference, so it outlives the callback.
  int collected = 0;
  vorn::services::scoped_registration collect(services_, collect_ui_settings_service, [&](void*, void*) {
    ++collected;
    return true;
  });
  // The exporting machine's values, its location included.
  auto& root = store_.root();
  // Five values are set that differ from those given to the importing side further down: two of
  // them, the theming mode and the current language, are expected to travel, and the rest to stay
  // behind.
  root.themingMode = 2;
  root.locationType = vorn::settings::location_external;
  root.externalFile = u"/foreign/settings.qvxset";
  root.tempFolderOverride = u"/foreign/tmp";
  root.language = {u"fr", u"/foreign/packs"};
  chosen_ = path_of("exported.qvxset");
  // The empty request makes the export ask the dialog, which answers with chosen_; the asked_
  // checks below confirm it.
  const auto exported = export_settings_file(*this, {});
  EXPECT_EQ(exported.result, S_OK);
  EXPECT_EQ(exported.path, *chosen_);
  EXPECT_EQ(collected, 1);
  EXPECT_EQ(asked_.kind, "save");
  EXPECT_EQ(asked_.owner, window_);
  EXPECT_EQ(asked_.extension, u"qvxset");
  EXPECT_EQ(asked_.client, settings_file_dialog_client);

  // The importing machine keeps its own location, temporary folder and language-pack folder.
  root.themingMode = 0;
  // The same record now plays the second machine. Without these changes a kept local value could
  // not be told from an imported one.
  root.locationType = location_portable;
  root.externalFile.clear();
  root.tempFolderOverride = u"/local/tmp";
  root.language = {u"en", u"/local/packs"};
  // Here the path comes with the request, while the export above got its path from the dialog.
  const auto imported = import_settings_file(*this, {nullptr, exported.path});
  EXPECT_EQ(imported.result, S_OK);
  EXPECT_EQ(imported.path, exported.path);
  EXPECT_EQ(collected, 1);  // import collects nothing
  EXPECT_EQ(root.themingMode, 2);
  EXPECT_EQ(root.language.currentLanguage, u"fr");
  EXPECT_EQ(root.locationType, location_portable);
  EXPECT_TRUE(root.externalFile.empty());
  EXPECT_EQ(root.tempFolderOverride, u"/local/tmp");
  EXPECT_EQ(root.language.languagePackFolder, u"/local/packs");
  EXPECT_TRUE(root.dont_save);

  // Saved at once to the local location.
  root_component stored;
  // Loads the file into a fresh record, so the checks below prove what is on disk and not what is
  // still in memory.
  ASSERT_EQ(vorn::settings::load_settings_file(store_.portable_settings_path(), stored), S_OK);
  EXPECT_EQ(stored.themingMode, 2);
  EXPECT_EQ(stored.locationType, location_portable);
  EXPECT_EQ(stored.tempFolderOverride, u"/local/tmp");
}

TEST_F(settings_file_test, export_without_a_file_or_into_a_missing_folder_fails) {
  EXPECT_EQ(export_settings_file(*this, {}).result, E_INVALIDARG);  // cancelled
  EXPECT_TRUE(export_settings_file(*this, {}).path.empty());
  // A failed write must give an error other than E_INVALIDARG, so that a caller can tell it from a
  // cancelled dialog.
  const auto r = export_settings_file(*this, {nullptr, path_of("no-such-folder/x.qvxset")});
  EXPECT_TRUE(FAILED(r.result));
  EXPECT_NE(r.result, E_INVALIDARG);
}

TEST_F(settings_file_test, import_failures_leave_the_record_and_the_store_alone) {
  // The text breaks off after a readable themingMode of 2. The record is expected to stay at 1,
  // which shows that values read before the error are not applied.
  write_text(folder_ / "bad.qvxset", R"({"themingMode":2,"version":)");
  write_text(folder_ / "empty.qvxset", "");
  // The saved column is checked twice, against the stored file and against dont_save. The empty
  // file is the odd row: it succeeds with S_FALSE, changes no theming mode and is still followed
  // by a save.
  struct row {
    const char* file;  // null: the dialog is cancelled
    HRESULT result;
    bool saved;
  } rows[] = {
      {nullptr, E_INVALIDARG, false},
      {"missing.qvxset", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), false},
      {"bad.qvxset", E_INVALIDARG, false},
      {"empty.qvxset", S_FALSE, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.file ? r.file : "cancelled");
    // Removed for each row, so a file found afterwards was written by that row's import.
    std::filesystem::remove(store_.portable_settings_path());
    store_.root().locationType = location_portable;
    store_.root().dont_save = false;
    store_.root().themingMode = 1;
    chosen_ = r.file ? std::optional(path_of(r.file)) : std::nullopt;
    const auto got = import_settings_file(*this, {});
    EXPECT_EQ(got.result, r.result);
    // A failed import still names the file it tried; the path is empty only for the cancelled
    // dialog.
    EXPECT_EQ(got.path, r.file ? *chosen_ : u"");
    EXPECT_EQ(asked_.kind, "open");
    EXPECT_EQ(store_.root().themingMode, 1);
    EXPECT_EQ(std::filesystem::exists(store_.portable_settings_path()), r.saved);
    EXPECT_EQ(store_.root().dont_save, r.saved);
  }
}

class layout_file_test : public fake_owner {
 protected:
  // Writes "init.qvxset" whose layout names `toolbar` and `frames` (either left out when empty/0).
  void write_initial(const std::u16string& toolbar, std::int32_t frames) {
    root_component initial;
    vorn::settings::add_foundation_components(initial);
    auto c = initial.find_item(ui_configuration_path);
    // A reference into the component that belongs to initial, so the assignments below change the
    // record that is saved at the end.
    auto& l = record_of<vorn::settings::ui_configuration>(*c).current;
    if (!toolbar.empty()) l.commands = toolbars_named(toolbar);
    if (frames) l.docframe = docking_with(frames);
    // A failed ASSERT leaves this helper but not the test that called it, which then goes on
    // without the initial file.
    ASSERT_EQ(vorn::settings::save_settings_file(program_ / initial_settings_file_name, initial), S_OK);
  }
};

TEST_F(layout_file_test, export_and_import_round_trip_the_toolbars_and_docking_layout) {
  chosen_ = path_of("layout.tcf");
  export_ui_configuration(*this);
  EXPECT_EQ(asked_.kind, "save");
  EXPECT_EQ(asked_.types, u"UI Configuration Files|*.tcf|All Files|*|");
  EXPECT_EQ(asked_.extension, u"tcf");
  EXPECT_EQ(asked_.client, ui_configuration_dialog_client);
  // The capture order is part of the check: toolbars first, then the docking layout.
  EXPECT_EQ(journal_, (std::vector<std::string>{"save_toolbars", "save_docking_layout"}));
  EXPECT_EQ(toolbar_name(current_layout(*this).commands.get()), u"Live");  // captured

  // The live state moves away from Live and 3, so the import has to bring both back from the file.
  live_toolbar_ = u"Changed";
  live_frames_ = 9;
  journal_.clear();
  import_ui_configuration(*this);
  EXPECT_EQ(asked_.kind, "open");
  EXPECT_EQ(journal_, (std::vector<std::string>{"load_toolbars Live", "load_docking_layout 3"}));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(layout_file_test, a_failed_export_is_reported_and_keeps_the_old_file) {
  chosen_ = path_of("layout.tcf");
  write_text(folder_ / "layout.tcf", "old");
  // The write fails at its rename step with EIO while the other steps succeed. The old content
  // must then still be there, because the target is not touched before the rename.
  tess::scoped_atomic_write_fault fault(
      [](tess::atomic_write_step step) { return step == tess::atomic_write_step::rename ? EIO : 0; });
  export_ui_configuration(*this);
  ASSERT_EQ(errors_.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so a result of 0 means that
  // the message begins with this text.
  EXPECT_EQ(errors_[0].rfind("Error saving layout", 0), 0u);
  EXPECT_EQ(read_text(folder_ / "layout.tcf"), "old");
}

TEST_F(layout_file_test, unreadable_layout_files_apply_nothing_and_are_reported) {
  // A mark in the record: each row must leave the name Mine in place, whatever part of its file
  // could be read.
  current_layout(*this).commands = toolbars_named(u"Mine");
  // The toolbars part is complete and only the docking part breaks off, so this file shows that a
  // readable first half is not applied on its own.
  write_text(
      folder_ / "bad.tcf",
      R"({"commands@{DE2C1464-805F-4523-9801-131FFA76C07B}":{"toolbars":[{"id":"tb-X","friendlyName":"X"}]},)"
      R"("docframe@{C6B1DFAB-8F84-4EF0-8DDE-945320FB7260}":)");
  write_text(folder_ / "garbage.tcf", "garbage{");
  write_text(folder_ / "garbage-line.tcf", "garbage{\n");
  write_text(folder_ / "empty.tcf", "");
  write_text(folder_ / "blank.tcf", " \n");
  write_text(folder_ / "array.tcf", "[1, 2]");
  write_text(folder_ / "trailing.tcf", "{} garbage{");
  write_text(folder_ / "number.tcf", R"({"commands@{DE2C1464-805F-4523-9801-131FFA76C07B}": 5})");
  const struct {
    const char* name;
    const char* reason;
  } rows[] = {
      {"bad.tcf", "not a UI configuration file"},          {"garbage.tcf", "not a UI configuration file"},
      {"garbage-line.tcf", "not a UI configuration file"}, {"empty.tcf", "not a UI configuration file"},
      {"blank.tcf", "not a UI configuration file"},        {"array.tcf", "not a UI configuration file"},
      {"trailing.tcf", "not a UI configuration file"},     {"number.tcf", "not a UI configuration file"},
      {"missing.tcf", "No such file or directory"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    chosen_ = path_of(r.name);
    // Cleared for each row so that one message per file can be counted. The journal is not
    // cleared, so its check covers the rows before as well.
    errors_.clear();
    import_ui_configuration(*this);
    EXPECT_TRUE(journal_.empty());
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0].rfind("Error loading layout", 0), 0u) << errors_[0];
    EXPECT_NE(errors_[0].find(r.name), std::string::npos) << errors_[0];
    EXPECT_NE(errors_[0].find(r.reason), std::string::npos) << errors_[0];
    EXPECT_EQ(toolbar_name(current_layout(*this).commands.get()), u"Mine");
  }
  // A cancelled dialog is no error.
  chosen_.reset();
  errors_.clear();
  import_ui_configuration(*this);
  EXPECT_TRUE(journal_.empty());
  EXPECT_TRUE(errors_.empty());
}

// The question is asked before anything is loaded: after a no, the journal is empty and the record
// still names Mine, although a usable initial file exists.
TEST_F(layout_file_test, reset_asks_first_and_a_no_changes_nothing) {
  write_initial(u"Initial", 5);
  current_layout(*this).commands = toolbars_named(u"Mine");
  answer_yes_ = false;
  reset_ui_configuration(*this);
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0].rfind("Reset the menus, toolbars and window layout", 0), 0u);
  EXPECT_TRUE(journal_.empty());
  EXPECT_EQ(toolbar_name(current_layout(*this).commands.get()), u"Mine");
}

TEST_F(layout_file_test, reset_applies_the_initial_layout_and_toolbar_reset_only_its_toolbars) {
  write_initial(u"Initial", 5);
  reset_ui_configuration(*this);
  EXPECT_EQ(questions_.size(), 1u);
  EXPECT_EQ(journal_, (std::vector<std::string>{"load_toolbars Initial", "load_docking_layout 5"}));
  EXPECT_EQ(toolbar_name(current_layout(*this).commands.get()), u"Initial");
  EXPECT_EQ(docking_frames(current_layout(*this).docframe.get()), 5);

  // Makes the record differ from the initial file, so the check below can show that the toolbar
  // reset loads Initial into the window without writing it to the record.
  current_layout(*this).commands = toolbars_named(u"Mine");
  journal_.clear();
  reset_toolbars_to_initial(*this);
  EXPECT_EQ(journal_, (std::vector<std::string>{"load_toolbars Initial"}));
  EXPECT_EQ(toolbar_name(current_layout(*this).commands.get()), u"Mine");  // the record stays
}

// The rows depend on their order. The missing case must come first, because the later ones leave
// an initial file in the program folder.
TEST_F(layout_file_test, resets_without_a_usable_initial_file_change_nothing) {
  struct row {
    const char* what;
    std::function<void()> prepare;
  } rows[] = {
      {"missing", [] {}},
      {"broken", [&] { write_text(program_ / initial_settings_file_name, "{\"items\":{"); }},
      {"no layout", [&] { write_initial(u"", 0); }},
  };
  current_layout(*this).commands = toolbars_named(u"Mine");
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    r.prepare();
    reset_ui_configuration(*this);
    reset_toolbars_to_initial(*this);
    EXPECT_TRUE(journal_.empty());
    EXPECT_TRUE(questions_.empty());  // nothing to reset: nothing to ask
    EXPECT_EQ(toolbar_name(current_layout(*this).commands.get()), u"Mine");
  }
}

}  // namespace
}  // namespace settings_files_test
