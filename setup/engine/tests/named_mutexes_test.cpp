#include "setup/engine/named_mutexes.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/mutex.hpp"
#include "platform/base/tests/open_to_everyone.hpp"
#include "platform/base/tests/other_user_fixture.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/base/utf.hpp"

namespace {

namespace fs = std::filesystem;
using tess::testing::open_to_everyone;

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

  open_to_everyone everyone;
  const HANDLE running = CreateMutexExW(&everyone.attributes, product.c_str(), 0, SYNCHRONIZE);
  ASSERT_NE(running, nullptr);
  EXPECT_TRUE(setup::named_mutex_exists(product));
  CloseHandle(running);
  EXPECT_FALSE(setup::named_mutex_exists(product));

  bool elsewhere = true;
  auto instance = setup::try_hold_named_mutex(lock, elsewhere);
  EXPECT_NE(instance, nullptr);
  EXPECT_FALSE(elsewhere);
}

constexpr char16_t running_name[] = u"Global\\TessalineRunningTestMutex";

// A copy of the product running from `folder` as `uid`, with `own` as its user's folder of lock
// files: it maps the folder's program and holds the running mutex and that name for its folder
// (open to everyone when `open`), until the object goes.
std::unique_ptr<tess::testing::other_user> run_copy(uid_t uid, const fs::path& shared, const fs::path& own,
                                                    const fs::path& folder, bool open) {
  auto copy = std::make_unique<tess::testing::other_user>(uid, [=] {
    tess::set_mutex_folders_for_testing(shared.c_str(), own.c_str());
    const tess::unique_fd program(::open((folder / "program").c_str(), O_RDONLY | O_CLOEXEC));
    if (!program || ::mmap(nullptr, 1, PROT_READ, MAP_PRIVATE, program.get(), 0) == MAP_FAILED)
      return std::string("no program");
    open_to_everyone everyone;
    for (const std::u16string& name :
         {std::u16string(running_name), tess::folder_mutex_name(running_name, folder)})
      if (CreateMutexExW(open ? &everyone.attributes : nullptr, name.c_str(), 0, SYNCHRONIZE) == nullptr)
        return std::string("no mutex");
    return std::string("running");
  });
  EXPECT_EQ(copy->said(), "running") << folder;
  return copy;
}

// Users' folders of a test: a program in an installation of root's and in another folder, the
// shared folder of lock files, and a folder of lock files for each user.
class CopiesOfUsers : public NamedMutexes {
 protected:
  void SetUp() override {
    NamedMutexes::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run copies as other users";
    shared_ = root_ / "global";
    installation_ = root_ / "installation";
    elsewhere_ = root_ / "scratch";
    fs::create_directories(shared_);
    ::chmod(shared_.c_str(), 01777);
    for (const fs::path& folder : {installation_, elsewhere_}) {
      fs::create_directories(folder);
      std::ofstream(folder / "program") << "program";
    }
    for (const uid_t uid : {user_, planter_}) {
      fs::create_directories(own_folder(uid));
      ASSERT_EQ(::chown(own_folder(uid).c_str(), uid, uid), 0);
      ::chmod(own_folder(uid).c_str(), 0700);
    }
  }
  fs::path own_folder(uid_t uid) const { return root_ / ("mutexes-" + std::to_string(uid)); }
  std::unique_ptr<tess::testing::other_user> copy_of(uid_t uid, const fs::path& folder, bool open) {
    return run_copy(uid, shared_, uid == 0 ? root_ / "local" : own_folder(uid), folder, open);
  }

  const uid_t user_ = 65534, planter_ = tess::testing::free_uid();
  fs::path shared_, installation_, elsewhere_;
};

