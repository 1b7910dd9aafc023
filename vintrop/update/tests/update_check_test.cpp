// The update check against a loopback HTTPS server, with a fake main window that answers the
// questions as told and records what it was asked to do.
#include "vintrop/update/update_check.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

#include "platform/base/module.hpp"
#include "platform/base/utf.hpp"
#include "vintrop/components/package_writer.hpp"
#include "vintrop/update/installer_download.hpp"
#include "vintrop/update/language_refresh.hpp"
#include "vintrop/update/program_version.hpp"
#include "vorn/core/net/http_options.hpp"
#include "vorn/core/net/online_languages.hpp"
#include "vorn/core/net/tests/net_test_support.hpp"
#include "vorn/core/net/tests/test_server.hpp"
#include "vorn/core/text/language_pack_file.hpp"

namespace vintrop::update {
namespace {

using vorn::net::testing::https_server;
using vorn::net::testing::temp_folder;
namespace fs = std::filesystem;

// The version the checks compare against. The test binary's own version resource must carry the
// same numbers, as the ProgramVersion test requires.
constexpr vorn::version_parts program{3, 1, 10, 0};

// Completes without waiting, so the fake window counts as ready and idle at once.
quarn::details::future<> at_once() { co_return; }

// The main window as the update check sees it.
class fake_owner : public update_owner {
 public:
  // Keeps a copy of the question's text and options for comparison after the check has ended.
  struct shown {
    std::u16string text;
    vorn::ui::message_box_options options;
  };

