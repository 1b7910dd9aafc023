// The settings storage page over a real settings store in a temporary registry and program
// folder: moving the settings between the registry, the portable file and an external file
// (reading what the next start would load), the import question, path checks, and export,
// import and reset with their messages.
#include "vintrop/settings_ui/storage_page.hpp"

#include <gtest/gtest.h>

#include "platform/controls/button.hpp"
#include "platform/window/windows.hpp"
#include "vintrop/settings_ui/tests/page_host_fixture.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/base/services/scoped_registration.hpp"

namespace {

using namespace settings_test;
using vorn::settings::storage_page;

// Each test drives the page through its controls and then looks at three places: the live store,
// the files on disk, and a second store that loads afresh.
class StoragePage : public PageHostFixture {
 protected:
  void open_page() {
    open<storage_page>([this] {
      return vorn::settings::page_ptr(
          vorn::com::details::make_value<storage_page>(&environment().catalog(), *store, host).get());
    });
  }
  // What the next start of the program would load.
  std::unique_ptr<vorn::settings::settings_store> next_start() {
    // A separate store sees only what was really written, whereas the live one would also show
    // values that exist just in memory.
    auto s = fresh_store();
    s->load_app_settings(false);
    return s;
  }
  // The location is set before the save, because it decides where the save goes. The marker is
  // kept in themingMode, so a later load can show which save it came from.
  void start_portable(std::int32_t marker) {
    store->root().locationType = storage_page::portable;
    store->root().themingMode = marker;
    store->save_app_settings();
    // A fatal assertion returns only from this helper, which is why the helper returns void; the
    // calling test would go on.
    ASSERT_TRUE(std::filesystem::exists(portable()));
  }
  std::filesystem::path portable() const { return program / "portable.qvxset"; }
};

TEST_F(StoragePage, PortableToRegistryAndBackKeepsEverySettingAndDeletesTheFileOnlyAfterTheSave) {
  start_portable(1);
  open_page();
  click(IDC_STORAGE_REGISTRY);
  press(IDOK);
  EXPECT_TRUE(messages.empty());
  // The portable file is checked after the dialog has closed, since it goes with the closing and
  // not with the press of OK.
  close_dialog();
  EXPECT_FALSE(std::filesystem::exists(portable()));
  {
    // The marker 1 was saved only to the portable file at first, so finding it now shows that the
    // whole store moved to the registry.
    auto next = next_start();
    EXPECT_EQ(next->root().locationType, storage_page::registry);
    EXPECT_EQ(next->root().themingMode, 1);
  }

  // The second half goes the other way with the same store, and the reopened page must start from
  // the location just applied.
  open_page();
  EXPECT_EQ(IsDlgButtonChecked(page, IDC_STORAGE_REGISTRY), BST_CHECKED);
  click(IDC_STORAGE_PORTABLE);
  press(IDOK);
  close_dialog();
  ASSERT_TRUE(std::filesystem::exists(portable()));
  // The raw text is searched as well, so the value is known to be in the file itself and not
  // merely to have come from the registry.
  EXPECT_NE(read_text(portable()).find("\"themingMode\":1"), std::string::npos) << read_text(portable());
  auto next = next_start();
  EXPECT_EQ(next->root().locationType, storage_page::portable);
  EXPECT_EQ(next->root().themingMode, 1);
}

TEST_F(StoragePage, AFailedSaveAtTheNewLocationKeepsThePortableFileAndTheDialogOpen) {
  start_portable(2);
  open_page();
  click(IDC_STORAGE_EXTERNAL);
  // The parent folder is not created, so the file cannot be created either and the save at the new
  // location fails.
  const std::string missing = (folder / "missing" / "settings.qvxset").string();
  set_text(IDC_STORAGE_PATH, tess::utf8_to_utf16(missing));
  press(IDOK);
  // Exactly one message is allowed, and it must name both the failure and the full path.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("There was an error creating file"), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find(missing), std::string::npos) << messages[0];
  EXPECT_TRUE(dialog_open());
  // The failed move must not stay behind in the live store, or a later save would go to the
  // external path again.
  EXPECT_EQ(store->root().locationType, storage_page::portable);
  press(IDCANCEL);
  close_dialog();
  ASSERT_TRUE(std::filesystem::exists(portable()));
  // After Cancel the marker 2 still loads from the portable file, so the failed attempt cost
  // nothing.
  auto next = next_start();
  EXPECT_EQ(next->root().locationType, storage_page::portable);
  EXPECT_EQ(next->root().themingMode, 2);
}

TEST_F(StoragePage, OpeningThePageLeavesNoFileInTheProgramFolder) {
  open_page();
  // The portable choice is offered only when the program folder can be written, so whatever the
  // page does to find that out must leave no trace in the folder.
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, IDC_STORAGE_PORTABLE)));
  EXPECT_EQ(IsDlgButtonChecked(page, IDC_STORAGE_REGISTRY), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(page, IDC_STORAGE_PORTABLE), BST_UNCHECKED);
  close_dialog();
  EXPECT_TRUE(std::filesystem::is_empty(program));
  EXPECT_EQ(next_start()->root().locationType, storage_page::registry);
}

