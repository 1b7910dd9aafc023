// The main window's boxes about stored settings: what could not be read at start (a damaged or
// unreadable hive, settings another program keeps locked) and why a close could not save, each
// naming the file and the reason in words. Every box is saved as a picture.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/atomic_file.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/registry/hive_location.hpp"
#include "platform/window/hooks.hpp"
#include "platform/window/windows.hpp"
#include "vintrop/shell/tests/shell_fixture.hpp"
#include "vorn/core/text/localization.hpp"

namespace shell_test {
namespace {

constexpr UINT read_box_message = WM_APP + 7;

// Reads the next message boxes of this thread once shown: their text is kept, their picture
// saved under the next of `pictures`, then `answer` (a command id) ends each.
class box_reader {
 public:
  box_reader(std::vector<std::string> pictures, WORD answer)
      : pictures_(std::move(pictures)), answer_(answer) {
    current_ = this;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &box_reader::proc;
    wc.lpszClassName = u"tess.test.box_reader";
    RegisterClassExW(&wc);
    window_ =
        CreateWindowExW(0, wc.lpszClassName, u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    hook_ = SetWindowsHookExW(WH_CBT, &box_reader::cbt, nullptr, GetCurrentThreadId());
  }
  ~box_reader() {
    UnhookWindowsHookEx(hook_);
    DestroyWindow(window_);
    current_ = nullptr;
  }
  box_reader(const box_reader&) = delete;
  box_reader& operator=(const box_reader&) = delete;

  std::vector<std::u16string> texts;

 private:
  static LRESULT cbt(int code, WPARAM wp, LPARAM lp) {
    if (code == HCBT_ACTIVATE && current_ && GetDlgItem(reinterpret_cast<HWND>(wp), 0xFFFF))
      PostMessageW(current_->window_, read_box_message, wp, 0);
    return CallNextHookEx(current_ ? current_->hook_ : nullptr, code, wp, lp);
  }
  static LRESULT proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != read_box_message || !current_) return DefWindowProcW(hwnd, msg, wp, lp);
    const auto box = reinterpret_cast<HWND>(wp);
    tess::headless::run_until_idle();
    char16_t text[2048]{};
    const int length = GetWindowTextW(GetDlgItem(box, 0xFFFF), text, 2048);
    current_->texts.emplace_back(text, std::size_t(length));
    const std::size_t n = current_->texts.size() - 1;
    if (n < current_->pictures_.size()) {
      EXPECT_TRUE(
          tess::headless::save_png(box, std::string(TESS_TEST_OUTPUT_DIR "/") + current_->pictures_[n]));
    }
    PostMessageW(box, WM_COMMAND, current_->answer_, 0);
    return 0;
  }
  static inline box_reader* current_ = nullptr;
  std::vector<std::string> pictures_;
  WORD answer_;
  HWND window_ = nullptr;
  HHOOK hook_ = nullptr;
};

bool says(const std::u16string& text, std::u16string_view part) {
  return text.find(part) != std::u16string::npos;
}

std::string read_all(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct SettingsFailures : shell_fixture {
  // The settings live in the registry (no portable file).
  void SetUp() override {
    shell_fixture::SetUp();
    store.root().locationType = vorn::settings::location_registry;
    hive = tess::registry::user_hive_path();
    std::filesystem::create_directories(hive.parent_path());
  }
  // A hive written elsewhere in this process, as setup and an earlier run leave it, put here.
  void place_written_hive(const std::function<void(std::string&)>& damage) {
    tess::set_environment_variable("XDG_CONFIG_HOME", (folder / "written").string());
    const DWORD one = 1;
    RegSetKeyValueW(HKEY_CURRENT_USER, u"Software\\Uninstall\\Tessaline", u"Installed", REG_DWORD, &one, 4);
    RegSetKeyValueW(HKEY_CURRENT_USER, u"Software\\QVX Software\\Tessaline", u"UpdateAddress", REG_DWORD,
                    &one, 4);
    std::string bytes = read_all(tess::registry::user_hive_path());
    tess::set_environment_variable("XDG_CONFIG_HOME", (folder / "config").string());
    damage(bytes);
    std::ofstream(hive, std::ios::binary) << bytes;
  }
  std::filesystem::path hive;
};

TEST_F(SettingsFailures, AHiveDamagedOrUnreadableAtStartIsShownWithWhereTheFileIsKept) {
  place_written_hive([](std::string& bytes) { bytes[30] ^= 0x01; });
  box_reader reader({"settings_hive_damaged.png"}, IDOK);
  open();
  pump();
  pump();
  ASSERT_EQ(reader.texts.size(), 1u);
  const std::u16string& text = reader.texts[0];
  EXPECT_TRUE(says(text, tess::utf8_to_utf16(hive.string()))) << tess::utf16_to_utf8(text);
  EXPECT_TRUE(says(text, u"could not be read whole: it is damaged; 1 record of it could not be read"));
  ASSERT_TRUE(store.hive_failure());
  EXPECT_TRUE(
      says(text, u"kept as \"" + tess::utf8_to_utf16(store.hive_failure()->kept_as.string()) + u"\""));
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Uninstall\\Tessaline", 0, KEY_READ, &k),
            ERROR_SUCCESS);
  RegCloseKey(k);
}

TEST_F(SettingsFailures, AFileThatIsNoHiveIsShownKeptAsideAndANewOneStarted) {
  std::ofstream(hive, std::ios::binary) << "not a registry file";
  box_reader reader({"settings_hive_unreadable.png"}, IDOK);
  open();
  pump();
  pump();
  ASSERT_EQ(reader.texts.size(), 1u);
  EXPECT_TRUE(says(reader.texts[0], u"could not be read: it is not a registry file."))
      << tess::utf16_to_utf8(reader.texts[0]);
  EXPECT_TRUE(says(reader.texts[0], u"starts with default settings"));
  ASSERT_TRUE(store.hive_failure());
  EXPECT_EQ(read_all(store.hive_failure()->kept_as), "not a registry file");
}

// Another program keeps the settings locked: the window shows at once and says so; its close
// saves nothing over them and asks nothing.
TEST_F(SettingsFailures, SettingsLockedByAnotherProgramAreShownAndNotSavedOver) {
  const tess::unique_fd held(
      ::open((hive.parent_path() / "settings-save.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
  store.set_load_lock_timeout(std::chrono::milliseconds(10));
  box_reader reader({"settings_locked.png"}, IDOK);
  open();
  pump();
  pump();
  ASSERT_EQ(reader.texts.size(), 1u);
  EXPECT_TRUE(says(reader.texts[0], u"Another program has kept the settings locked"))
      << tess::utf16_to_utf8(reader.texts[0]);
  EXPECT_TRUE(says(reader.texts[0], u"does not save them over the stored ones"));
  SendMessageW(window->hwnd(), WM_CLOSE, 0, 0);
  EXPECT_EQ(window->hwnd(), nullptr);
  EXPECT_EQ(reader.texts.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(hive));
}

// A link of the user's own as the registry's folder or as its hive's lock: the box says that it is a
// link and where it leads, in place of a bare "Access is denied".
TEST_F(SettingsFailures, ALinkInPlaceOfTheRegistrysFolderOrLockIsNamedWithWhereItLeads) {
  struct link_case {
    const char* what;
    std::filesystem::path link;
    std::filesystem::path target;
  };
  const link_case cases[] = {
      {"the hive's lock", std::filesystem::path(hive) += ".lock", folder / "elsewhere.lock"},
      {"the registry folder", hive.parent_path(), folder / "elsewhere"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(hive.parent_path());
    std::filesystem::create_directories(hive.parent_path().parent_path());
    if (c.link != hive.parent_path()) std::filesystem::create_directories(hive.parent_path());
    std::filesystem::create_directories(folder / "elsewhere");
    std::ofstream(folder / "elsewhere.lock").flush();
    std::filesystem::create_symlink(c.target, c.link);
    box_reader reader(
        {std::string("settings_link_") + (c.link == hive.parent_path() ? "folder" : "lock") + ".png"}, IDOK);
    open();
    pump();
    pump();
    ASSERT_EQ(reader.texts.size(), 1u);
    const std::u16string expected = u"\"" + tess::utf8_to_utf16(c.link.string()) + u"\" is a link to \"" +
                                    tess::utf8_to_utf16(c.target.string()) + u"\"";
    EXPECT_TRUE(says(reader.texts[0], expected)) << tess::utf16_to_utf8(reader.texts[0]);
    DestroyWindow(window->hwnd());
    drain_quit();
    loop.reset();
    window->Release();
    window = nullptr;
  }
}

// A close that cannot save asks, naming the file and the reason: a full disk, a folder in the
// file's place. "No" keeps the window.
TEST_F(SettingsFailures, AFailedSaveAsksNamingTheFileAndTheReason) {
  store.root().locationType = vorn::settings::location_portable;
  const auto file = folder / "portable.qvxset";
  std::ofstream(file) << "{}";
  open();
  pump();
  box_reader reader({"settings_save_disk_full.png", "settings_save_folder.png"}, IDNO);
  {
    tess::scoped_atomic_write_fault full(
        [](tess::atomic_write_step s) { return s == tess::atomic_write_step::write ? ENOSPC : 0; });
    SendMessageW(window->hwnd(), WM_CLOSE, 0, 0);
  }
  std::filesystem::remove(file);
  std::filesystem::create_directories(file / "in the way");
  SendMessageW(window->hwnd(), WM_CLOSE, 0, 0);
  ASSERT_EQ(reader.texts.size(), 2u);
  ASSERT_NE(window->hwnd(), nullptr);
  const std::u16string name = u"\"" + tess::utf8_to_utf16(file.string()) + u"\"";
  for (const auto& [text, reason] : {std::pair{reader.texts[0], u"There is not enough space on the disk."},
                                     std::pair{reader.texts[1], u"A folder is in the place of the file."}}) {
    EXPECT_TRUE(says(
        text, u"The settings could not be saved:\n" + name + u"\n" + reason + u"\n\nClose without saving?"))
        << tess::utf16_to_utf8(text);
    EXPECT_FALSE(says(text, u"Unknown error"));
  }
}

}  // namespace
}  // namespace shell_test

namespace shell_test {
namespace {

// The start's language step made a language without an installed pack English; the full load
// reads the stored code again and must not bring it back.
TEST_F(SettingsFailures, AStoredLanguageWithoutAnInstalledPackIsEnglishAfterTheFullLoad) {
  store.root().locationType = vorn::settings::location_portable;
  std::ofstream(folder / "portable.qvxset")
      << R"({"version":1,"language":{"currentLanguage":"xx","languagePackFolder":")"
      << (folder / "packs").string() << R"(/"}})";
  vorn::string_catalog catalog;
  vorn::localization_settings language{u"xx", tess::utf8_to_utf16((folder / "packs").string()) + u"/"};
  vorn::init_localization(catalog, folder, u"Shell Test", language, {});
  ASSERT_EQ(language.current_language, u"en");
  open();
  pump();
  EXPECT_EQ(store.root().language.currentLanguage, u"en");
}

}  // namespace
}  // namespace shell_test