  // Two separate sources: declining an upgrade cancels the first, and a language refresh listens
  // to the second.
  quarn::details::cancellation_source cancellation() override { return cancel; }
  quarn::details::cancellation_source refresh_cancellation() override { return refresh_cancel; }
  quarn::details::future<> wait_ui_ready() override { return at_once(); }
  quarn::details::future<> wait_ui_idle() override { return at_once(); }
  std::int32_t message_box(std::u16string_view text, const vorn::ui::message_box_options& options) override {
    std::lock_guard lock(mutex);
    // A question whose notice is turned off returns its preset result and is not recorded, so an
    // empty list of boxes means that the user saw nothing.
    if (options.has_check_box && options.show_again != nullptr && !*options.show_again)
      return options.suppressed_result;
    boxes.push_back({std::u16string(text), options});
    // Runs before the answer is taken, so a test can look at the disk while the question is open.
    // The mutex is held here, so the callback must not open another box.
    if (on_box) on_box();
    // A question without a prepared answer counts as No, so an unexpected one starts nothing.
    if (answers.empty()) return IDNO;
    const auto answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::u16string product_name() override { return u"Tessaline Test"; }
  // Without a catalog the English source texts stand, and the tests compare against those.
  const vorn::string_catalog* catalog() override { return nullptr; }
  vorn::settings::notification_props& notices() override { return notice_settings; }
  void store_promo(const vorn::update_promo& promo) override { promos.push_back(promo.title); }
  void publish_online_languages_changed() override { ++published; }
  bool language_page_refreshed() override { return page_refreshed; }
  void show_language_settings() override { ++language_settings_shown; }
  void restart(std::u16string question, bool forced, bool deferred) override {
    restarts.push_back(question);
    restart_forced = forced;
    restart_deferred = deferred;
  }
  void close_main_window() override { ++closes; }

  std::mutex mutex;
  quarn::details::cancellation_source cancel, refresh_cancel;
  // Used up from the front, one per box shown.
  std::deque<std::int32_t> answers;
  std::function<void()> on_box;  // called as a box is shown
  std::vector<shown> boxes;
  vorn::settings::notification_props notice_settings;
  std::vector<std::u16string> promos, restarts;
  bool restart_forced = true, restart_deferred = false, page_refreshed = false;
  int published = 0, language_settings_shown = 0, closes = 0;
};

// Binary mode, because the installer's exact bytes are served and signed.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> read_lines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Polls for up to 200 times 50 ms, ten seconds, since the installer is a process of its own. It
// writes under a temporary name and renames, so a file that exists is complete.
bool wait_for_file(const fs::path& path) {
  for (int i = 0; i < 200 && !fs::exists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return fs::exists(path);
}

// The pack magic followed by four zero bytes. It serves both as the download and as the content of
// packs placed in the folder.
std::string empty_pack() {
  std::string bytes(vorn::language_pack_magic.begin(), vorn::language_pack_magic.end());
  bytes.append(4, '\0');
  return bytes;
}

// How the server answers for the installer and its signature.
enum class signature_kind { good, other_bytes, other_key, missing, truncated };

// Serves the manifest, the installer, its signature and the packs from the fixture's fields. The
// handlers read these fields at each request, so a test can change an answer between two runs
// without restarting the server.
class UpdateCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fresh keys for each test: the server signs with one half and settings() hands the check the
    // other.
    keys = generate_package_keys();
    installer = read_bytes(TEST_INSTALLER);
    auto& http = server.server();
    // The body, or only the status when it is not 200.
    const auto answer = [](httplib::Response& res, int status, const std::string& body) {
      if (status == 200)
        res.set_content(body, "application/octet-stream");
      else
        res.status = status;
    };
    http.Get("/manifest.json", [this, answer](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex);
      answer(res, manifest_status, manifest);
    });
    http.Get("/setup", [this, answer](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex);
      // Lets tests show that the installer was not even requested.
      ++installer_requests;
      answer(res, installer_status, installer);
    });
    http.Get("/setup.sig", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex);
      // Signs whatever is served at the moment, so a test that swaps the installer still gets a
      // matching signature.
      const auto signed_bytes =
          std::span(reinterpret_cast<const std::uint8_t*>(installer.data()), installer.size());
      std::array<std::uint8_t, 64> raw{};
      switch (signature) {
        case signature_kind::missing:
          res.status = 404;
          return;
        case signature_kind::other_bytes:
          // A well-formed signature by the right key, but over the first byte alone, so it does
          // not match the file.
          raw = sign_raw(std::span(signed_bytes.data(), 1), keys.sign);
          break;
        case signature_kind::other_key:
          // The right bytes signed with a newly made key that the check was not given.
          raw = sign_raw(signed_bytes, generate_package_keys().sign);
          break;
        default:
          raw = sign_raw(signed_bytes, keys.sign);
          break;
      }
      // One byte short, which verify_installer_signature turns into an empty DER value.
      const std::size_t size = signature == signature_kind::truncated ? 63 : 64;
      res.set_content(std::string(reinterpret_cast<const char*>(raw.data()), size),
                      "application/octet-stream");
    });
    http.Get(R"(/packs/(\w+)\.lpack)", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(empty_pack(), "application/octet-stream");
    });
    server.start();
    // The client has to accept the loopback server's certificate, so its CA file is set before the
    // first request.
    vorn::net::http_options options;
    options.ca_file = server.ca_file().string();
    vorn::net::set_http_options(options);
    ::setenv("TESS_UPDATE_TEST_OUT", out.path.c_str(), 1);
    install_languages();
  }
  // The options outlive the fixture, so they are put back to their defaults.
  void TearDown() override { vorn::net::set_http_options({}); }

  // Start-up with the packs of the pack folder installed.
  void install_languages() {
    // The catalog is discarded. Tests call this again after adding a pack file, so that the new
    // file counts as installed.
    vorn::string_catalog catalog;
    vorn::localization_settings settings{u"", tess::utf8_to_utf16(packs.path.string())};
    vorn::init_localization(catalog, packs.path / "no-program", u"Test", settings, {});
  }

  std::string url(const std::string& path) const { return server.base() + path; }

  void set_manifest(vorn::version_parts version, const std::string& installer_url,
                    const std::string& extra = {}) {
    // The server's handlers read the manifest under the same lock.
    std::lock_guard lock(mutex);
    // The extra text goes in just before the closing brace, so it has to begin with its own comma.
    manifest = "{\"Version\":" + std::to_string(vorn::pack_version(version)) + ",\"Url\":\"" + installer_url +
               "\"" + extra + "}";
  }

  static std::string pack_json(const std::string& code, const std::string& name, std::uint32_t version,
                               const std::string& address) {
    // Name, code and address go in unescaped, so they must not contain quotes or backslashes.
    return "{\"Name\":\"" + name + "\",\"Locale\":\"" + code + "\",\"Version\":" + std::to_string(version) +
           ",\"ClientVersion\":0,\"Url\":\"" + address + "\",\"Credits\":[]}";
  }

  // With the default empty locale no pack is suggested, so the tests that do not concern the
  // locale see no extra question.
  update_check_settings settings(std::u16string locale = u"") const {
    update_check_settings s;
    s.manifest_address = tess::utf8_to_utf16(url("manifest.json"));
    s.program_version = program;
    s.installer_key = keys.verify;
    s.download_folder = downloads.path;
    s.language_pack_folder = packs.path;
    s.locale_name = std::move(locale);
    return s;
  }

  // Runs the check to its end; false when it ended with an error.
  bool run(fake_owner& owner, update_check_settings s) {
    auto check = update_check(owner, std::move(s));
    // Blocks the test until the coroutine has ended, whether with a value or an error.
    quarn::details::wait_for_future(check);
    try {
      // Rethrows the check's error, cancellation included, which becomes false here.
      check.get();
      return true;
    } catch (...) {
      return false;
    }
  }

  // Guards the fields that the server's handlers share with the test.
  std::mutex mutex;
  https_server server;
  package_key_set keys;
  std::string manifest, installer;
  int manifest_status = 200, installer_status = 200, installer_requests = 0;
  signature_kind signature = signature_kind::good;
  temp_folder downloads, packs, out;
};

