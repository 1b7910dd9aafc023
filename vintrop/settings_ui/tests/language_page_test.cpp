// The Language page with installed packs in a temporary folder and online packs served by a
// loopback HTTPS server: the refresh round trip, check boxes and credits, the folder check,
// apply and cancel with the language switch and the restart offer, downloads, and closing the
// dialog while a download runs.
#include "vintrop/settings_ui/language_page.hpp"

#include <gtest/gtest.h>

#include "platform/comctl/list_view.hpp"
#include "platform/controls/combobox.hpp"
#include "platform/shell/shell_execute.hpp"
#include "platform/window/hooks.hpp"
#include "platform/window/input.hpp"
#include "platform/window/windows.hpp"
#include "quarn/ui_return.hpp"
#include "vintrop/settings_ui/pack_folder.hpp"
#include "vintrop/settings_ui/tests/pack_server.hpp"
#include "vintrop/settings_ui/tests/page_host_fixture.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/base/services/scoped_registration.hpp"
#include "vorn/core/net/online_languages.hpp"
#include "vorn/ui/text/markup_escape.hpp"

namespace {

using namespace settings_test;
using vorn::language_entry;
using vorn::settings::folder_check;
using vorn::settings::language_page;

// The version is fixed at 1 and turns up in the name of a downloaded file, as in
// "fr.Français.1.lpack". Tests that only list a pack leave the address empty.
language_entry entry(std::u16string code, std::u16string name, std::u16string url = {}) {
  language_entry e;
  e.language_code = std::move(code);
  e.display_name = std::move(name);
  e.version = 1;
  e.location = std::move(url);
  return e;
}

class LanguagePage : public PageHostFixture {
 protected:
  // The base comes first because it makes the folder and the store. The pack file is written
  // before localization starts, so that German is there to be found, and both listeners are
  // registered before a test opens the page.
  void SetUp() override {
    PageHostFixture::SetUp();
    packs = folder / "packs";
    std::filesystem::create_directories(packs);
    // The file name carries the code, the display name and the version, separated by dots.
    write_text(packs / "de.Deutsch.3.lpack", empty_pack());
    vorn::string_catalog catalog;
    vorn::localization_settings settings{u"", tess::utf8_to_utf16(packs.string())};
    vorn::init_localization(catalog, folder / "no-program", u"Tess", settings, {});
    store->root().language.currentLanguage = u"en";
    store->root().language.languagePackFolder = tess::utf8_to_utf16(packs.string());
    // The handler only counts the request and accepts it. No list follows by itself: a test that
    // wants an answer sets the online list and announces it.
    refresh_requests = {*vorn::services::process_services, vorn::settings::online_list_refresh_request,
                        [this](void*, void*) {
                          ++requested;
                          return true;
                        }};
    changed = {*vorn::services::process_services, vorn::settings::languages_changed, [this](void*, void*) {
                 ++languages_changed;
                 return true;
               }};
  }
  // Makes `online` the downloadable list (an "en" pack alone empties it).
  static void set_online(std::vector<language_entry> online) {
    vorn::update_manifest m;
    m.language_packs.emplace(std::move(online));
    // English is appended to whatever the test gives, so even an empty argument yields a list with
    // one entry. The tests expect no row for it: French and Italian give two rows.
    m.language_packs->push_back(entry(u"en", u"English"));
    vorn::set_online_languages(m, 0);
  }
  // The page is given the fixture's own store and host, so a test can change the store before this
  // call and read the results from the fixture afterwards.
  void open_page() {
    open<language_page>([this] {
      return vorn::settings::page_ptr(
          vorn::com::details::make_value<language_page>(&environment().catalog(), *store, host).get());
    });
  }
  // The pointer was stored as void* by open<language_page>, so it must be cast back to exactly
  // that type. It is valid only while the dialog lives.
  language_page& object() const { return *static_cast<language_page*>(page_object); }
  HWND list() const { return GetDlgItem(page, IDC_LANGUAGE_LIST); }
  std::string text_of(int id) const {
    return tess::utf16_to_utf8(vorn::windows::window_text(GetDlgItem(page, id)));
  }
  bool enabled(int id) const { return IsWindowEnabled(GetDlgItem(page, id)) != FALSE; }
  // A list view keeps its check box as a state image, 1 for unchecked and 2 for checked. The mask
  // covers that image alone, so focus and selection stay as they are.
  void set_checked(int item, bool checked) {
    LVITEMW state;
    state.stateMask = LVIS_STATEIMAGEMASK;
    state.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
    SendMessageW(list(), LVM_SETITEMSTATE, WPARAM(item), reinterpret_cast<LPARAM>(&state));
    tess::headless::run_until_idle();
  }
  void choose_language(std::u16string_view name) {
    HWND combo = GetDlgItem(page, IDC_LANGUAGE_COMBO);
    const int count = int(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
      if (vorn::windows::combo_item_text(combo, i) == name) SendMessageW(combo, CB_SETCURSEL, WPARAM(i), 0);
    // CB_SETCURSEL does not notify the parent, so the selection change is sent by hand as a user's
    // choice would cause it. With an unknown name the selection stays, yet the page is still
    // notified.
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_LANGUAGE_COMBO, CBN_SELCHANGE), LPARAM(combo));
    tess::headless::run_until_idle();
  }
  // Runs the UI thread's messages until the future is ready; the fixture's hook runs the
  // returns posted to the thread. Up to a minute: a loaded machine under a sanitizer is slow
  // to end a transfer.
  static void pump_until_ready(const quarn::details::future_base& task) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // Running out of time is not reported here; callers assert ready() afterwards, before they
    // call get().
    while (!task.ready() && std::chrono::steady_clock::now() < end) {
      tess::headless::run_until_idle();
      // The transfer progresses on other threads, so the short sleep keeps this loop from taking a
      // whole processor meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::filesystem::path packs;
  int requested = 0, languages_changed = 0;
  // Declared after the counters, the registrations are destroyed before them, so no handler can
  // outlive the number it increments.
  vorn::services::scoped_registration refresh_requests, changed;
};

TEST_F(LanguagePage, WithoutAnOnlineListItRefreshesOnceAndTheAnswerFillsTheList) {
  set_online({});
  open_page();
  // Opening the page without an online list is what sends this request; nothing was clicked.
  EXPECT_EQ(requested, 1);
  EXPECT_TRUE(vorn::settings::language_refresh_requested);
  EXPECT_EQ(text_of(IDC_LANGUAGE_REFRESH), "Refreshing…");
  EXPECT_FALSE(enabled(IDC_LANGUAGE_REFRESH));
  EXPECT_EQ(SendMessageW(list(), LVM_GETITEMCOUNT, 0, 0), 0);

  set_online({entry(u"fr", u"Français"), entry(u"it", u"Italiano")});
  // Changing the list does not reach the open page by itself. This call announces it, and only
  // then are the rows filled and the button restored.
  vorn::services::process_services->query_service(vorn::settings::online_languages_updated, nullptr, nullptr);
  tess::headless::run_until_idle();
  EXPECT_EQ(SendMessageW(list(), LVM_GETITEMCOUNT, 0, 0), 2);
  EXPECT_EQ(text_of(IDC_LANGUAGE_REFRESH), "&Refresh");
  EXPECT_TRUE(enabled(IDC_LANGUAGE_REFRESH));
  // The rows arrive unchecked, so there is nothing to download yet.
  EXPECT_FALSE(enabled(IDC_LANGUAGE_DOWNLOAD));
  EXPECT_EQ(requested, 1);

  // A click asks again even though a list is there, and the button stays disabled because no
  // answer is announced.
  click(IDC_LANGUAGE_REFRESH);
  EXPECT_EQ(requested, 2);
  EXPECT_FALSE(enabled(IDC_LANGUAGE_REFRESH));
}

TEST_F(LanguagePage, CheckBoxesDriveDownloadAndTheFocusedEntryShowsItsCredits) {
  auto credited = entry(u"fr", u"Français");
  // One name contains the characters that open markup, and one person has no address, so both
  // special cases of the credits text are covered.
  credited.credits = {{u"Anne [[[b", u"anne@example.org"}, {u"Bo", std::nullopt}};
  set_online({credited, entry(u"it", u"Italiano")});
  open_page();
  // A list was already there when the page opened, so it asks for none.
  EXPECT_EQ(requested, 0);
  set_checked(1, true);
  EXPECT_TRUE(enabled(IDC_LANGUAGE_DOWNLOAD));
  set_checked(1, false);
  EXPECT_FALSE(enabled(IDC_LANGUAGE_DOWNLOAD));

  // Focus and selection are set together, as a click on the row would do, while the check box is
  // left alone. Download therefore stays disabled below although a row is selected.
  LVITEMW focus;
  focus.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
  focus.state = LVIS_FOCUSED | LVIS_SELECTED;
  SendMessageW(list(), LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&focus));
  tess::headless::run_until_idle();
  ASSERT_NE(object().credits_view(), nullptr);
  EXPECT_EQ(object().credits_view()->text(),
            vorn::settings::credits_markup(credited, &environment().catalog()));
  EXPECT_FALSE(enabled(IDC_LANGUAGE_DOWNLOAD));
  // The same state moves the focus to Italian, which has no credits, and the view has to be
  // cleared rather than keep the French text.
  SendMessageW(list(), LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&focus));
  tess::headless::run_until_idle();
  EXPECT_EQ(object().credits_view()->text(), u"");
}