TEST_F(StoragePage, AProgramFolderThatCannotBeWrittenShowsPortableAsRegistry) {
  // The store is pointed at a program folder that does not exist, while its settings still say
  // portable.
  store->configure(u"Tess", {3, 7, 0, 0}, folder / "no-such-folder");
  store->root().locationType = storage_page::portable;
  open_page();
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, IDC_STORAGE_PORTABLE)));
  // Registry is shown in place of the choice that cannot be used, so a disabled button is not left
  // as the checked one.
  EXPECT_EQ(IsDlgButtonChecked(page, IDC_STORAGE_REGISTRY), BST_CHECKED);
  // The path box belongs to the external choice and stays disabled under the other two.
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, IDC_STORAGE_PATH)));
}

TEST_F(StoragePage, AnExternalPathMustBeAbsoluteAndIsTakenWhole) {
  // No single name is longer than 107 characters, which file systems accept, while the three
  // together with their separators make 310 characters before the temporary folder is counted.
  // That is beyond the 260 of MAX_PATH, so a buffer of that size would cut the path.
  const auto deep = folder / std::string(100, 'a') / std::string(100, 'b');
  std::filesystem::create_directories(deep);
  const std::u16string long_path = tess::utf8_to_utf16((deep / (std::string(100, 'c') + ".qvxset")).string());
  ASSERT_GT(long_path.size(), 300u);
  struct row {
    std::u16string path;
    // The accepted row has to stay last: it moves the store to the external file, and the rejected
    // rows expect the location still to be the registry.
    bool accepted;
  } rows[] = {{u"", false},
              {u"settings.qvxset", false},
              {u"~/settings.qvxset", false},
              {u"./settings.qvxset", false},
              {long_path, true}};
  for (const auto& r : rows) {
    open_page();
    click(IDC_STORAGE_EXTERNAL);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, IDC_STORAGE_PATH)));
    set_text(IDC_STORAGE_PATH, r.path);
    press(IDOK);
    // An accepted path closes the dialog on OK; a rejected one keeps it open.
    EXPECT_EQ(dialog_open(), !r.accepted) << tess::utf16_to_utf8(r.path);
    if (!r.accepted) {
      // The focus returns to the path box, which is the only sign of a rejected path, as no
      // message is recorded in this test.
      EXPECT_EQ(GetFocus(), GetDlgItem(page, IDC_STORAGE_PATH)) << tess::utf16_to_utf8(r.path);
      EXPECT_EQ(store->root().locationType, storage_page::registry);
    } else {
      // Equality with the full string shows that the long path was not shortened on its way from
      // the edit box to the store.
      EXPECT_EQ(store->root().externalFile, r.path);
    }
    close_dialog();
  }
  EXPECT_TRUE(messages.empty());
}

TEST_F(StoragePage, AnExistingExternalFileIsImportedOnYesKeepingTheChosenLocationAndLocalFolders) {
  const auto file = folder / "shared.qvxset";
  {
    // The file comes from another store with its own location, external path and folders. None of
    // these may reach the importing store; only themingMode 2 should.
    auto other = fresh_store();
    other->root().locationType = storage_page::registry;
    other->root().externalFile = u"/somewhere/else.qvxset";
    other->root().tempFolderOverride = u"/tmp/elsewhere";
    other->root().language.languagePackFolder = u"/elsewhere/packs";
    other->root().themingMode = 2;
    ASSERT_EQ(vorn::settings::save_settings_file(file, other->root()), S_OK);
  }
  // The local values differ from those in the file, so each check below can tell which side won.
  store->root().tempFolderOverride = u"/local/tmp";
  store->root().language.languagePackFolder = u"/local/packs";
  store->root().themingMode = 1;
  bool reloaded = false;
  // The handler notes a reload request only if one is passed and its first byte is 0. The
  // registration ends with the test, which matters because the handler refers to a local variable.
  vorn::services::scoped_registration reload(
      *vorn::services::process_services, 0x4663BB51, [&](void* request, void*) {
        reloaded = request && *static_cast<std::uint8_t*>(request) == 0;
        return true;
      });
  // 6 is IDYES, the answer given to the question whether to import the existing file.
  answers = {6};
  open_page();
  click(IDC_STORAGE_EXTERNAL);
  set_text(IDC_STORAGE_PATH, tess::utf8_to_utf16(file.string()));
  press(IDOK);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("Specified file already exists"), std::string::npos);
  const auto& root = store->root();
  // The value 2 can only have come from the file, as the store held 1.
  EXPECT_EQ(root.themingMode, 2);
  // The file itself says registry, so this shows that the choice made on the page outranks the
  // imported location.
  EXPECT_EQ(root.locationType, storage_page::external);
  EXPECT_EQ(root.externalFile, tess::utf8_to_utf16(file.string()));
  EXPECT_EQ(root.tempFolderOverride, u"/local/tmp");
  EXPECT_EQ(root.language.languagePackFolder, u"/local/packs");
  EXPECT_TRUE(reloaded);
}