TEST_F(UpdateCheck, SameOrOlderVersionsOrAnAddressThatIsNotHttpsAskNothing) {
  struct version_case {
    vorn::version_parts version;
    const char* scheme;
  };
  for (const auto& c : {version_case{{3, 1, 10, 0}, "https"}, version_case{{3, 1, 2, 45}, "https"},
                        version_case{{2, 99, 99, 9999}, "https"}, version_case{{3, 2, 0, 0}, "http"}}) {
    std::string address = url("setup");
    // Replaces the five characters of "https" at the front; the last case thus becomes an http
    // address.
    address.replace(0, 5, c.scheme);
    // The promo shows that the rest of the manifest is still used when no upgrade is offered.
    set_manifest(c.version, address,
                 ",\"Promo\":{\"Title\":\"Offer\",\"Url\":\"https://x.invalid\",\"ExpiresOn\":\"\"}");
    fake_owner owner;
    EXPECT_TRUE(run(owner, settings()));
    EXPECT_TRUE(owner.boxes.empty()) << c.version.build;
    EXPECT_EQ(owner.promos, std::vector<std::u16string>{u"Offer"});
    EXPECT_EQ(owner.published, 1);
  }
  // The refusals come before any download, so neither a request nor a folder results.
  EXPECT_EQ(installer_requests, 0);
  EXPECT_TRUE(fs::is_empty(downloads.path));
}