TEST(LanguageCredits, NamesAndAddressesAreEscapedAndAddressesItalic) {
  auto e = entry(u"fr", u"Français");
  // The address ends in the characters that close markup; unescaped, they would end the italics
  // too early.
  e.credits = {{u"Anne [[[b", u"a@x.org]]]"}, {u"Bo", std::nullopt}};
  const std::u16string markup = vorn::settings::credits_markup(e, nullptr);
  EXPECT_EQ(markup.find(u"Anne [[[b"), std::u16string::npos);
  EXPECT_NE(markup.find(vorn::escape_markup(u"Anne [[[b")), std::u16string::npos);
  // The raw opener is allowed only as markup of the text's own, and the text must begin with it.
  EXPECT_EQ(markup.find(u"[[[b"), 0u);
  EXPECT_NE(markup.find(u"\n\n· "), std::u16string::npos);
  // The address sits in italics after the name, its own brackets escaped and the closing ones
  // added behind them. The next person follows on a new line without an address.
  EXPECT_NE(markup.find(u" [[[i" + vorn::escape_markup(u"a@x.org]]]") + u"]]]\n· Bo"), std::u16string::npos);
  EXPECT_TRUE(vorn::settings::credits_markup(entry(u"it", u"Italiano"), nullptr).empty());
}

