// Known folders from the XDG variables and user-dirs.dirs.
#include "platform/shell/known_folders.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Gives each test an empty home folder and no XDG variables. SetUp does this anew each time, so
// values a test leaves in these variables do not reach the next one.
class KnownFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so the template has to be a string
    // that can be changed.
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
  // The runtime folder has no default below the home folder: without its variable there is none.
  EXPECT_FALSE(tess::known_folder_path(known_folder::runtime));
  ::setenv("XDG_DATA_HOME", "relative/data", 1);
  // A relative value counts as if the variable were unset, so the default below the home folder
  // returns.
  EXPECT_EQ(tess::known_folder_path(known_folder::data_home), home_ / ".local/share");
  ::setenv("XDG_DATA_HOME", "/srv/data", 1);
  EXPECT_EQ(tess::known_folder_path(known_folder::applications), fs::path("/srv/data/applications"));
  // The folder shared by all users does not follow XDG_DATA_HOME, which still names /srv/data
  // here.
  EXPECT_EQ(tess::known_folder_path(known_folder::common_applications),
            fs::path("/usr/local/share/applications"));
  EXPECT_EQ(tess::known_folder_path(known_folder::program_files), fs::path("/opt"));
  // Without an absolute $HOME, the password entry's home folder.
  ::setenv("HOME", "relative", 1);
  const auto state = tess::known_folder_path(known_folder::state_home);
  ASSERT_TRUE(state);
  // The account's real home differs between machines, so only the form of the path and its last
  // part are checked.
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
  // Neither a user-dirs entry nor a Desktop folder exists yet, and no path is made up for it.
  EXPECT_FALSE(tess::known_folder_path(known_folder::desktop));
  fs::create_directory(home_ / "Desktop");
  EXPECT_EQ(tess::known_folder_path(known_folder::desktop), home_ / "Desktop");
  fs::create_directories(home_ / ".config");
  std::ofstream(home_ / ".config/user-dirs.dirs") << "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
  // The entry wins over the existing Desktop folder and has $HOME filled in, although no
  // Schreibtisch folder was created.
  EXPECT_EQ(tess::known_folder_path(known_folder::desktop), home_ / "Schreibtisch");
  std::ofstream(home_ / ".config/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"/data/desk\"\n";
  EXPECT_EQ(tess::known_folder_path(known_folder::desktop), fs::path("/data/desk"));
}

TEST_F(KnownFolders, RuntimeFolderIsOnlyAPrivateFolderOfTheUser) {
  using tess::known_folder;
  ::setenv("XDG_RUNTIME_DIR", home_.c_str(), 1);  // mkdtemp: the user's, 0700
  // The accepted case comes first, so that the refusals below each differ from it in one point.
  EXPECT_EQ(tess::known_folder_path(known_folder::runtime), home_);
  fs::create_directory_symlink(home_, home_.string() + "-link");
  ::setenv("XDG_RUNTIME_DIR", (home_.string() + "-link").c_str(), 1);
  // The link leads to the very folder just accepted, so it is refused for being a link.
  EXPECT_FALSE(tess::known_folder_path(known_folder::runtime));
  // Removes only the link; the home folder behind it is needed for the last check.
  fs::remove(home_.string() + "-link");
  ::setenv("XDG_RUNTIME_DIR", home_.c_str(), 1);
  ::chmod(home_.c_str(), 0755);
  EXPECT_FALSE(tess::known_folder_path(known_folder::runtime));
}

TEST_F(KnownFolders, RootKeepsItsFilesOnlyWhereNoOtherUserWrites) {
  using tess::known_folder;
  if (::geteuid() != 0) GTEST_SKIP() << "root's rules need root";
  // A user's home as `sudo -E` passes it, and root's own.
  const fs::path user_home = home_ / "user", root_home = home_ / "root";
  fs::create_directories(user_home / ".config");
  fs::create_directories(root_home);
  fs::create_directories(home_ / "shared");
  // Only the folder itself changes owner. The .config inside still belongs to root, so its refusal
  // below comes from the user's folder above it.
  ASSERT_EQ(::chown(user_home.c_str(), 65534, 65534), 0);
  // Set explicitly because the umask may have taken the group's write permission away at creation.
  fs::permissions(home_ / "shared", fs::perms(0775));
  ::setenv("TESS_ROOT_HOME", root_home.c_str(), 1);
  // An empty `config` means that XDG_CONFIG_HOME is unset. Where the given place is refused, the
  // expected answer is .config in root's own home. The "cfg" folders do not exist, so the nearest
  // existing folder above decides: root_home is accepted, user_home and "shared" are not.
  const struct {
    const char* name;
    fs::path home, config, expected;
  } cases[] = {
      {"root's own folders", root_home, root_home / "cfg", root_home / "cfg"},
      {"the user's home", user_home, {}, root_home / ".config"},
      {"the user's configuration folder", root_home, user_home / ".config", root_home / ".config"},
      {"a folder made later in the user's home", root_home, user_home / "new/cfg", root_home / ".config"},
      {"a folder others may write", root_home, home_ / "shared/cfg", root_home / ".config"},
  };
  for (const auto& c : cases) {
    ::setenv("HOME", c.home.c_str(), 1);
    if (c.config.empty())
      ::unsetenv("XDG_CONFIG_HOME");
    else
      ::setenv("XDG_CONFIG_HOME", c.config.c_str(), 1);
    EXPECT_EQ(tess::known_folder_path(known_folder::config_home), c.expected) << c.name;
  }
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("TESS_ROOT_HOME");
}