TEST_F(UpdateCheck, YesStartsTheCheckedInstallerWithAPidfdOfThisProcessAndCloses) {
  set_manifest({3, 2, 0, 0}, url("setup"));
  fake_owner owner;
  owner.answers = {IDYES};
  // When it is offered, the checked installer lies alone in a folder only this user can enter.
  std::vector<fs::path> offered;
  owner.on_box = [&] {
    for (const auto& folder : fs::directory_iterator(downloads.path)) {
      offered.push_back(folder.path());
      // Exactly mode 0700: full rights for the owner and none for group or others.
      EXPECT_EQ(fs::status(folder.path()).permissions() & fs::perms::all, fs::perms::owner_all);
      EXPECT_TRUE(fs::is_regular_file(folder.path() / "setup"));
    }
  };
  ASSERT_TRUE(run(owner, settings()));
  ASSERT_EQ(owner.boxes.size(), 1u);
  EXPECT_EQ(owner.boxes[0].text,
            u"Tessaline Test version 3.02.00.0000 is available. Do you want to upgrade now?");
  EXPECT_EQ(owner.boxes[0].options.button_set, 4);
  EXPECT_EQ(owner.boxes[0].options.icon, 2);
  EXPECT_TRUE(owner.boxes[0].options.caption.empty());
  EXPECT_EQ(owner.closes, 1);
  // One folder at the time of the question, so the download was finished before the user was
  // asked.
  EXPECT_EQ(offered.size(), 1u);

  ASSERT_TRUE(wait_for_file(out.path / "installer"));
  const auto received = read_lines(out.path / "installer");
  // Two arguments, then the descriptor's link target and the process number read from its fdinfo.
  // The second line is the descriptor's number, which varies and is not compared.
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[0], "--wait-process");
  EXPECT_EQ(received[2], "anon_inode:[pidfd]");
  // The descriptor refers to this test process, the one the installer has to wait for.
  EXPECT_EQ(received[3], std::to_string(::getpid()));
  // Once started, it is removed: it runs from its own copy.
  EXPECT_TRUE(fs::is_empty(downloads.path));
}

TEST_F(UpdateCheck, NoCancelsAndDeletesTheDownload) {
  set_manifest({4, 0, 0, 0}, url("setup"));
  fake_owner owner;
  owner.answers = {IDNO};
  EXPECT_TRUE(run(owner, settings()));
  EXPECT_EQ(owner.boxes.size(), 1u);
  // No cancels the owner's general source, not just this one question.
  EXPECT_TRUE(owner.cancel.is_cancelled());
  EXPECT_EQ(owner.closes, 0);
  // The installer had been downloaded before the question, so it has to be removed after a No.
  EXPECT_TRUE(fs::is_empty(downloads.path));
  EXPECT_FALSE(fs::exists(out.path / "installer"));
}

TEST_F(UpdateCheck, ADeclinedUpgradeLeavesTheLanguageListsRefreshWorking) {
  set_manifest({4, 0, 0, 0}, url("setup"));
  fake_owner owner;
  owner.answers = {IDNO};
  EXPECT_TRUE(run(owner, settings()));
  ASSERT_TRUE(owner.cancel.is_cancelled());
  // Runs on the refresh source, which the No above left alone.
  auto refresh = refresh_online_languages(owner, tess::utf8_to_utf16(url("manifest.json")), program);
  quarn::details::wait_for_future(refresh);
  EXPECT_NO_THROW(refresh.get());
  // One publication from the check and one from the refresh.
  EXPECT_EQ(owner.published, 2);
}

