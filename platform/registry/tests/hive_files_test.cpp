// Where a user's hive lives, and the hive files and folders that are refused: links, and those of
// another user.
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "platform/base/tests/other_user_fixture.hpp"
#include "platform/base/tests/scoped_variable.hpp"
#include "platform/registry/tests/registry_fixture.hpp"

namespace fs = std::filesystem;

namespace {

constexpr uid_t other_uid = 65534;

std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The hive of the user whose configuration folder is `config`.
fs::path hive_in(const fs::path& config) { return config / "tessaline/registry/user.hive"; }

using tess::testing::scoped_variable;

// The tests of the hive files, each in fresh registry folders.
class HiveFiles : public registry_test {};

fs::path password_home(uid_t uid) {
  const passwd* entry = ::getpwuid(uid);
  return entry ? fs::path(entry->pw_dir) : fs::path();
}

}  // namespace

TEST_F(HiveFiles, TheUsersHiveIsInTheUsersOwnConfigurationFolder) {
  // A user's home as `sudo -E` leaves it to root, and root's own.
  const fs::path user_home = folder_ / "user", root_home = folder_ / "root";
  fs::create_directories(user_home / ".config");
  fs::create_directories(root_home);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(user_home.c_str(), other_uid, other_uid), 0);
  }
  const struct {
    const char* name;
    std::optional<std::string> home, config, root_home;
    fs::path expected;
    bool needs_root;
  } cases[] = {
      {"neither variable", {}, {}, {}, hive_in(password_home(::geteuid()) / ".config"), false},
      {"root given the user's folders", user_home.string(), (user_home / ".config").string(),
       root_home.string(), hive_in(root_home / ".config"), true},
      {"root given the user's home", user_home.string(), {}, {}, hive_in(password_home(0) / ".config"), true},
  };
  for (const auto& c : cases) {
    if (c.needs_root && !root) continue;
    const scoped_variable home("HOME", c.home), config("XDG_CONFIG_HOME", c.config),
        root_own("TESS_ROOT_HOME", c.root_home);
    EXPECT_EQ(tess::registry::user_hive_path(), c.expected) << c.name;
  }
  if (!root) return;
  // Another user's run without either variable (a service, a cron job): its own home, not a
  // name in /tmp that every such run shares.
  const scoped_variable home("HOME", {}), config("XDG_CONFIG_HOME", {});
  tess::testing::other_user nobody(other_uid, [] { return tess::registry::user_hive_path().string(); });
  EXPECT_EQ(nobody.said(), hive_in(password_home(other_uid) / ".config").string());
}

TEST_F(HiveFiles, LinksAndFilesOfAnotherUserAreRefused) {
  const bool root = ::geteuid() == 0;
  const auto give_away = [](const fs::path& p) { ASSERT_EQ(::lchown(p.c_str(), other_uid, other_uid), 0); };
  // Each case plants something at the hive's folder `registry`; `outside` is a folder elsewhere
  // that holds a file "target".
  const struct {
    const char* name;
    bool machine;
    std::function<void(const fs::path& registry, const fs::path& outside)> plant;
    bool needs_root;
  } cases[] = {
      {"a link at the lock", false,
       [](const fs::path& registry, const fs::path& outside) {
         fs::create_directories(registry);
         fs::create_symlink(outside / "made-by-the-hive", registry / "user.hive.lock");
       },
       false},
      {"a link at the hive", false,
       [](const fs::path& registry, const fs::path& outside) {
         fs::create_directories(registry);
         fs::create_symlink(outside / "target", registry / "user.hive");
       },
       false},
      {"a link at the folder", false,
       [](const fs::path& registry, const fs::path& outside) {
         fs::create_directories(registry.parent_path());
         fs::create_directory_symlink(outside, registry);
       },
       false},
      {"another user's folder", false,
       [&](const fs::path& registry, const fs::path&) {
         fs::create_directories(registry);
         give_away(registry);
       },
       true},
      {"another user's lock", false,
       [&](const fs::path& registry, const fs::path&) {
         fs::create_directories(registry);
         std::ofstream(registry / "user.hive.lock").flush();
         give_away(registry / "user.hive.lock");
       },
       true},
      {"another user's hive", false,
       [&](const fs::path& registry, const fs::path&) {
         fs::create_directories(registry);
         std::ofstream(registry / "user.hive").flush();
         give_away(registry / "user.hive");
       },
       true},
      {"another user's machine hive folder", true,
       [&](const fs::path& registry, const fs::path&) {
         fs::create_directories(registry);
         give_away(registry);
       },
       true},
  };
  int n = 0;
  for (const auto& c : cases) {
    if (c.needs_root && !root) continue;
    SCOPED_TRACE(c.name);
    // A place of its own for each case: a hive once opened keeps its folder and lock.
    const fs::path place = folder_ / std::to_string(n++), outside = place / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "target") << "kept";
    ::setenv("XDG_CONFIG_HOME", (place / "config").c_str(), 1);
    tess::registry::set_machine_root(place / "machine");
    const HKEY root_key = c.machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    const fs::path registry = c.machine ? place / "machine/registry" : place / "config/tessaline/registry";
    c.plant(registry, outside);

    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(root_key, u"Software\\Planted", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              DWORD(ERROR_ACCESS_DENIED));
    if (key) RegCloseKey(key);
    EXPECT_EQ(read_text(outside / "target"), "kept");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
  }
}