TEST_F(StoragePage, AnExistingExternalFileIsOverwrittenOnNoAndAnUnreadableOneLeavesTheSettings) {
  const auto file = folder / "shared.qvxset";
  write_text(file, "{\"version\": 1, \"themingMode\": 1}");
  store->root().themingMode = 2;
  // 7 is IDNO, which keeps the current settings and writes them over the file.
  answers = {7};
  open_page();
  click(IDC_STORAGE_EXTERNAL);
  set_text(IDC_STORAGE_PATH, tess::utf8_to_utf16(file.string()));
  press(IDOK);
  close_dialog();
  EXPECT_EQ(store->root().themingMode, 2);
  // The file held 1 before, so loading 2 at the next start shows that it was overwritten.
  EXPECT_EQ(next_start()->root().themingMode, 2);

  write_text(file, "not a settings file");
  // The first half left the store on the external file, so the location is put back to make the
  // second choice a real change.
  store->root().locationType = storage_page::registry;
  answers = {6};
  open_page();
  click(IDC_STORAGE_EXTERNAL);
  set_text(IDC_STORAGE_PATH, tess::utf8_to_utf16(file.string()));
  press(IDOK);
  // Nothing could be imported from this content, so the setting keeps its value while the chosen
  // location is still taken.
  EXPECT_EQ(store->root().themingMode, 2);
  EXPECT_EQ(store->root().locationType, storage_page::external);
}

// Portable to an external file, whatever the file holds: the file has a whole save before the
// portable file goes, and a program killed at any step starts again from a complete store.
TEST_F(StoragePage, LeavingPortableForAnExternalFileKeepsACompleteStoreAtEveryStep) {
  const auto file = folder / "shared.qvxset";
  const std::string empty, invalid = "garbage{";
  const std::string valid = "{\"version\": 1, \"themingMode\": 2}";
  // The store always starts with marker 1 and the valid file holds 2. Importing the valid file
  // therefore ends with 2, and every other row with 1.
  struct row {
    const char* name;
    const std::string* content;  // null: no file
    std::int32_t answer;
    std::int32_t theming;  // what the external file and the next start hold
  } rows[] = {
      {"missing", nullptr, 0, 1},          {"empty, import", &empty, 6, 1},
      {"invalid, import", &invalid, 6, 1}, {"valid, import", &valid, 6, 2},
      {"valid, overwrite", &valid, 7, 1},
  };
  for (const auto& r : rows) {
    // The previous row leaves its external file behind, and the first row needs none at all, so
    // each row starts by removing it.
    std::filesystem::remove(file);
    if (r.content) write_text(file, *r.content);
    // This also puts the location back to portable and writes the portable file again, both of
    // which the previous row undid.
    start_portable(1);
    answers = {r.answer};
    open_page();
    click(IDC_STORAGE_EXTERNAL);
    set_text(IDC_STORAGE_PATH, tess::utf8_to_utf16(file.string()));
    press(IDOK);
    // Applied, the dialog not yet gone: the old store is still whole, the new one already is.
    EXPECT_EQ(next_start()->root().locationType, storage_page::portable) << r.name;
    // The external file is loaded on its own, past the location logic, because a normal start at
    // this moment still finds the portable file.
    vorn::settings::root_component written;
    EXPECT_EQ(vorn::settings::load_settings_file(file, written), S_OK) << r.name;
    EXPECT_EQ(written.themingMode, r.theming) << r.name;
    // The dialog closed and nothing saved since, as after a kill.
    close_dialog();
    EXPECT_FALSE(std::filesystem::exists(portable())) << r.name;
    // With the portable file gone the next start has to find the external path by other means, and
    // must reach the same values.
    auto next = next_start();
    EXPECT_EQ(next->root().locationType, storage_page::external) << r.name;
    EXPECT_EQ(next->root().externalFile, tess::utf8_to_utf16(file.string())) << r.name;
    EXPECT_EQ(next->root().themingMode, r.theming) << r.name;
  }
}