// What goes wrong is shown, nothing is left behind and nothing is started. An installer that
// fails its download or its check is never offered; one that cannot start fails after Yes.
TEST_F(UpdateCheck, FailuresAreShownAndTheProgramKeepsRunning) {
  struct failure_case {
    signature_kind signature;
    int installer_status;
    const char* served;
    std::u16string_view message;
    bool offered;
  };
  // The first three rows fail verification, the next two fail a download. In the last the server
  // signs the text it serves, so the check passes, the upgrade is offered, and only starting it
  // fails.
  const failure_case cases[] = {
      {signature_kind::other_bytes, 200, nullptr, u"signature is not valid", false},
      {signature_kind::other_key, 200, nullptr, u"signature is not valid", false},
      {signature_kind::truncated, 200, nullptr, u"signature is not valid", false},
      {signature_kind::missing, 200, nullptr, u"signature could not be downloaded", false},
      {signature_kind::good, 500, nullptr, u"500", false},
      {signature_kind::good, 200, "not a program", u"could not be started", true},
  };
  // Keeps the real installer's bytes, since the loop overwrites the served ones.
  const std::string script = installer;
  for (const auto& c : cases) {
    {
      std::lock_guard lock(mutex);
      signature = c.signature;
      installer_status = c.installer_status;
      installer = c.served ? c.served : script;
    }
    set_manifest({3, 2, 0, 0}, url("setup"));
    fake_owner owner;
    owner.answers = {IDYES};
    // The failure is told in a box and does not become the check's own error, so the run still
    // counts as completed.
    EXPECT_TRUE(run(owner, settings()));
    // An offered installer gives the question and then the failure; the others give the failure
    // alone. Either way the last box holds the failure.
    ASSERT_EQ(owner.boxes.size(), c.offered ? 2u : 1u) << int(c.signature) << " " << c.installer_status;
    const auto& message = owner.boxes.back();
    EXPECT_NE(message.text.find(u"The update could not be installed."), std::u16string::npos);
    EXPECT_NE(message.text.find(c.message), std::u16string::npos) << tess::utf16_to_utf8(message.text);
    EXPECT_EQ(message.options.icon, 1);
    // The program must stay open when no installer has taken over.
    EXPECT_EQ(owner.closes, 0);
    EXPECT_FALSE(fs::exists(out.path / "installer"));
    EXPECT_TRUE(fs::is_empty(downloads.path));
  }
}

TEST_F(UpdateCheck, HttpErrorsEndTheCheckWithoutAWordAnUnreadableManifestKeepsItsError) {
  for (int status : {500, 404}) {
    manifest_status = status;
    fake_owner owner;
    EXPECT_TRUE(run(owner, settings(u"de-DE")));
    EXPECT_TRUE(owner.boxes.empty());
    // Without a manifest there is no new language list to announce. An explicit refresh differs
    // here and publishes after a failure too.
    EXPECT_EQ(owner.published, 0);
  }
  manifest_status = 200;
  {
    std::lock_guard lock(mutex);
    // Valid JSON, but an array where the manifest is an object. This error leaves the check,
    // unlike an HTTP status.
    manifest = "[1]";
  }
  fake_owner owner;
  EXPECT_FALSE(run(owner, settings()));
  EXPECT_TRUE(owner.boxes.empty());
}

TEST_F(UpdateCheck, AnAlreadyCancelledWindowEndsTheCheckAtOnce) {
  set_manifest({3, 2, 0, 0}, url("setup"));
  fake_owner owner;
  // Cancelled before the check begins, so it ends with an error and publishes nothing.
  owner.cancel.cancel();
  EXPECT_FALSE(run(owner, settings()));
  EXPECT_EQ(owner.published, 0);
}

