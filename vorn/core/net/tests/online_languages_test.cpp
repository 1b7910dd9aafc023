/*
 * Checks three steps that bring a language pack onto the machine: choosing which manifest
 * languages to offer, turning server data into a file name, and downloading and installing the
 * pack. The installed and online lists are process-wide, so start_with_installed fills them from a
 * folder before a test looks at them. The download tests put a loopback HTTPS server and a context
 * with its own pack folder behind this. Each refresh or download gives a future, and the tests
 * wait for it through await or failure_of before they look at the lists or the disk.
 */
#include "vorn/core/net/online_languages.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <shared_mutex>

#include "platform/base/utf.hpp"
#include "vorn/core/net/detail/pack_file_name.hpp"
#include "vorn/core/net/http_options.hpp"
#include "vorn/core/net/tests/net_test_support.hpp"
#include "vorn/core/net/tests/test_server.hpp"
#include "vorn/core/text/language_pack_file.hpp"
#include "vorn/core/text/string_catalog.hpp"

using namespace vorn;
using namespace vorn::net::testing;

namespace {

// The smallest sound pack: the magic and no modules.
std::string empty_pack() {
  // The count form of append is needed for the zero bytes, because a literal of zeros would be
  // read as an empty C string.
  std::string bytes(language_pack_magic.begin(), language_pack_magic.end());
  bytes.append(4, '\0');
  return bytes;
}

// Start-up with the packs of `folder` installed (plus the built-in English entry).
void start_with_installed(const std::filesystem::path& folder) {
  // The catalog is a local that is gone on return; what the tests go on to read is the language
  // lists that init_localization leaves behind.
  string_catalog catalog;
  localization_settings settings{u"", tess::utf8_to_utf16(folder.string())};
  init_localization(catalog, folder / "no-program", u"Test", settings, {});
}

// The defaults suit an installed or plain entry: no location, and a client version of 0, which no
// unsigned program version can fall below.
language_entry entry(std::u16string code, std::u16string name, std::uint32_t version, std::u16string url = {},
                     std::uint32_t client = 0) {
  language_entry e;
  e.language_code = std::move(code);
  e.display_name = std::move(name);
  e.version = version;
  e.location = std::move(url);
  e.min_client_version = client;
  return e;
}

// Joins code and version, so German at version 4 becomes "de.4". List order is kept, so comparing
// the result checks the order as well as the content.
std::vector<std::u16string> codes(const std::vector<language_entry>& list) {
  std::vector<std::u16string> out;
  for (const auto& e : list)
    out.push_back(e.language_code + u"." + tess::utf8_to_utf16(std::to_string(e.version)));
  return out;
}

}  // namespace

TEST(OnlineLanguages, OffersMissingLanguagesAndReturnsNewerInstalledOnes) {
  temp_folder installed;
  // Code, display name and version are all read from the file name. The temporary stream closes at
  // the end of the statement, so the bytes are on disk before the folder is scanned.
  std::ofstream(installed.path / "de.Deutsch.3.lpack") << empty_pack();
  start_with_installed(installed.path);
  const std::uint32_t program = program_version_number(3, 1, 0, 0);

  update_manifest m;
  // The pack list is optional, so it has to be given a value before anything can be pushed into
  // it.
  m.language_packs.emplace();
  m.language_packs->push_back(
      entry(u"fr", u"Français", 1, u"", program_version_number(3, 2, 0, 0)));  // too new
  m.language_packs->push_back(entry(u"es", u"Español", 1, u"", program));
  m.language_packs->push_back(entry(u"de", u"Deutsch", 4));
  m.language_packs->push_back(entry(u"en", u"English", 1));
  m.language_packs->push_back(entry(u"cs", u"Čeština", 2));
  EXPECT_EQ(codes(set_online_languages(m, program)), (std::vector<std::u16string>{u"de.4", u"en.1"}));
  EXPECT_EQ(codes(get_online_languages()), (std::vector<std::u16string>{u"cs.2", u"es.1"}));

  // The same or an older version of an installed language is in neither list.
  for (std::uint32_t v : {3u, 2u}) {
    // Version 3 equals the installed one and 2 is older. The empty online list afterwards also
    // shows that a manifest with packs replaces the earlier offer, since cs and es were in it.
    m.language_packs->assign({entry(u"de", u"Deutsch", v)});
    EXPECT_TRUE(set_online_languages(m, program).empty());
    EXPECT_TRUE(get_online_languages().empty());
  }
  // A manifest without packs changes nothing.
  m.language_packs->assign({entry(u"it", u"Italiano", 1)});
  // Puts Italian on offer, so that the next call has something it could wrongly clear.
  set_online_languages(m, program);
  EXPECT_TRUE(set_online_languages(update_manifest{}, program).empty());
  EXPECT_EQ(codes(get_online_languages()), (std::vector<std::u16string>{u"it.1"}));
}

