// Root's folders from a user's environment: judged as the kernel reaches them, and nothing of
// root's made where the user can reach it.
#include "platform/base/user_folders.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "platform/base/handle.hpp"
#include "platform/base/mutex.hpp"
#include "platform/base/tests/scoped_variable.hpp"

namespace {

namespace fs = std::filesystem;

// Any id other than root's serves here; lchown takes plain numbers, so no account has to exist for
// it.
constexpr uid_t user_uid = 65534;

using tess::testing::scoped_variable;

// lchown changes a link itself and not its target. With chown, handing over the "tessaline" link
// would give root's own folder to the user. A failed assertion returns from this helper only, not
// from its caller.
void give_to_user(const fs::path& p) { ASSERT_EQ(::lchown(p.c_str(), user_uid, user_uid), 0) << p; }

// In a folder of root's: root's home, a folder only root writes with a file in it, and a user's
// home whose "lnk" leads two levels down in it and whose "tessaline" leads into root's folder.
class RootFolders : public ::testing::Test {
 protected:
  // The skip returns before base_ is set, and TearDown still runs afterwards, which is why it
  // tests the paths for being empty.
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "root's rule needs root";
    // mkdtemp replaces the X characters in place, so it needs a writable string and not a
    // constant.
    std::string templ = (fs::temp_directory_path() / "tess-rootf-XXXXXX").string();
    base_ = ::mkdtemp(templ.data());
    root_home_ = base_ / "root";
    root_only_ = base_ / "root-only";
    user_home_ = base_ / "user";
    fs::create_directories(root_home_);
    fs::create_directories(root_only_);
    std::ofstream(root_only_ / "kept") << "kept";
    fs::create_directories(user_home_ / "a/b");
    // The target is relative to the link's own folder. The kernel therefore takes "lnk/../.." from
    // user/a/b up to user/a and then to user, while dropping names as text would end in base_. The
    // cases below rely on this difference.
    fs::create_symlink("a/b", user_home_ / "lnk");
    fs::create_directory_symlink(root_only_, user_home_ / "tessaline");
    for (const auto& p :
         {user_home_, user_home_ / "a", user_home_ / "a/b", user_home_ / "lnk", user_home_ / "tessaline"})
      give_to_user(p);
  }
  void TearDown() override {
    // The hook is cleared first, since one left installed would act in later tests and holds a
    // pointer to this fixture. remove_all deletes links without following them, and the error_code
    // overloads keep a failed cleanup from throwing.
    tess::set_root_folder_judged_hook({});
    std::error_code ec;
    if (!late_.empty()) fs::remove_all(late_, ec);
    if (!base_.empty()) fs::remove_all(base_, ec);
  }

  // Every name below `folder`, links not followed.
  static std::set<std::string> names_below(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder)) names.insert(e.path().string());
    return names;
  }

  fs::path base_, root_home_, root_only_, user_home_;
  fs::path late_;  // a name in /tmp a case uses
};

}  // namespace