TEST_F(UpdateCheck, NewerInstalledPacksAreOfferedDownloadedAndARestartOffered) {
  // The file name carries the code, the display name and the version; here version 3 is installed
  // and the manifest offers 4.
  std::ofstream(packs.path / "de.Deutsch.3.lpack") << empty_pack();
  install_languages();
  // The manifest names the program's own version, so no upgrade question comes before the one
  // about packs.
  set_manifest(program, url("setup"),
               ",\"LanguagePacks\":[" + pack_json("de", "Deutsch", 4, url("packs/de.lpack")) + "]");
  fake_owner owner;
  owner.answers = {IDYES};
  ASSERT_TRUE(run(owner, settings()));
  ASSERT_EQ(owner.boxes.size(), 1u);
  // The pack's name stands in bold markup, followed by a tab and its padded version.
  EXPECT_EQ(owner.boxes[0].text,
            u"The following language pack updates are available:\n\n    • [[[bDeutsch]]]\t0.00.00.0004\n\n"
            u"Do you want to download and update them?");
  // Points into the owner's settings, so the box's check box works on the stored notice itself.
  EXPECT_EQ(owner.boxes[0].options.show_again, &owner.notice_settings.languageUpdateFound);
  EXPECT_EQ(owner.boxes[0].options.tab_stop, 100.0f);
  // The file is named from the manifest's code, name and version, not from the address, which ends
  // in "de.lpack".
  EXPECT_TRUE(fs::exists(packs.path / "de.Deutsch.4.lpack"));
  EXPECT_EQ(owner.restarts,
            std::vector<std::u16string>{u"Language pack downloading complete. Do you want to restart "
                                        u"application in order to apply changes?"});
  // The restart is a question the user may decline, so it must not be forced.
  EXPECT_FALSE(owner.restart_forced);
  EXPECT_TRUE(owner.restart_deferred);

  // With the notice turned off nothing is offered.
  std::ofstream(packs.path / "de.Deutsch.4.lpack") << empty_pack();
  // Version 4 now counts as installed and the manifest offers 5, so only the notice setting can
  // keep the question away.
  install_languages();
  set_manifest(program, url("setup"),
               ",\"LanguagePacks\":[" + pack_json("de", "Deutsch", 5, url("packs/de.lpack")) + "]");
  fake_owner quiet;
  quiet.notice_settings.languageUpdateFound = false;
  // A Yes is ready, so a box shown by mistake would lead to a download and be noticed below.
  quiet.answers = {IDYES};
  ASSERT_TRUE(run(quiet, settings()));
  EXPECT_TRUE(quiet.boxes.empty());
  EXPECT_FALSE(fs::exists(packs.path / "de.Deutsch.5.lpack"));
  EXPECT_TRUE(quiet.restarts.empty());
}

TEST_F(UpdateCheck, PackNamesFromTheServerCannotMarkUpTheQuestion) {
  vorn::language_entry entry;
  // The name tries to close the bold markup early and to open its own.
  entry.display_name = u"Evil]]][[[b";
  entry.version = vorn::pack_version({1, 2, 3, 4});
  const std::u16string line = format_packed_version(entry, nullptr);
  // The closing brackets must not survive directly after the name; the version still follows its
  // tab unchanged.
  EXPECT_EQ(line.find(u"Evil]]]"), std::u16string::npos);
  EXPECT_NE(line.find(u"\t1.02.03.0004"), std::u16string::npos);
}

TEST_F(UpdateCheck, TheLocaleOrElseItsLanguageFindsASuggestedPack) {
  struct locale_case {
    std::u16string locale;
    std::vector<std::pair<std::string, std::string>> online;
    std::u16string offered;  // empty: nothing asked
  };
  // An exact match wins over the bare language, and "pt-BR" falls back to "pt". The reverse does
  // not hold: "pt" does not find "pt-BR". Another language or an empty locale finds nothing.
  const locale_case cases[] = {
      {u"pt-BR", {{"pt", "Portugues"}}, u"Portugues"},
      {u"pt-BR", {{"pt", "Portugues"}, {"pt-BR", "Portugues do Brasil"}}, u"Portugues do Brasil"},
      {u"pt", {{"pt-BR", "Portugues do Brasil"}}, u""},
      {u"de-DE", {{"pt", "Portugues"}}, u""},
      {u"", {{"pt", "Portugues"}}, u""},
  };
  for (const auto& c : cases) {
    std::string packs_json;
    for (const auto& [code, name] : c.online) {
      if (!packs_json.empty()) packs_json += ',';
      packs_json += pack_json(code, name, 1, url("packs/x.lpack"));
    }
    // Again the program's own version, so a box can only come from the language packs.
    set_manifest(program, url("setup"), ",\"LanguagePacks\":[" + packs_json + "]");
    fake_owner owner;
    owner.answers = {IDYES};
    ASSERT_TRUE(run(owner, settings(c.locale)));
    if (c.offered.empty()) {
      EXPECT_TRUE(owner.boxes.empty()) << tess::utf16_to_utf8(c.locale);
      // A Yes is waiting in these cases too, so a wrongly shown question would open the settings.
      EXPECT_EQ(owner.language_settings_shown, 0);
      continue;
    }
    ASSERT_EQ(owner.boxes.size(), 1u);
    EXPECT_EQ(owner.boxes[0].text,
              u"Language pack for \"" + c.offered +
                  u"\" is available on-line. Do you want to download and use this language pack?");
    EXPECT_EQ(owner.boxes[0].options.show_again, &owner.notice_settings.yourLanguage);
    // Yes leads to the language settings page, which the fake merely counts.
    EXPECT_EQ(owner.language_settings_shown, 1);
  }

  // Not when the Language page has refreshed the list itself.
  fake_owner owner;
  // The server still has the last case's manifest with a "pt" pack, which this locale would match.
  // Only the page's own refresh holds the question back.
  owner.page_refreshed = true;
  ASSERT_TRUE(run(owner, settings(u"pt")));
  EXPECT_TRUE(owner.boxes.empty());
}