// Each row is turned into a path with version 12. Accepted codes start with two or three
// lower-case letters, so "d" and "deut" fail on length and "DE" on case. Dots separate the parts
// of a file name, which is why "Deutsch.9" is refused as a display name. An accepted path is
// parsed back and must give the same code and version; a refused one must give a reason.
TEST(OnlineLanguages, PackFileNamesFromServerDataAreChecked) {
  struct row {
    const char16_t* code;
    const char16_t* name;
    bool accepted;
  };
  const row rows[] = {
      {u"de", u"Deutsch", true},    {u"pt-BR", u"Português (Brasil)", true},
      {u"zh-Hans", u"中文", true},  {u"fil", u"Filipino", true},
      {u"d", u"x", false},          {u"deut", u"x", false},
      {u"DE", u"x", false},         {u"de-", u"x", false},
      {u"de_AT", u"x", false},      {u"../de", u"x", false},
      {u"de", u"", false},          {u"de", u"..", false},
      {u"de", u"a/b", false},       {u"de", u"a\\b", false},
      {u"de", u"Deutsch.9", false}, {u"de", u"line\nbreak", false},
  };
  const std::filesystem::path folder = "/tmp/packs/";
  for (const row& r : rows) {
    std::string why;
    const auto path = net::detail::pack_file_path(folder, entry(r.code, r.name, 12), why);
    EXPECT_EQ(path.has_value(), r.accepted)
        << tess::utf16_to_utf8(r.code) << " " << tess::utf16_to_utf8(r.name);
    if (path) {
      // For German the path is /tmp/packs/de.Deutsch.12.lpack. A code or name that added a
      // directory level would show up here as a different parent.
      EXPECT_EQ(path->parent_path(), "/tmp/packs");
      const auto back = language_entry_from_file(folder, tess::utf8_to_utf16(path->filename().string()));
      EXPECT_EQ(back.language_code, r.code);
      EXPECT_EQ(back.version, 12u);
    } else {
      EXPECT_FALSE(why.empty());
    }
  }
}

// Serves packs by language code and points the client at that server. HTTP options are
// process-wide, so TearDown puts the defaults back for the next test.
class LanguageDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The captured group is the language code: fr and it get a sound pack, nl gets a successful
    // answer with the wrong content, and the others, such as es, get 404.
    srv.server().Get(R"(/packs/(\w+)\.lpack)", [this](const httplib::Request& req, httplib::Response& res) {
      ++requests;
      const std::string code = req.matches[1];
      if (code == "fr" || code == "it")
        res.set_content(empty_pack(), "application/octet-stream");
      else if (code == "nl")
        res.set_content("not a pack", "application/octet-stream");
      else
        res.status = 404;
    });
    srv.start();
    net::http_options o;
    o.ca_file = srv.ca_file();
    net::set_http_options(o);
    // The folder is still empty at this point, so the installed list starts as en.0 alone. The
    // Localization subfolder is not made here; the download creates it.
    start_with_installed(folder.path);
    context->pack_folder = folder.path / "Localization";
  }
  void TearDown() override { net::set_http_options({}); }

  // Call this only after the server has started, because base() contains the port chosen then.
  std::u16string url(const char* code) {
    return tess::utf8_to_utf16(srv.base() + "packs/" + code + ".lpack");
  }

  https_server srv;
  temp_folder folder;
  // Counts requests that reach the route. It is atomic because the handler runs on the server's
  // threads while the test reads it.
  std::atomic<int> requests{0};
  std::shared_ptr<language_download_context> context = std::make_shared<language_download_context>();
};

