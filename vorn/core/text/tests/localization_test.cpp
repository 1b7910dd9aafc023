/*
 * Follows a language pack from its file name to the texts a program shows: names become entries,
 * two folders are scanned and merged with the built-in English, one pack is mapped, and catalogs
 * look texts up in it. The fixture gives a test its own program and user folders, and
 * init_localization ties the steps together. It also writes its choices back into the settings.
 * The language list and the mapped pack are reached without a catalog, so they are state shared by
 * the whole process, and a test must initialise before it reads them.
 */
#include "vorn/core/text/localization.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/base/environment.hpp"
#include "platform/base/utf.hpp"
#include "vorn/core/text/builtin_strings.hpp"
#include "vorn/core/text/tests/block_builder.hpp"
#include "vorn/core/text/tests/temp_folder.hpp"

using namespace vorn;
namespace fs = std::filesystem;

namespace {

// Stream buffer iterators copy the raw bytes without skipping white space. A file that cannot be
// opened gives an empty result, not an error.
text_test::bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes the parent folders first, because an output stream does not create them. Empty data still
// leaves a file, which is enough where a test looks only at names.
void write_file(const fs::path& path, const text_test::bytes& data) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

const fs::path tool_pack = fs::path(TEST_PACK_FOLDER) / "de.Deutsch.3.lpack";

// A program folder and a per-user pack folder under one temporary folder.
struct localization_fixture : ::testing::Test {
  // Must stay the first member: the paths and settings below are initialised from it in
  // declaration order.
  text_test::temp_folder temp;
  fs::path program = temp.path() / "program";
  fs::path user = temp.path() / "user";
  text_test::bytes builtin = read_file(STRINGS_BLOCK_FILE);
  localization_settings settings{u"de", tess::utf8_to_utf16(user.string())};

  // A failed assertion here keeps the test body from running without the English block.
  void SetUp() override { ASSERT_FALSE(builtin.empty()); }

  // The copy keeps its file name because the language code, display name and version are read from
  // it.
  void install_tool_pack(const fs::path& folder) {
    fs::create_directories(folder);
    fs::copy_file(tool_pack, folder / tool_pack.filename());
  }
};

}  // namespace

// An empty code marks a rejected name, and then the display name is empty and the version 0. The
// two long numbers sit on either side of the 32-bit limit: 4294967295 still fits, one more does
// not.
TEST(LanguageDiscovery, EntriesFromFileNames) {
  const struct {
    const char16_t* name;
    const char16_t* code;
    const char16_t* display;
    std::uint32_t version;
  } cases[] = {
      {u"de.Deutsch.3.lpack", u"de", u"Deutsch", 3},
      {u"pt-BR.Portugu\u00EAs.12.lpack", u"pt-BR", u"Portugu\u00EAs", 12},
      {u"de.Deutsch.lpack", u"", u"", 0},
      {u"de.Deutsch.3.LPACK", u"", u"", 0},
      {u"a.b.c.d.lpack", u"", u"", 0},
      {u"de.Deutsch.4294967295.lpack", u"de", u"Deutsch", 4294967295u},
      {u"de.Deutsch.4294967296.lpack", u"", u"", 0},  // would wrap
      {u"de.Deutsch.3a.lpack", u"", u"", 0},
      {u"de.Deutsch.-3.lpack", u"", u"", 0},
      {u"de.Deutsch.\uFF13.lpack", u"", u"", 0},  // a digit of another script
      {u"de.Deutsch..lpack", u"", u"", 0},
  };
  for (const auto& c : cases) {
    const language_entry e = language_entry_from_file("/packs", c.name);
    EXPECT_EQ(e.language_code, c.code) << tess::utf16_to_utf8(c.name);
    EXPECT_EQ(e.display_name, c.display);
    EXPECT_EQ(e.version, c.version);
    // A location is checked only for accepted names; it is the folder, a slash and the unchanged
    // file name.
    if (!e.language_code.empty()) {
      EXPECT_EQ(e.location, u"/packs/" + std::u16string(c.name));
    }
  }
}