TEST(ProgramVersion, ComesFromTheVersionResource) {
  // A null name gives the running executable, here the test binary.
  const vorn::version_parts version = program_version(GetModuleHandleW(nullptr));
  EXPECT_EQ(version, program);
}

TEST(ProgramVersion, NewerComparesPartByPart) {
  // The first differing part decides: build 2 is below 10, so revision 45 no longer matters.
  EXPECT_FALSE(is_newer({3, 1, 2, 45}, {3, 1, 10, 0}));
  EXPECT_FALSE(is_newer({3, 1, 10, 0}, {3, 1, 10, 0}));
  EXPECT_TRUE(is_newer({3, 1, 10, 1}, {3, 1, 10, 0}));
  // A higher major version wins although the other parts are lower.
  EXPECT_TRUE(is_newer({4, 0, 0, 0}, {3, 99, 99, 9999}));
}

TEST(UserLocale, TakesLanguageAndRegionFromThePosixName) {
  // Covers an encoding, a modifier, a language without a region, and the names that stand for no
  // locale, including "C" with an encoding and an empty string.
  for (const auto& [posix, expected] :
       std::vector<std::pair<std::string, std::u16string>>{{"de_DE.UTF-8", u"de-DE"},
                                                           {"pt_BR", u"pt-BR"},
                                                           {"sr_RS@latin", u"sr-RS"},
                                                           {"fr", u"fr"},
                                                           {"C", u""},
                                                           {"POSIX", u""},
                                                           {"C.UTF-8", u""},
                                                           {"", u""}})
    EXPECT_EQ(locale_name_from_posix(posix), expected) << posix;
}

TEST_F(UpdateCheck, ALanguageRefreshTakesTheManifestsPacksOffersNothingAndPublishesEvenAfterAFailure) {
  // Version 9 is newer than the program, so the missing box and installer request show that a
  // refresh ignores the upgrade.
  set_manifest({9, 0, 0, 0}, url("setup"),
               ",\"LanguagePacks\":[" + pack_json("pt", "Português", 1, url("packs/pt.lpack")) + "]");
  fake_owner owner;
  auto refresh = refresh_online_languages(owner, tess::utf8_to_utf16(url("manifest.json")), program);
  quarn::details::wait_for_future(refresh);
  EXPECT_NO_THROW(refresh.get());
  EXPECT_EQ(owner.published, 1);
  EXPECT_TRUE(owner.boxes.empty());
  EXPECT_EQ(installer_requests, 0);
  // The list is held outside the owner, so it is read back through the same function as elsewhere.
  const auto online = vorn::get_online_languages();
  EXPECT_TRUE(
      std::any_of(online.begin(), online.end(), [](const auto& e) { return e.language_code == u"pt"; }));

  manifest_status = 500;
  // A second owner starts its count at zero, so the one publication belongs to the failed fetch.
  fake_owner failing;
  auto failed = refresh_online_languages(failing, tess::utf8_to_utf16(url("manifest.json")), program);
  quarn::details::wait_for_future(failed);
  // The HTTP error is swallowed by the refresh and does not reach its future.
  EXPECT_NO_THROW(failed.get());
  EXPECT_EQ(failing.published, 1);
}

}  // namespace
}  // namespace vintrop::update