// The link to the online language page says so when no program opened it.
TEST_F(LanguagePage, ALinkNoProgramOpenedIsReported) {
  open_page();
  // The launcher refuses every command, which stands for a system with no program to open the
  // link, and starts nothing on the test machine.
  auto previous = tess::shell::set_launcher([](const std::vector<std::string>&) { return false; });
  SendMessageW(GetDlgItem(page, IDC_LANGUAGE_LINK), WM_KEYDOWN, VK_RETURN, 0);
  // Restored before the assertions, because a failing ASSERT leaves the test at once and would
  // otherwise leave the refusing launcher in place.
  tess::shell::set_launcher(previous);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("No program could open the page " +
                             tess::utf16_to_utf8(vorn::settings::language_online_url())),
            std::string::npos)
      << messages[0];
}

TEST_F(LanguagePage, OnlyAnAbsoluteExistingFolderPassesTheFolderCheck) {
  write_text(folder / "file", "x");
  // A link that leads to a folder has to pass like the folder itself.
  std::filesystem::create_symlink(packs, folder / "link");
  const auto at = [&](const char* name) { return tess::utf8_to_utf16((folder / name).string()); };
  // A leading tilde is not expanded, and a drive letter does not make a path absolute here. The
  // missing, file and link rows are absolute, so each gets past that test and reaches the check it
  // is meant for.
  const struct {
    std::u16string text;
    folder_check expected;
  } rows[] = {{u"", folder_check::empty},
              {u"packs", folder_check::not_absolute},
              {u"~/packs", folder_check::not_absolute},
              {u"C:\\packs", folder_check::not_absolute},
              {at("missing"), folder_check::missing},
              {at("file"), folder_check::not_a_folder},
              {at("link"), folder_check::valid},
              {tess::utf8_to_utf16(packs.string()), folder_check::valid}};
  for (const auto& r : rows)
    EXPECT_EQ(vorn::settings::check_pack_folder(r.text), r.expected) << tess::utf16_to_utf8(r.text);
}