TEST_F(localization_fixture, ScanSkipsFoldersAndDanglingLinks) {
  write_file(user / "de.Deutsch.2.lpack", {});
  fs::create_directories(user / "fr.Francais.1.lpack");
  // Nothing named "missing" is made, so this link has a valid pack name but no file behind it.
  fs::create_symlink(user / "missing", user / "it.Italiano.1.lpack");
  // A link to a real file counts as a pack, and its language comes from the link's own name: "nl",
  // although the target is named "de".
  fs::create_symlink(user / "de.Deutsch.2.lpack", user / "nl.Nederlands.1.lpack");
  auto entries = scan_language_folder(user);
  std::vector<std::u16string> codes;
  for (const auto& e : entries) codes.push_back(e.language_code);
  // Folder iteration has no defined order, so the codes are sorted before they are compared.
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<std::u16string>{u"de", u"nl"}));
}

TEST_F(localization_fixture, HighestVersionOfBothFoldersWins) {
  // The packs are empty files: listing needs only their names. German version 2 in the user folder
  // loses to version 3 in the program folder, and the French name has no version, so it gives no
  // entry.
  write_file(user / "de.Deutsch.2.lpack", {});
  write_file(program / "Localization" / "de.Deutsch.3.lpack", {});
  write_file(program / "Localization" / "en.English.1.lpack", {});
  write_file(program / "Localization" / "fr.Francais.lpack", {});
  string_catalog catalog;
  // No pack offers this code, so initialisation has to replace it with "en" in the caller's
  // settings.
  settings.current_language = u"xx";
  init_localization(catalog, program, u"Tessaline", settings, builtin);
  const auto list = get_installed_languages();
  ASSERT_EQ(list.size(), 3u);  // de 3, en from the file, built-in en
  EXPECT_EQ(list[0].language_code, u"de");
  EXPECT_EQ(list[0].version, 3u);
  EXPECT_EQ(list[0].location,
            tess::utf8_to_utf16((program / "Localization" / "de.Deutsch.3.lpack").string()));
  EXPECT_EQ(list[1].language_code, u"en");
  EXPECT_EQ(list[2].language_code, u"en");
  EXPECT_EQ(settings.current_language, u"en");  // no pack for "xx"
}

TEST_F(localization_fixture, SameFolderIsScannedOnce) {
  write_file(program / "Localization" / "de.Deutsch.3.lpack", {});
  // The user's pack folder is now the program's own one. The expected two entries are the German
  // pack, listed once, and the built-in English.
  settings.language_pack_folder = tess::utf8_to_utf16((program / "Localization").string());
  string_catalog catalog;
  init_localization(catalog, program, u"Tessaline", settings, builtin);
  EXPECT_EQ(get_installed_languages().size(), 2u);
}

TEST_F(localization_fixture, ToolMadePackIsDiscoveredAndUsed) {
  install_tool_pack(program / "Localization");
  string_catalog catalog;
  init_localization(catalog, program, u"Tessaline", settings, builtin);
  EXPECT_EQ(settings.current_language, u"de");
  EXPECT_TRUE(catalog.builtin_table_installed);
  // The holder is filled by initialisation. The module record stores the address of the holder,
  // not of the pack, which is why the addresses are compared below.
  ASSERT_NE(mapped_pack_holder(), nullptr);
  ASSERT_EQ(catalog.module_record, &main_module_record());
  EXPECT_EQ(catalog.module_record->mapped_pack, &mapped_pack_holder());
  EXPECT_EQ(catalog.current_table()->language_code(), "de");

  // Where the pack has no usable translation, the lookup gives the English source text, so the
  // English results below are the fallback at work.
  EXPECT_EQ(lookup_source_text(catalog, u"Close").text, u"Schlie\u00DFen");
  EXPECT_EQ(lookup_source_text(catalog, u"Help").text, u"Help");  // outdated version
  EXPECT_EQ(lookup_source_text(catalog, u"FileOpen").variant(1), u"\u00D6ffnet eine vorhandene Datei");
  // Looks up by number, so the German text is found without giving the English one.
  EXPECT_EQ(get_string(catalog, 0xDAB0744B).text, u"{0} muss neu gestartet werden. Jetzt neu starten?");
  EXPECT_EQ(lookup_source_text(catalog, u"OK").text, u"OK");  // not translated
  // Translations whose items do not fit the English text are not used.
  EXPECT_EQ(lookup_source_text(catalog, u"Settings have been successfully imported.").text,
            u"Settings have been successfully imported.");
  // Comparing the first five characters is enough to tell the English source from a translation.
  const auto& error = lookup_source_text(
      catalog, u"There was an error {0?<}creating{0?|}opening{0?>} file \"{1}\": {2} ({3ub016})");
  EXPECT_EQ(error.text.substr(0, 5), u"There");

  // The same block is found by a path and in capital letters; extensions find theirs.
  EXPECT_EQ(find_module_strings("C:\\Program\\VINTROP.EXE").data(),
            find_module_strings("vintrop.exe").data());
  // Comparing data pointers instead of contents shows that both names lead to the very same block
  // in the mapped pack.
  EXPECT_EQ(find_module_strings("/opt/tessaline/vintrop.exe").data(),
            find_module_strings("vintrop.exe").data());
  EXPECT_EQ(find_module_strings("missing.so").data(), nullptr);
  // An extension's chain: its translation, its own table (here the program's resource), the
  // main program's translation and table.
  string_catalog extension;
  // The extension keeps a pointer to the main catalog as its parent, so the main catalog is
  // initialised first and must outlive it; here it is declared earlier and destroyed later.
  init_extension_catalog(extension, catalog, nullptr, find_module_strings("valdrin.so"),
                         mapped_pack_holder());
  EXPECT_EQ(extension.parent_catalog, &catalog);
  EXPECT_EQ(lookup_source_text(extension, u"Devices").text, u"Ger\u00E4te");
  EXPECT_EQ(lookup_source_text(extension, u"Close").text, u"Close");  // its own English table is on top
  EXPECT_EQ(lookup_source_text(extension, u"Help").text, u"Help");
}

