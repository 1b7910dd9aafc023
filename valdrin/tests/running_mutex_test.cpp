// The running mutex: another user's setup sees it only for a copy that is not its maker's own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/base/mutex.hpp"
#include "platform/base/tests/other_user_fixture.hpp"
#include "valdrin/extension.hpp"

namespace fs = std::filesystem;

namespace {

TEST(RunningMutex, OtherUsersSeeItOnlyForACopyInAFolderThatIsNotItsUsers) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a copy as another user";
  constexpr uid_t user = 65534;
  // mkdtemp writes the unique name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/valdrin-running-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path root = pattern, shared = root / "global", own = root / "user-mutexes";
  ::chmod(root.c_str(), 0755);
  fs::create_directories(shared);
  ::chmod(shared.c_str(), 01777);
  fs::create_directories(own);
  ::chmod(own.c_str(), 0700);
  // users_copy is given to the user below, while machine_copy stays root's; that ownership is the
  // difference between the two cases.
  const fs::path users_copy = root / "users-copy", machine_copy = root / "machine-copy";
  fs::create_directories(users_copy);
  fs::create_directories(machine_copy);
  ASSERT_EQ(::chown(own.c_str(), user, user), 0);
  ASSERT_EQ(::chown(users_copy.c_str(), user, user), 0);
  const struct {
    fs::path folder;
    bool seen_by_others;
  } cases[] = {{users_copy, false}, {machine_copy, true}};
  // Root and the user share only the global folder. OpenMutexW below can therefore find the mutex
  // only if it was made there and not in the user's own folder.
  tess::set_mutex_folders_for_testing(shared.c_str(), (root / "root-mutexes").c_str());
  for (const auto& c : cases) {
    tess::testing::other_user running(user, [&] {
      tess::set_mutex_folders_for_testing(shared.c_str(), own.c_str());
      return std::string(valdrin::create_running_mutex(c.folder, valdrin::running_mutex_name) ? "running"
                                                                                              : "failed");
    });
    ASSERT_EQ(running.said(), "running");
    // The check comes while running is still in scope; after that, a missing mutex could just mean
    // that its maker had ended.
    HANDLE seen = OpenMutexW(SYNCHRONIZE, FALSE, valdrin::running_mutex_name);
    EXPECT_EQ(seen != nullptr, c.seen_by_others) << c.folder;
    if (seen) CloseHandle(seen);
  }
  tess::set_mutex_folders_for_testing(nullptr, nullptr);
  fs::remove_all(root);
}

}  // namespace