TEST_F(StoragePage, APortableRunThatNoLongerSavesKeepsItsFile) {
  start_portable(1);
  // With saving turned off, OK writes nothing to the registry, so deleting the portable file would
  // lose the only copy.
  store->root().dont_save = true;
  open_page();
  click(IDC_STORAGE_REGISTRY);
  press(IDOK);
  close_dialog();
  ASSERT_TRUE(std::filesystem::exists(portable()));
  auto next = next_start();
  EXPECT_EQ(next->root().locationType, storage_page::portable);
  EXPECT_EQ(next->root().themingMode, 1);
}

TEST_F(StoragePage, LeavingTheExternalFileEmptiesItsPathButKeepsTheFile) {
  const auto file = folder / "mine.qvxset";
  store->root().locationType = storage_page::external;
  store->root().externalFile = tess::utf8_to_utf16(file.string());
  // This save creates the external file, as the location was set to external first.
  store->save_app_settings();
  ASSERT_TRUE(std::filesystem::exists(file));
  open_page();
  EXPECT_EQ(vorn::windows::window_text(GetDlgItem(page, IDC_STORAGE_PATH)), store->root().externalFile);
  click(IDC_STORAGE_REGISTRY);
  press(IDOK);
  close_dialog();
  // The path is cleared on leaving, but the file stays, unlike a portable file, which is deleted
  // when its location is left.
  EXPECT_TRUE(store->root().externalFile.empty());
  EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(StoragePage, ExportImportAndResetReportTheirOutcome) {
  struct row {
    // Each row is one press of a button: what the host reports for the file, the answer to a
    // question, and the message, restart and closing that must follow.
    int button;
    HRESULT result;
    std::int32_t answer;
    const char* message;  // the one message shown, or null
    const char* restart;  // the restart asked for, or null
    bool closes;
  } rows[] = {
      {IDC_STORAGE_EXPORT, S_OK, 0, "Settings have been successfully saved to a file.", nullptr, false},
      {IDC_STORAGE_EXPORT, E_INVALIDARG, 0, nullptr, nullptr, false},
      {IDC_STORAGE_EXPORT, HRESULT_FROM_WIN32(5), 0, "There was an error creating file \"/x/y.qvxset\"",
       nullptr, false},
      {IDC_STORAGE_IMPORT, S_OK, 0, "Settings have been successfully imported.",
       "It is recommended to restart application", true},
      {IDC_STORAGE_IMPORT, E_INVALIDARG, 0, nullptr, nullptr, false},
      {IDC_STORAGE_IMPORT, HRESULT_FROM_WIN32(2), 0, "There was an error opening file \"/x/y.qvxset\"",
       nullptr, false},
      {IDC_STORAGE_RESET, S_OK, 7, "Application needs to be restarted to reset settings.", nullptr, false},
      {IDC_STORAGE_RESET, S_OK, 6, "Application needs to be restarted to reset settings.", "", true},
  };
  for (const auto& r : rows) {
    const std::string label = std::to_string(r.button) + " " + std::to_string(std::uint32_t(r.result));
    messages.clear();
    restarts.clear();
    // An accepted reset turns saving off, so the flag is cleared for each row and the check after
    // the loop speaks for the last row alone.
    store->root().dont_save = false;
    // This replaces the file choice and the work on the file. E_INVALIDARG comes with no file name
    // and must pass in silence: no message, no restart, and the dialog stays open.
    host.settings_file = [&r](bool, HWND) {
      return ISettingsHelperSite::file_result{r.result, r.result == E_INVALIDARG ? u"" : u"/x/y.qvxset"};
    };
    answers = {r.answer};
    open_page();
    click(r.button);
    if (r.message) {
      ASSERT_EQ(messages.size(), 1u) << label;
      EXPECT_NE(messages[0].find(r.message), std::string::npos) << label << ": " << messages[0];
    } else {
      EXPECT_TRUE(messages.empty()) << label;
    }
    if (r.restart) {
      ASSERT_EQ(restarts.size(), 1u) << label;
      // Position 0 makes this a prefix check, so the text may go on after the expected words.
      EXPECT_EQ(restarts[0].find(r.restart), 0u) << label;
    } else {
      EXPECT_TRUE(restarts.empty()) << label;
    }
    EXPECT_EQ(dialog_open(), !r.closes) << label;
    close_dialog();
  }
  // The last row is the reset answered with 6, Yes: once it is accepted, the running program must
  // not write its old settings back.
  EXPECT_TRUE(store->root().dont_save);
}

}  // namespace