// A run waits only for copies running from the installation it changes, each holding the running
// mutex and that name for its folder: a per-user installation only for the user's own, a
// per-machine one for any user's; a copy in another folder, root's or anyone's, never counts.
TEST_F(CopiesOfUsers, ARunWaitsOnlyForCopiesRunningFromTheInstallationItChanges) {
  const struct {
    uid_t user;
    bool open;
    fs::path folder;
    bool blocks_user, blocks_machine;
  } cases[] = {
      {0, false, installation_, true, true},     {0, true, installation_, true, true},
      {user_, true, installation_, false, true}, {0, true, elsewhere_, false, false},
      {user_, true, elsewhere_, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "uid " << c.user << (c.open ? " open" : "") << " in " << c.folder);
    auto copy = copy_of(c.user, c.folder, c.open);
    EXPECT_EQ(setup::product_is_running(running_name, installation_, false), c.blocks_user);
    EXPECT_EQ(setup::product_is_running(running_name, installation_, true), c.blocks_machine);
    copy.reset();
    EXPECT_FALSE(setup::product_is_running(running_name, installation_, false));
    EXPECT_FALSE(setup::product_is_running(running_name, installation_, true));
  }
}

// What another user plants at the shared name of the installation's running mutex before a copy
// starts, or holds there, neither hides another user's copy from root's per-machine look nor
// stands for a copy: only a process that runs a program of the installation counts.
TEST_F(CopiesOfUsers, NamesAnotherUserPlantsNeitherHideACopyFromRootNorStandForOne) {
  const std::string folder_name = tess::utf16_to_utf8(tess::folder_mutex_name(running_name, installation_));
  const std::string planted = (shared_ / ("tessaline-mutex." + folder_name.substr(7))).string();
  const std::string own_file = (shared_ / "planter's").string();
  const auto made = [](bool done) { return std::string(done ? "done" : "failed"); };
  const auto make_file = [&](mode_t mode) {
    const tess::unique_fd fd(::open(planted.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    return made(fd && ::fchmod(fd.get(), mode) == 0);
  };
  struct row {
    const char* what;
    std::function<std::string()> plant, after_copy;  // as the planter
    bool copy_runs;
  };
  const row rows[] = {
      {"a file only its maker writes", [&] { return make_file(0644); }, {}, true},
      {"a folder", [&] { return made(::mkdir(planted.c_str(), 0777) == 0); }, {}, true},
      {"a pipe", [&] { return made(::mkfifo(planted.c_str(), 0666) == 0); }, {}, true},
      {"a link", [&] { return made(::symlink(own_file.c_str(), planted.c_str()) == 0); }, {}, true},
      {"a file open to everyone, removed once the copy holds it", [&] { return make_file(0666); },
       [&] { return made(::unlink(planted.c_str()) == 0); }, true},
      {"a file open to everyone, held",
       [&] {
         tess::unique_fd fd(::open(planted.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
         if (!fd || ::fchmod(fd.get(), 0666) != 0 || ::flock(fd.get(), LOCK_EX) != 0) return made(false);
         (void)fd.release();  // held until the process ends
         return made(true);
       },
       {},
       false},
      {"the mutex, held by a process that runs no program of the installation",
       [&] {
         tess::set_mutex_folders_for_testing(shared_.c_str(), own_folder(planter_).c_str());
         open_to_everyone everyone;
         return made(CreateMutexExW(&everyone.attributes, tess::utf8_to_utf16(folder_name).c_str(), 0,
                                    SYNCHRONIZE) != nullptr);
       },
       {},
       false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    fs::remove_all(shared_);
    fs::create_directories(shared_);
    ::chmod(shared_.c_str(), 01777);
    tess::testing::other_user planter(planter_, r.plant);
    ASSERT_EQ(planter.said(), "done");
    std::unique_ptr<tess::testing::other_user> copy;
    if (r.copy_runs) copy = copy_of(user_, installation_, true);
    if (r.after_copy) {
      tess::testing::other_user later(planter_, r.after_copy);
      ASSERT_EQ(later.said(), "done");
    }
    EXPECT_EQ(setup::product_is_running(running_name, installation_, true), r.copy_runs);
  }
}

}  // namespace
