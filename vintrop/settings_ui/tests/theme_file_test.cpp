/*
 * Exercises saving colour themes to JSON files and loading them back, on real files in a folder
 * made for each test. The text from theme_text serves as a picture of the whole state: two objects
 * with equal text hold the same colours and schemes, and a failed import must leave that text
 * unchanged. Reading is checked at its size limit, on a missing file and on a FIFO, and writing
 * with a simulated full disk. The last tests cover automatic colours and the merging of an import
 * into existing objects.
 */
#include "vintrop/settings_ui/theme_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/base/atomic_file.hpp"
#include "vintrop/sites/theme/theme_site_impl.hpp"
#include "vorn/core/settings/lru_component.hpp"
#include "vorn/ui/theme/system_colors.hpp"

namespace {

using namespace vorn::theme;
using details::color_from_number;
using details::color_to_number;
namespace fs = std::filesystem;

// Wraps the implementation in the object base so that make_value can create a counted instance of
// it.
class shell_colors : public vorn::com::details::object<shell_colors, theme_site_impl> {};

// Each test gets its own folder and a new set of colours. The source of the UI settings is global,
// so it is taken away before the test and put back after it.
struct ThemeFile : ::testing::Test {
  void SetUp() override {
    set_ui_settings_source(nullptr);
    // The process id and the test name keep runs that go on at the same time out of each other's
    // folders.
    dir = fs::temp_directory_path() / ("theme_file_test." + std::to_string(::getpid()) + "." +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override {
    set_ui_settings_source(&desktop_ui_settings());
    std::error_code ignored;
    // The overload with an error code does not throw, so a failed clean-up cannot fail the test.
    fs::remove_all(dir, ignored);
  }
  details::color_component& colors(shell_colors& s) { return s.colors(); }
  // The stream is a temporary, so the file is flushed and closed by the end of the statement and
  // can be imported at once. Binary mode keeps the bytes exact.
  void write(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }
  std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Both fields are needed: without has_custom the colour counts as automatic, whatever number is
  // stored.
  static void set(details::color_entry& e, std::uint32_t number) {
    e.custom = color_from_number(number);
    e.has_custom = true;
  }

  fs::path dir;
  vorn::com::details::com_ptr<shell_colors> site = vorn::com::details::make_value<shell_colors>();
};

TEST_F(ThemeFile, ExportThenImportGivesTheSameColoursAndSchemes) {
  auto& c = colors(*site);
  set(c.current.main_colors.menu.text, 0xFFF1F1F1);
  set(c.current.main_colors.frame.nav.frame, 0x80102030);
  // The scheme is saved between the colour changes, so the current colours and the scheme differ
  // and the file has to carry both.
  site->save_scheme(u"Dark");
  set(c.current.main_colors.balloon.dontDisplay, 0xFF0097FB);
  const fs::path file = dir / "mine.qvxtheme";
  // An error code that converts to false means success.
  ASSERT_FALSE(export_theme_file(*site, file));
  const std::string text = read(file);
  EXPECT_EQ(text, theme_text(*site));
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.front(), '{');  // no byte-order mark
  EXPECT_EQ(text.back(), '}');   // no line break

  auto other = vorn::com::details::make_value<shell_colors>();
  ASSERT_TRUE(import_theme_file(*other, file).ok());
  EXPECT_EQ(theme_text(*other), text);
  // The alpha byte 0x80 must survive as well as the three colour channels.
  EXPECT_EQ(color_to_number(colors(*other).current.main_colors.frame.nav.frame.custom), 0x80102030u);
  EXPECT_EQ(colors(*other).schemes.count("Dark"), 1u);
}

// A file that fails to load part-way leaves every colour and scheme as it was.
TEST_F(ThemeFile, AFailedImportChangesNothing) {
  auto& c = colors(*site);
  set(c.current.main_colors.menu.background, 0xFF0000FF);
  site->save_scheme(u"Kept");
  const std::string before = theme_text(*site);
  // The first two begin with valid values and fail later, one at a member of the wrong type and
  // one at an unknown member after a complete new scheme. Applying values while reading would
  // leave those behind. The others are a byte-order mark in front of valid JSON and a text that
  // breaks off.
  const char* bad[] = {
      R"({"current":{"main_colors":{"menu":{"background":"0xffff0000","text":true}}}})",
      R"({"schemes":{"New":{"main_colors":{"menu":{"text":"0xff00ff00"}}}},"current":{"main_colors":{"x":{}}}})",
      "\xEF\xBB\xBF{}",
      R"({"current":)",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    write(dir / "bad.qvxtheme", text);
    const auto result = import_theme_file(*site, dir / "bad.qvxtheme");
    EXPECT_EQ(result.what, theme_import_result::outcome::not_a_theme);
    // The comparison covers the saved scheme too, so neither a changed colour nor an added scheme
    // can slip through.
    EXPECT_EQ(theme_text(*site), before);
    EXPECT_EQ(theme_import_message(nullptr, result), u"The file does not contain a valid color theme.");
  }
  write(dir / "empty.qvxtheme", "");
  // An empty file is accepted, in contrast to broken JSON, and changes nothing.
  EXPECT_TRUE(import_theme_file(*site, dir / "empty.qvxtheme").ok());
  EXPECT_EQ(theme_text(*site), before);
}

TEST_F(ThemeFile, FilesThatCannotBeReadAreReportedWithTheSystemText) {
  write(dir / "big.qvxtheme", std::string(70000, ' '));
  // 65536 bytes is already too large, so the limit itself is excluded.
  write(dir / "limit.qvxtheme", std::string(65536, ' '));
  const std::string open = R"({"schemes":{")", close = R"(":{}}})";
  // The scheme name is padded so that the whole text is exactly 65535 bytes: 13 before it and 6
  // after it leave 65516 letters.
  write(dir / "under.qvxtheme", open + std::string(65535 - open.size() - close.size(), 'a') + close);
  ::mkfifo((dir / "fifo").c_str(), 0600);
  struct {
    const char* name;
    theme_import_result::outcome outcome;
    std::u16string_view message;
  } cases[] = {
      {"big.qvxtheme", theme_import_result::outcome::too_large,
       u"Error opening theme file: File too large (0x8007001B)"},
      {"limit.qvxtheme", theme_import_result::outcome::too_large,
       u"Error opening theme file: File too large (0x8007001B)"},
      {"missing.qvxtheme", theme_import_result::outcome::open_failed,
       u"Error opening theme file: No such file or directory (0x80070002)"},
      {"fifo", theme_import_result::outcome::too_large,
       u"Error opening theme file: Invalid argument (0x80070016)"},
      {"under.qvxtheme", theme_import_result::outcome::loaded, u""},  // the largest file that is read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = import_theme_file(*site, dir / c.name);
    EXPECT_EQ(result.what, c.outcome);
    if (!result.ok()) {
      EXPECT_EQ(theme_import_message(nullptr, result), c.message);
    }
  }
}

// Export replaces the old file only when the new one is whole.
TEST_F(ThemeFile, AFailedExportKeepsTheOldFileAndIsReported) {
  const fs::path file = dir / "old.qvxtheme";
  write(file, "old");
  // Only the write step fails, with ENOSPC, and the other steps go through. The fault lasts until
  // the end of the scope.
  tess::scoped_atomic_write_fault fault(
      [](tess::atomic_write_step step) { return step == tess::atomic_write_step::write ? ENOSPC : 0; });
  const std::error_code error = export_theme_file(*site, file);
  ASSERT_TRUE(error);
  // The old content must be intact, so the failure has to come before the target is replaced.
  EXPECT_EQ(read(file), "old");
  EXPECT_EQ(theme_export_message(nullptr, error),
            u"Error creating theme file: No space left on device (0x8007001C)");
}

// Schemes with every colour automatic are kept through JSON; a selection of one makes every
// colour automatic.
TEST_F(ThemeFile, AllAutomaticSchemesSurviveAReload) {
  // Saved before any colour is set, so the scheme holds nothing but automatic colours and could
  // easily be dropped as empty when written.
  site->save_scheme(u"Plain");
  auto& c = colors(*site);
  set(c.current.main_colors.menu.text, 0xFF123456);
  const std::string text = theme_text(*site);
  auto other = vorn::com::details::make_value<shell_colors>();
  ASSERT_TRUE(import_theme_text(*other, text));
  ASSERT_EQ(colors(*other).schemes.count("Plain"), 1u);
  // The imported current colours include a custom menu text, so the selection has something to
  // clear.
  EXPECT_TRUE(other->select_scheme(u"Plain"));
  EXPECT_FALSE(colors(*other).current.main_colors.menu.text.has_custom);
}

// An import merges: a child attached to the current colours stays the same object.
TEST_F(ThemeFile, AnImportKeepsAttachedChildObjects) {
  auto child = vorn::settings::create_lru_component();
  // The address serves only as identity. The variable child keeps the object alive, so a
  // replacement could not end up at the same address.
  const void* before = child.get();
  site->component()->set_child("terminal", child);
  ASSERT_TRUE(import_theme_text(*site, R"({"current":{"main_colors":{"menu":{"text":"0xff00ff00"}}}})"));
  // The imported text does not mention terminal, so the child must be left in place while the menu
  // colour beside it changes.
  EXPECT_EQ(static_cast<const void*>(colors(*site).current.other_colors.at("terminal").get()), before);
  EXPECT_EQ(color_to_number(colors(*site).current.main_colors.menu.text.custom), 0xFF00FF00u);
}

}  // namespace
