// Known folders from the XDG variables and user-dirs.dirs.
#include "platform/shell/known_folders.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class KnownFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "tess-kf-XXXXXX").string();
    home_ = ::mkdtemp(templ.data());
    ::setenv("HOME", home_.c_str(), 1);
    for (const char* v :
         {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
      ::unsetenv(v);
  }
  void TearDown() override { fs::remove_all(home_); }
  fs::path home_;
};

}  // namespace

TEST_F(KnownFolders, XdgVariablesCountOnlyWhenAbsolute) {
  using tess::known_folder;
  EXPECT_EQ(tess::known_folder_path(known_folder::data_home), home_ / ".local/share");
  EXPECT_EQ(tess::known_folder_path(known_folder::applications), home_ / ".local/share/applications");
  EXPECT_EQ(tess::known_folder_path(known_folder::state_home), home_ / ".local/state");
  EXPECT_FALSE(tess::known_folder_path(known_folder::runtime));
  ::setenv("XDG_DATA_HOME", "relative/data", 1);
  EXPECT_EQ(tess::known_folder_path(known_folder::data_home), home_ / ".local/share");
  ::setenv("XDG_DATA_HOME", "/srv/data", 1);
  EXPECT_EQ(tess::known_folder_path(known_folder::applications), fs::path("/srv/data/applications"));
  EXPECT_EQ(tess::known_folder_path(known_folder::common_applications),
            fs::path("/usr/local/share/applications"));
  EXPECT_EQ(tess::known_folder_path(known_folder::program_files), fs::path("/opt"));
  // Without an absolute $HOME, the password entry's home folder.
  ::setenv("HOME", "relative", 1);
  const auto state = tess::known_folder_path(known_folder::state_home);
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->is_absolute());
  EXPECT_EQ(state->filename(), "state");
}

TEST_F(KnownFolders, DesktopComesFromUserDirsThenHomeAndNeverForRoot) {
  using tess::known_folder;
  if (::geteuid() == 0) {
    EXPECT_FALSE(tess::known_folder_path(known_folder::desktop));
    EXPECT_TRUE(IsUserAnAdmin());
    return;
  }
  EXPECT_FALSE(IsUserAnAdmin());
  EXPECT_FALSE(tess::known_folder_path(known_folder::desktop));
  fs::create_directory(home_ / "Desktop");
  EXPECT_EQ(tess::known_folder_path(known_folder::desktop), home_ / "Desktop");
  fs::create_directories(home_ / ".config");
  std::ofstream(home_ / ".config/user-dirs.dirs") << "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
  EXPECT_EQ(tess::known_folder_path(known_folder::desktop), home_ / "Schreibtisch");
  std::ofstream(home_ / ".config/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"/data/desk\"\n";
  EXPECT_EQ(tess::known_folder_path(known_folder::desktop), fs::path("/data/desk"));
}

TEST_F(KnownFolders, RuntimeFolderIsOnlyAPrivateFolderOfTheUser) {
  using tess::known_folder;
  ::setenv("XDG_RUNTIME_DIR", home_.c_str(), 1);  // mkdtemp: the user's, 0700
  EXPECT_EQ(tess::known_folder_path(known_folder::runtime), home_);
  fs::create_directory_symlink(home_, home_.string() + "-link");
  ::setenv("XDG_RUNTIME_DIR", (home_.string() + "-link").c_str(), 1);
  EXPECT_FALSE(tess::known_folder_path(known_folder::runtime));
  fs::remove(home_.string() + "-link");
  ::setenv("XDG_RUNTIME_DIR", home_.c_str(), 1);
  ::chmod(home_.c_str(), 0755);
  EXPECT_FALSE(tess::known_folder_path(known_folder::runtime));
}