TEST_F(localization_fixture, EnglishPackFileWinsOverTheBuiltInEntry) {
  fs::create_directories(program / "Localization");
  const fs::path english_pack = program / "Localization" / "en.English.1.lpack";
  // German contents under an English name: a German answer for "en" can then come only from the
  // file, not from the built-in table.
  fs::copy_file(tool_pack, english_pack);
  settings.current_language = u"en";
  string_catalog catalog;
  init_localization(catalog, program, u"Tessaline", settings, builtin);
  const auto list = get_installed_languages();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].location, tess::utf8_to_utf16(english_pack.string()));  // the file comes first
  EXPECT_TRUE(list[1].location.empty());                                    // then the built-in entry
  EXPECT_EQ(settings.current_language, u"en");
  ASSERT_NE(mapped_pack_holder(), nullptr);
  EXPECT_EQ(catalog.module_record->mapped_pack, &mapped_pack_holder());
  EXPECT_EQ(lookup_source_text(catalog, u"Close").text, u"Schlie\u00DFen");  // the file's text
}

TEST_F(localization_fixture, BrokenPackLeavesTheProgramInEnglish) {
  auto pack = read_file(tool_pack);
  // Inverting all bits of the first byte is certain to change it, whatever its value.
  pack[0] ^= 0xFF;
  write_file(program / "Localization" / "de.Deutsch.3.lpack", pack);
  string_catalog catalog;
  init_localization(catalog, program, u"Tessaline", settings, builtin);
  EXPECT_EQ(settings.current_language, u"de");  // the setting keeps its value
  EXPECT_EQ(mapped_pack_holder(), nullptr);
  // The record points to the holder, so it is set even though the holder itself is empty. Code
  // that uses the pack has to test both.
  EXPECT_NE(catalog.module_record->mapped_pack, nullptr);  // a pack was chosen
  EXPECT_EQ(lookup_source_text(catalog, u"Close").text, u"Close");
}

TEST_F(localization_fixture, EmptyFolderSettingGetsTheUserDataFolder) {
  // The variable belongs to the process, so it is cleared at the end to keep this folder out of
  // later tests.
  tess::set_environment_variable("XDG_DATA_HOME", (temp.path() / "data").string());
  settings.language_pack_folder.clear();
  string_catalog catalog;
  init_localization(catalog, program, u"Tessaline", settings, builtin);
  const fs::path expected = temp.path() / "data" / "QVX Software" / "Tessaline" / "Localization";
  // The chosen folder is written back into the settings with a closing slash, and initialisation
  // has also created it.
  EXPECT_EQ(settings.language_pack_folder, tess::utf8_to_utf16(expected.string() + "/"));
  EXPECT_TRUE(fs::is_directory(expected));
  tess::set_environment_variable("XDG_DATA_HOME", std::nullopt);
}