TEST_F(RootFolders, AFolderCountsAsTheKernelReachesItAndOnlyWhenNoOtherUserCanChangeIt) {
  fs::create_directory_symlink(root_home_, base_ / "root-link");
  // The link resolves to /run, so ".." after it is "/", and the user's home appended without its
  // leading slash then names the real user folder. Read as text, the same value would seem to stay
  // under base_.
  fs::create_directory_symlink("/run", base_ / "var-run");  // as /var/run
  fs::create_directories(base_ / "sticky/root-only");
  // Mode 01777 lets everyone create names in the folder, but the sticky bit keeps users from
  // renaming or removing entries they don't own. That is why root's folder inside it is accepted
  // while the sticky folder itself is not.
  fs::permissions(base_ / "sticky", fs::perms(01777));
  fs::create_directories(base_ / "shared");
  // 0775 adds write permission for the group, which is already enough for a refusal.
  fs::permissions(base_ / "shared", fs::perms(0775));
  const std::string missing_in_tmp = "/tmp/tess-rootf-none-" + std::to_string(::getpid()) + "/cfg";
  // An empty judged value means the folder is refused; a filled one is the resolved path expected
  // back, which differs from the input where a link of root's is followed.
  const struct {
    const char* name;
    fs::path value;
    std::optional<fs::path> judged;
  } cases[] = {
      {"root's folder", root_home_, root_home_},
      {"a folder root has yet to make in its own", root_home_ / "new/cfg", root_home_ / "new/cfg"},
      {"root's link, as its target", base_ / "root-link/cfg", root_home_ / "cfg"},
      {"root's folder in a sticky one", base_ / "sticky/root-only", base_ / "sticky/root-only"},
      {"the user's folder", user_home_, std::nullopt},
      {"'..' after the user's link", user_home_ / "lnk/../..", std::nullopt},
      {"'..' after root's link", base_ / "var-run/.." / user_home_.relative_path(), std::nullopt},
      {"'.' in the value", root_home_ / "./cfg", std::nullopt},
      {"the user's link into root's folder", user_home_ / "tessaline", std::nullopt},
      {"a folder others may write", base_ / "shared", std::nullopt},
      {"a sticky folder itself", base_ / "sticky", std::nullopt},
      {"a name any user can make first", missing_in_tmp, std::nullopt},
      {"a relative value", "relative/cfg", std::nullopt},
  };
  // HOME decides the fallback: with a refused value, xdg_base_folder has to give
  // root_home_/.config.
  const scoped_variable home("HOME", root_home_.string());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tess::root_only_folder(c.value), c.judged);
    const scoped_variable config("XDG_CONFIG_HOME", c.value.string());
    EXPECT_EQ(tess::xdg_base_folder("XDG_CONFIG_HOME", ".config"), c.judged.value_or(root_home_ / ".config"));
  }
}

// Root's lock folder and lock file follow XDG_CONFIG_HOME; whatever way the value reaches the
// user's folder, they stay in root's own home and nothing is made through the user's link.
TEST_F(RootFolders, RootMakesNothingInAUsersFolderWhateverWayTheVariableLeadsThere) {
  // The process id keeps runs at the same time apart. Setting late_ also makes TearDown remove the
  // folder.
  late_ = fs::path("/tmp") / ("tess-rootf-late-" + std::to_string(::getpid()));
  // Plays the user who takes the name after it was judged and before it is used. The "tessaline"
  // link inside leads to root_only_, so anything created through it would show up there. Later
  // calls find the folder and do nothing.
  const auto make_late_folder = [this](const fs::path&) {
    std::error_code ec;
    if (fs::exists(late_, ec)) return;
    fs::create_directory(late_);
    fs::create_directory_symlink(root_only_, late_ / "tessaline");
    give_to_user(late_);
    give_to_user(late_ / "tessaline");
  };
  const struct {
    const char* name;
    fs::path value;
    std::function<void(const fs::path&)> between_check_and_use;
  } cases[] = {
      {"'..' after the user's link", user_home_ / "lnk/../..", {}},
      {"'..' after root's link, as /var/run/..", fs::path("/var/run/..") / user_home_.relative_path(), {}},
      {"a name in /tmp the user makes after the check", late_, make_late_folder},
  };
  const scoped_variable home("HOME", root_home_.string()), root_home("TESS_ROOT_HOME", std::nullopt);
  tess::set_mutex_folders_for_testing((base_ / "global").c_str(), nullptr);
  // Both folders are listed before the cases run, so one name added by any case makes the
  // comparison fail.
  const auto user_before = names_below(user_home_), root_only_before = names_below(root_only_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const scoped_variable config("XDG_CONFIG_HOME", c.value.string());
    // The first two cases pass an empty function, which also keeps a hook from one case out of the
    // next.
    tess::set_root_folder_judged_hook(c.between_check_and_use);
    const HANDLE mutex = CreateMutexW(nullptr, TRUE, u"Probe");
    EXPECT_NE(mutex, nullptr);
    // The lock file has to appear under the fallback folder, which shows that the variable's value
    // was dropped and not merely that creation failed.
    EXPECT_TRUE(fs::exists(root_home_ / ".config/tessaline/mutexes/Probe"));
    EXPECT_EQ(names_below(user_home_), user_before);
    EXPECT_EQ(names_below(root_only_), root_only_before);
    // late_ exists only once the hook has run. The link made by the hook must then be its sole
    // entry.
    if (fs::exists(late_)) {
      EXPECT_EQ(names_below(late_), std::set<std::string>{(late_ / "tessaline").string()});
    }
    if (mutex) CloseHandle(mutex);
  }
  tess::set_mutex_folders_for_testing(nullptr, nullptr);
}
