#include "setup/engine/named_mutexes.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/base/mutex.hpp"
#include "platform/base/security.hpp"
#include "platform/base/tests/other_user_fixture.hpp"

namespace {

namespace fs = std::filesystem;

// The lock files in folders of this test, so that no other process's mutexes are seen.
class NamedMutexes : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("setup-mutexes-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);  // the platform makes the two folders with their modes
    tess::set_mutex_folders_for_testing((root_ / "global").c_str(), (root_ / "local").c_str());
  }
  void TearDown() override {
    tess::set_mutex_folders_for_testing(nullptr, nullptr);
    fs::remove_all(root_);
  }

 protected:
  fs::path root_;
};

TEST_F(NamedMutexes, AHeldMutexIsSeenAndCannotBeHeldTwice) {
  const std::u16string name = u"Global\\TessalineSetupTestMutex";
  EXPECT_FALSE(setup::named_mutex_exists(name));
  bool elsewhere = true;
  auto first = setup::try_hold_named_mutex(name, elsewhere);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(elsewhere);
  EXPECT_TRUE(setup::named_mutex_exists(name));

  auto second = setup::try_hold_named_mutex(name, elsewhere);
  EXPECT_EQ(second, nullptr);
  EXPECT_TRUE(elsewhere);

  first.reset();
  EXPECT_FALSE(setup::named_mutex_exists(name));
  auto again = setup::try_hold_named_mutex(name, elsewhere);
  EXPECT_NE(again, nullptr);
  EXPECT_FALSE(elsewhere);
}

// What another user does to the shared name of the running product's mutex (made open to
// everyone, as the running product makes it) or of setup's own lock: a lock held on it or a pipe
// put there neither stops setup nor hides the running product from it.
TEST_F(NamedMutexes, AnotherUsersLockOrPipeAtASharedNameNeitherStopsSetupNorHidesTheProduct) {
  const uid_t stranger = ::geteuid() == 0 ? 65534 : ::geteuid();
  const fs::path shared = root_ / "global";
  fs::create_directories(shared);
  ::chmod(shared.c_str(), 01777);
  const std::u16string product = u"Global\\TessalineRunningTestMutex",
                       lock = u"Global\\TessalineSetupTestMutex";
  const std::string held = (shared / "tessaline-mutex.TessalineSetupTestMutex").string();
  const std::string pipe = (shared / "tessaline-mutex.TessalineRunningTestMutex").string();
  tess::testing::other_user stranger_process(stranger, [&] {
    tess::unique_fd fd(::open(held.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!fd || ::fchmod(fd.get(), 0666) != 0 || ::flock(fd.get(), LOCK_EX) != 0) return std::string("failed");
    (void)fd.release();  // held until the process ends
    return std::string(::mkfifo(pipe.c_str(), 0666) == 0 ? "done" : "failed");
  });
  ASSERT_EQ(stranger_process.said(), "done");

  SECURITY_DESCRIPTOR descriptor;
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);
  SECURITY_ATTRIBUTES everyone{sizeof everyone, &descriptor, FALSE};
  const HANDLE running = CreateMutexExW(&everyone, product.c_str(), 0, SYNCHRONIZE);
  ASSERT_NE(running, nullptr);
  EXPECT_TRUE(setup::named_mutex_exists(product));
  CloseHandle(running);
  EXPECT_FALSE(setup::named_mutex_exists(product));

  bool elsewhere = true;
  auto instance = setup::try_hold_named_mutex(lock, elsewhere);
  EXPECT_NE(instance, nullptr);
  EXPECT_FALSE(elsewhere);
}

// A run waits only for copies running from the installation it changes, each holding the running
// mutex and that name for its folder: a per-user installation only for the user's own, a
// per-machine one for any user's; a copy in another folder, root's or anyone's, never counts.
TEST_F(NamedMutexes, ARunWaitsOnlyForCopiesRunningFromTheInstallationItChanges) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a copy as another user";
  const fs::path shared = root_ / "global", stranger_folder = root_ / "stranger";
  const fs::path installation = root_ / "installation", elsewhere = root_ / "scratch";
  fs::create_directories(shared);
  ::chmod(shared.c_str(), 01777);
  fs::create_directories(stranger_folder);
  ASSERT_EQ(::chown(stranger_folder.c_str(), 65534, 65534), 0);
  fs::create_directories(installation);
  fs::create_directories(elsewhere);
  const std::u16string name = u"Global\\TessalineRunningTestMutex";
  enum class copy { own, own_open_to_everyone, another_users_open_to_everyone };
  const struct {
    copy running;
    fs::path folder;
    bool blocks_user, blocks_machine;
  } cases[] = {
      {copy::own, installation, true, true},
      {copy::own_open_to_everyone, installation, true, true},
      {copy::another_users_open_to_everyone, installation, false, true},
      {copy::own_open_to_everyone, elsewhere, false, false},
      {copy::another_users_open_to_everyone, elsewhere, false, false},
  };
  SECURITY_DESCRIPTOR descriptor;
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);
  SECURITY_ATTRIBUTES everyone{sizeof everyone, &descriptor, FALSE};
  // What a running copy in `folder` holds.
  const auto run_copy = [&](const fs::path& folder, bool open, HANDLE(&held)[2]) {
    const std::u16string folder_name = tess::folder_mutex_name(name, folder);
    held[0] = CreateMutexExW(open ? &everyone : nullptr, name.c_str(), 0, SYNCHRONIZE);
    held[1] = CreateMutexExW(open ? &everyone : nullptr, folder_name.c_str(), 0, SYNCHRONIZE);
    return held[0] && held[1];
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.running) << " in " << c.folder);
    std::optional<tess::testing::other_user> stranger;
    HANDLE own[2] = {};
    if (c.running == copy::another_users_open_to_everyone) {
      stranger.emplace(65534, [&] {
        tess::set_mutex_folders_for_testing(shared.c_str(), stranger_folder.c_str());
        HANDLE held[2] = {};
        return std::string(run_copy(c.folder, true, held) ? "running" : "failed");
      });
      ASSERT_EQ(stranger->said(), "running");
    } else {
      ASSERT_TRUE(run_copy(c.folder, c.running == copy::own_open_to_everyone, own));
    }
    EXPECT_EQ(setup::product_is_running(name, installation, false), c.blocks_user);
    EXPECT_EQ(setup::product_is_running(name, installation, true), c.blocks_machine);
    for (HANDLE h : own)
      if (h) CloseHandle(h);
    stranger.reset();
    EXPECT_FALSE(setup::product_is_running(name, installation, false));
    EXPECT_FALSE(setup::product_is_running(name, installation, true));
  }
}

}  // namespace