TEST(LanguagePackFile, InconsistentIndexesAreRejected) {
  const auto block = text_test::make_block({{1, 0, u"x"}}, false);
  const auto good = text_test::make_pack({{"a.exe", block}, {"b.exe", block}});
  // The unchanged pack must load first, otherwise the rejections below would prove nothing.
  EXPECT_NE(mapped_language_pack::from_bytes(good), nullptr);
  // Changes one byte in a fresh copy, so each case has a single defect.
  auto with = [&](std::size_t at, std::uint8_t value) {
    auto b = good;
    b[at] = value;
    return b;
  };
  // The count starts at byte 16 and the index at byte 20, with eight bytes per module: a four-byte
  // key, then a four-byte offset. A count of 255 would need 2040 bytes of index.
  EXPECT_EQ(mapped_language_pack::from_bytes(with(16, 0xFF)), nullptr);  // module count beyond the file
  EXPECT_EQ(mapped_language_pack::from_bytes(with(27, 0x7F)), nullptr);  // offset beyond the file
  EXPECT_EQ(mapped_language_pack::from_bytes(with(24, 0)), nullptr);     // offset inside the index
  auto unsorted = good;
  // Exchanges the keys of the two entries (bytes 20-23 and 28-31) and leaves their offsets, so the
  // keys are no longer in order.
  std::swap_ranges(unsorted.begin() + 20, unsorted.begin() + 24, unsorted.begin() + 28);
  EXPECT_EQ(mapped_language_pack::from_bytes(unsorted), nullptr);
  auto cut = good;
  cut.resize(cut.size() - 3);  // the last block is cut short
  EXPECT_EQ(mapped_language_pack::from_bytes(cut), nullptr);
  // A file that cannot be opened gives null as well, not an exception.
  EXPECT_EQ(mapped_language_pack::open("/nonexistent/x.lpack"), nullptr);
}

TEST_F(localization_fixture, BuiltInTableComesFromTheProgramsResource) {
  const auto resource = load_builtin_strings();
  ASSERT_NE(resource.data(), nullptr);
  // The form with both end iterators also compares the lengths, so a shortened resource would
  // fail.
  EXPECT_TRUE(std::equal(resource.begin(), resource.end(), builtin.begin(), builtin.end()));
  install_tool_pack(program / "Localization");
  string_catalog catalog;
  // Without the block argument, initialisation takes the English table from the program's
  // resource.
  init_localization(catalog, program, u"Tessaline", settings);
  EXPECT_TRUE(catalog.builtin_table_installed);
  EXPECT_EQ(lookup_source_text(catalog, u"Close").text, u"Schlie\u00DFen");
  EXPECT_EQ(lookup_source_text(catalog, u"Yes").text, u"Yes");
}

// Root given a user's environment keeps its pack folder in its own data folder: neither the
// user's XDG_DATA_HOME (a link into a folder only root writes) nor a pack folder of the user's
// that root's settings name is used or made.
TEST_F(localization_fixture, RootKeepsItsPackFolderInItsOwnDataFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "root's rule needs root";
  const fs::path user_home = temp.path() / "user-home", root_home = temp.path() / "root-home",
                 root_only = temp.path() / "root-only";
  fs::create_directories(user_home);
  fs::create_directories(root_home);
  fs::create_directories(root_only);
  fs::create_directory_symlink(root_only, user_home / "data");
  // lchown changes the link itself. chown would follow it and give away root_only, which has to
  // stay root's for this test.
  for (const auto& p : {user_home, user_home / "data"}) ASSERT_EQ(::lchown(p.c_str(), 65534, 65534), 0);
  const auto home = tess::get_environment_variable("HOME");
  tess::set_environment_variable("HOME", root_home.string());
  tess::set_environment_variable("XDG_DATA_HOME", (user_home / "data").string());
  const fs::path expected = root_home / ".local/share/QVX Software/Tessaline/Localization";
  // Both starting settings must end in the same folder: an empty one, and one naming a folder of
  // the user's.
  for (const fs::path& stored : {fs::path(), user_home / "packs/"}) {
    SCOPED_TRACE(stored.string());
    settings.language_pack_folder = tess::utf8_to_utf16(stored.string());
    string_catalog catalog;
    init_localization(catalog, program, u"Tessaline", settings, builtin);
    EXPECT_EQ(settings.language_pack_folder, tess::utf8_to_utf16(expected.string() + "/"));
    EXPECT_TRUE(fs::is_directory(expected));
    // Anything made through the user's link would show up here.
    EXPECT_TRUE(fs::is_empty(root_only));
    EXPECT_FALSE(fs::exists(user_home / "packs"));
  }
  // The loop uses only EXPECT checks, so a failed one still reaches these lines and the
  // environment is put back for later tests.
  tess::set_environment_variable("XDG_DATA_HOME", std::nullopt);
  tess::set_environment_variable("HOME", home);
}