// The es route answers 404, which surfaces as E_INVALIDARG from the one future for the whole
// refresh. That failure must not undo or stop fr and it, and both are already in the folder when
// the future completes.
TEST_F(LanguageDownloadTest, ParallelDownloadsInstallTheGoodPacksAndReportTheFailure) {
  std::vector<language_entry> wanted{entry(u"fr", u"Français", 2, url("fr")),
                                     entry(u"es", u"Español", 1, url("es")),
                                     entry(u"it", u"Italiano", 5, url("it"))};
  EXPECT_EQ(failure_of(start_language_list_refresh(std::move(wanted), context)), E_INVALIDARG);
  std::vector<std::string> installed_files;
  for (const auto& e : std::filesystem::directory_iterator(context->pack_folder))
    installed_files.push_back(e.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before the comparison.
  std::sort(installed_files.begin(), installed_files.end());
  EXPECT_EQ(installed_files, (std::vector<std::string>{"fr.Français.2.lpack", "it.Italiano.5.lpack"}));
  const auto list = get_installed_languages();
  const auto fr = std::find_if(list.begin(), list.end(),
                               [](const language_entry& e) { return e.language_code == u"fr"; });
  ASSERT_NE(fr, list.end());
  // Once installed, an entry's location is the local file and no longer the download URL.
  EXPECT_EQ(fr->location, tess::utf8_to_utf16((context->pack_folder / "fr.Français.2.lpack").string()));
  EXPECT_TRUE(mapped_language_pack::open(tess::utf16_to_utf8(fr->location)));
}

// Merging fr.1 next to the installed fr.2 leaves an outdated duplicate. A refresh with nothing to
// download must still tidy the list, keeping the higher version and giving en.0, fr.2.
TEST_F(LanguageDownloadTest, SuccessNormalisesTheInstalledList) {
  std::vector<language_entry> wanted{entry(u"fr", u"Français", 2, url("fr"))};
  await(start_language_list_refresh(std::move(wanted), context));
  await(start_language_list_refresh({}, context));
  {
    // The merge changes a shared list, so it runs under the exclusive lock, and the block releases
    // that lock before the next refresh works on the same list.
    std::unique_lock lock(language_lists_lock());
    merge_language_entries({entry(u"fr", u"Français", 1)});
  }
  await(start_language_list_refresh({}, context));  // nothing to download: normalised at once
  EXPECT_EQ(codes(get_installed_languages()), (std::vector<std::u16string>{u"en.0", u"fr.2"}));
}

// The two bad names come with the working fr URL, so only the name can make them fail, and the
// request count of 0 proves that it is checked before anything is fetched. The nl pack does arrive
// and is refused for its content.
TEST_F(LanguageDownloadTest, MaliciousOrBrokenPacksAreRefusedAndLeaveNothing) {
  std::string message;
  EXPECT_EQ(
      failure_of(start_language_pack_download(context, entry(u"../../evil", u"x", 1, url("fr"))), &message),
      HRESULT_FROM_WIN32(ERROR_INVALID_NAME));
  EXPECT_NE(message.find("language code"), std::string::npos) << message;
  EXPECT_EQ(failure_of(start_language_pack_download(context, entry(u"fr", u"../../evil", 1, url("fr")))),
            HRESULT_FROM_WIN32(ERROR_INVALID_NAME));
  EXPECT_EQ(requests.load(), 0);
  // A file that is no language pack is not installed.
  EXPECT_EQ(failure_of(start_language_pack_download(context, entry(u"nl", u"Nederlands", 1, url("nl")))),
            HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
  EXPECT_TRUE(std::filesystem::is_empty(context->pack_folder));
  // The parent folder is checked too, so a temporary file left beside the pack folder would be
  // noticed.
  EXPECT_EQ(folder.names(), std::vector<std::string>{"Localization"});
  EXPECT_EQ(codes(get_installed_languages()), std::vector<std::u16string>{u"en.0"});
}

// The context is cancelled before the refresh starts. The fr pack would otherwise install, so the
// cancelled code and the unchanged list come from the cancellation alone.
TEST_F(LanguageDownloadTest, CancelledRequestInstallsNothing) {
  context->cancel.cancel();
  std::vector<language_entry> wanted{entry(u"fr", u"Français", 2, url("fr"))};
  EXPECT_EQ(failure_of(start_language_list_refresh(std::move(wanted), context)),
            quarn::details::cancelled_hresult);
  EXPECT_EQ(codes(get_installed_languages()), std::vector<std::u16string>{u"en.0"});
}