TEST_F(LanguagePage, AnInvalidFolderKeepsTheDialogOpenWithTheMessage) {
  set_online({entry(u"fr", u"Français")});
  open_page();
  set_text(IDC_LANGUAGE_FOLDER, u"relative/packs");
  press(IDOK);
  EXPECT_TRUE(dialog_open());
  // The refused OK reports exactly one message. The dialog stays usable, so the same one is
  // corrected and confirmed below.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("must be a non-empty absolute path"), std::string::npos);
  const std::string other = (folder / "other").string();
  std::filesystem::create_directories(other);
  set_text(IDC_LANGUAGE_FOLDER, tess::utf8_to_utf16(other));
  press(IDOK);
  EXPECT_FALSE(dialog_open());
  EXPECT_EQ(store->root().language.languagePackFolder, tess::utf8_to_utf16(other));
  // OK passes on the current language even when only the folder changed. That is no switch, so no
  // restart is offered once the dialog has gone.
  EXPECT_EQ(languages, std::vector<std::string>{"en"});
  close_dialog();
  EXPECT_TRUE(restarts.empty());
}

TEST_F(LanguagePage, AChosenPackIsSwitchedToOnOkAndTheRestartIsOfferedWhenTheDialogGoes) {
  set_online({entry(u"fr", u"Français")});
  open_page();
  choose_language(u"Deutsch");
  press(IDOK);
  EXPECT_EQ(languages, std::vector<std::string>{"de"});
  // The restart offer is checked only after closing, since it belongs to the end of the dialog and
  // not to OK.
  close_dialog();
  ASSERT_EQ(restarts.size(), 1u);
  EXPECT_NE(restarts[0].find("Tess"), std::string::npos) << restarts[0];

  restarts.clear();
  languages.clear();
  open_page();
  choose_language(u"English");
  press(IDCANCEL);
  // The first half left "de" in the store through the host's set_language. Cancel has to go back
  // to that language silently, and the English choice must not show up as a switch.
  EXPECT_EQ(languages, std::vector<std::string>{"de silent"});
  close_dialog();
  EXPECT_TRUE(restarts.empty());
}

TEST_F(LanguagePage, WithoutAnInstalledCurrentLanguageOkChangesNoLanguage) {
  set_online({entry(u"fr", u"Français")});
  // No installed pack has this code, so the combo box has nothing to select and reports -1.
  store->root().language.currentLanguage = u"xx";
  open_page();
  EXPECT_EQ(SendMessageW(GetDlgItem(page, IDC_LANGUAGE_COMBO), CB_GETCURSEL, 0, 0), -1);
  // The folder written is the one already stored, so it passes the check and OK can close the
  // dialog without a language being chosen.
  set_text(IDC_LANGUAGE_FOLDER, tess::utf8_to_utf16(packs.string()));
  press(IDOK);
  EXPECT_FALSE(dialog_open());
  EXPECT_TRUE(languages.empty());
  close_dialog();
  EXPECT_TRUE(restarts.empty());
  EXPECT_EQ(store->root().language.currentLanguage, u"xx");
}

