/*
 * Checks how corrections collected in a string_catalog end up as an XML file on disk. The tests
 * build a catalog whose file prefix lies in a temporary folder, add corrections and then destroy
 * the catalog with reset(), since the file is expected once the catalog is gone. The folder is
 * listed after that. An extension catalog hands its block to the main catalog instead of writing a
 * file, so it has to be destroyed first.
 */
#include "vorn/core/text/corrections.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "platform/base/utf.hpp"
#include "vorn/core/text/string_catalog.hpp"
#include "vorn/core/text/tests/temp_folder.hpp"

using namespace vorn;
namespace fs = std::filesystem;

namespace {

struct corrections_fixture : ::testing::Test {
  text_test::temp_folder temp;

  std::unique_ptr<string_catalog> make_catalog(const char* module) {
    auto c = std::make_unique<string_catalog>();
    c->module_file_name = module;
    // "fixes" is the start of a file name, not a folder: the time stamp and ".xml" follow it, so
    // the result lands directly in the folder that files() lists.
    c->corrections_file_prefix = tess::utf8_to_utf16((temp.path() / "fixes").string());
    return c;
  }

  // The files written so far (name, content).
  std::vector<std::pair<std::string, std::string>> files() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : fs::directory_iterator(temp.path())) {
      // Binary mode keeps "\r\n" as it is on disk, which the exact comparisons below rely on.
      std::ifstream in(e.path(), std::ios::binary);
      out.emplace_back(e.path().filename().string(),
                       std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    return out;
  }
};

}  // namespace

// Control characters turn into visible backslash sequences, so code 1 becomes the four characters
// \x01. A backslash already in the text and non-ASCII letters pass through unchanged.
TEST(Corrections, EscapingKeepsTheFileWellFormed) {
  const struct {
    std::u16string in;
    std::u16string out;
  } cases[] = {
      {u"A \"B\" & C", u"A &quot;B&quot; &amp; C"}, {u"a\r\nb\tc", u"a\\r\\nb\\tc"},
      {u"<b>x</b>", u"&lt;b&gt;x&lt;/b&gt;"},       {u"C:\\path", u"C:\\path"},
      {std::u16string(u"x\x01y"), u"x\\x01y"},      {u"\u00DF\u2026", u"\u00DF\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_correction_text(c.in), c.out) << tess::utf16_to_utf8(c.in);
}

TEST_F(corrections_fixture, MainCatalogWritesOneFile) {
  auto catalog = make_catalog("zentrad");
  catalog->corrections_active = true;
  catalog->add_correction(u"Save", u"Speichern");
  catalog.reset();
  const auto written = files();
  ASSERT_EQ(written.size(), 1u);
  // fixes.YYYYmmdd-HHMMSS.xml
  EXPECT_EQ(written[0].first.size(), std::string("fixes.20240101-000000.xml").size());
  // The time stamp differs from run to run, so the name is checked by length and prefix alone.
  EXPECT_EQ(written[0].first.substr(0, 6), "fixes.");
  EXPECT_EQ(written[0].second,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Corrections>\r\n"
            "  <Module name=\"zentrad\">\r\n"
            "    <String id=\"Save\" value=\"Speichern\"/>\r\n"
            "  </Module>\r\n"
            "</Corrections>\r\n");
}

TEST_F(corrections_fixture, NothingIsWrittenWithoutCorrectionsOrMode) {
  auto off = make_catalog("zentrad");
  off->add_correction(u"Save", u"Speichern");
  // This catalog has a correction but not the mode; the next one has the mode but no correction.
  // Neither may leave a file.
  off.reset();
  auto empty = make_catalog("zentrad");
  empty->corrections_active = true;
  empty.reset();
  EXPECT_TRUE(files().empty());
}

TEST_F(corrections_fixture, ExtensionBlocksReachTheMainFile) {
  auto main = make_catalog("zentrad");
  main->corrections_active = true;
  auto extension = make_catalog("valdrin.so");
  // The test sets corrections_active on the main catalog alone, before this call; the extension's
  // correction must still be recorded.
  init_extension_catalog(*extension, *main);
  extension->add_correction(u"Devices", u"Ger\u00E4te & <Ports>");
  // Order matters: the block moves over when the extension is destroyed, so the main catalog must
  // still exist.
  extension.reset();
  EXPECT_TRUE(files().empty());  // handed to the main catalog
  main.reset();
  const auto written = files();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_NE(
      written[0].second.find("  <Module name=\"valdrin.so\">\r\n"
                             "    <String id=\"Devices\" value=\"Ger\xC3\xA4te &amp; &lt;Ports&gt;\"/>\r\n"),
      std::string::npos);
  // The main catalog collected nothing itself, so it must not add an empty Module element.
  EXPECT_EQ(written[0].second.find("zentrad"), std::string::npos);
}

TEST_F(corrections_fixture, UnwritableFolderIsIgnored) {
  auto catalog = make_catalog("zentrad");
  catalog->corrections_file_prefix = u"/nonexistent-folder/fixes";
  catalog->corrections_active = true;
  catalog->add_correction(u"Save", u"Speichern");
  // The write happens during destruction, so a failed open has to be absorbed there: reset() is
  // noexcept, and an exception leaving it would terminate the process.
  EXPECT_NO_THROW(catalog.reset());
}