// Root given a user's environment with the machine root pointing into the user's reach: the
// machine hive stays in the default folder unless the named folder is root's alone as the
// kernel reaches it.
TEST_F(HiveFiles, RootTakesTheMachineRootFromItsEnvironmentOnlyWhereNoOtherUserWrites) {
  if (::geteuid() != 0) GTEST_SKIP() << "root's rule";
  const fs::path standard = "/var/lib/tessaline/registry/machine.hive";
  const auto make = [&](const char* name, unsigned mode, uid_t owner = 0) {
    fs::create_directories(folder_ / name);
    fs::permissions(folder_ / name, fs::perms(mode));
    EXPECT_EQ(::chown((folder_ / name).c_str(), owner, owner), 0);
  };
  make("root", 0755);
  make("user", 0755, other_uid);
  make("user/inside", 0755);
  make("open", 0777);
  make("sticky", 01777);
  make("sticky/root", 0755);
  fs::create_directory_symlink(folder_ / "root", folder_ / "link");
  fs::create_directory_symlink(folder_ / "root", folder_ / "user-link");
  EXPECT_EQ(::lchown((folder_ / "user-link").c_str(), other_uid, other_uid), 0);
  const fs::path none;  // the default folder
  const struct {
    std::string variable;
    fs::path taken;
  } cases[] = {
      {(folder_ / "root").string(), folder_ / "root"},
      {(folder_ / "root/").string(), folder_ / "root"},
      {(folder_ / "root/not-yet").string(), folder_ / "root/not-yet"},
      {(folder_ / "sticky/root").string(), folder_ / "sticky/root"},
      {(folder_ / "link").string(), folder_ / "root"},  // root's link, as its target
      {(folder_ / "user").string(), none},
      {(folder_ / "user/inside").string(), none},
      {(folder_ / "open").string(), none},
      {(folder_ / "open/not-yet").string(), none},
      {(folder_ / "sticky").string(), none},
      {(folder_ / "sticky/not-yet").string(), none},
      {(folder_ / "user-link").string(), none},
      {(folder_ / "root/../root").string(), none},
      {(folder_ / "./root").string(), none},
      {"relative/machine", none},
  };
  tess::registry::set_machine_root({});
  for (const auto& c : cases) {
    const scoped_variable machine("TESSALINE_MACHINE_ROOT", c.variable);
    EXPECT_EQ(tess::registry::machine_hive_path(),
              c.taken.empty() ? standard : c.taken / "registry/machine.hive")
        << c.variable;
  }
  tess::registry::set_machine_root(folder_ / "machine");
}

// Reading a hive that is not there finds nothing and makes nothing (no folder, no lock): a run
// that only looks leaves the home as it was; the first write makes the hive.
TEST_F(HiveFiles, AReadOfAHiveThatIsNotThereMakesNothing) {
  const fs::path config = folder_ / "config";
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\QVX Software", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  DWORD subkeys = 1;
  EXPECT_EQ(RegQueryInfoKeyW(HKEY_CURRENT_USER, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 0u);
  EXPECT_FALSE(fs::exists(config));
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\QVX Software", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_TRUE(fs::is_regular_file(hive_in(config)));
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\QVX Software", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
}