class LanguageDownload : public LanguagePage {
 protected:
  // As in the program, a download's return to the UI thread is run by the hook whichever
  // message loop takes it; without the hook, any loop of the test would drop it.
  void SetUp() override {
    LanguagePage::SetUp();
    ui_returns = quarn::details::install_ui_return_hook();
    ASSERT_NE(ui_returns, nullptr);
  }
  void TearDown() override {
    // The stalled transfer is released first. The base then closes the dialog and drains the queue
    // while the hook can still run returns, and only afterwards is the hook removed. It may be
    // null, since TearDown also runs when the assertion in SetUp failed.
    server.release();
    LanguagePage::TearDown();
    if (ui_returns != nullptr) UnhookWindowsHookEx(ui_returns);
  }
  std::u16string url(const std::string& path) { return server.url(path); }

  // Built with the fixture, so the server runs and its certificate is trusted before SetUp and
  // before any download.
  pack_server server;
  HHOOK ui_returns = nullptr;
};

TEST_F(LanguageDownload, ACheckedPackIsDownloadedIntoThePackFolderAndOfferedInTheList) {
  set_online({entry(u"fr", u"Français", url("packs/fr.lpack"))});
  open_page();
  set_checked(0, true);
  click(IDC_LANGUAGE_DOWNLOAD);
  const auto task = object().download_task();
  ASSERT_TRUE(task);
  pump_until_ready(task);
  // Tells a timeout apart from a failed download: get() would block on an unfinished task, but
  // rethrows the error of a finished one.
  ASSERT_TRUE(task.ready());
  EXPECT_NO_THROW(task.get());
  // The name is put together from the entry: code "fr", its display name and version 1.
  EXPECT_TRUE(std::filesystem::exists(packs / "fr.Français.1.lpack"));
  EXPECT_EQ(languages_changed, 1);
  HWND combo = GetDlgItem(page, IDC_LANGUAGE_COMBO);
  std::vector<std::u16string> names;
  // The page is still the one that started the download, so the new language must reach its combo
  // box without reopening the dialog.
  for (int i = 0; i < int(SendMessageW(combo, CB_GETCOUNT, 0, 0)); ++i)
    names.push_back(vorn::windows::combo_item_text(combo, i));
  EXPECT_NE(std::find(names.begin(), names.end(), u"Français"), names.end());
  EXPECT_FALSE(enabled(IDC_LANGUAGE_DOWNLOAD));
  choose_language(u"Français");
  press(IDOK);
  EXPECT_EQ(languages, std::vector<std::string>{"fr"});
}

TEST_F(LanguageDownload, ClosingTheDialogDuringADownloadReturnsWithoutWaitingForIt) {
  set_online({entry(u"it", u"Italiano", url("slow/it.lpack"))});
  open_page();
  set_checked(0, true);
  click(IDC_LANGUAGE_DOWNLOAD);
  // Fetched before the dialog closes, because the page object it comes from is gone afterwards.
  const auto task = object().download_task();
  ASSERT_TRUE(task);
  // Makes sure that the transfer is really under way; otherwise the dialog might close before the
  // download had begun.
  server.wait_until_stalled();
  // Waiting here for the download would never end: its return to the UI thread needs this
  // thread, and the server keeps the transfer open.
  close_dialog();
  pump_until_ready(task);
  ASSERT_TRUE(task.ready());
  EXPECT_THROW(task.get(), quarn::details::operation_cancelled);  // cancelled, not completed
  // A cancelled download installs nothing, so no change of languages may be announced.
  EXPECT_EQ(languages_changed, 0);
}

}  // namespace
