#include "platform/base/mutex.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

class NamedMutex : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tess_mutex_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    global_ = root_ / "global";
    local_ = root_ / "local";
    tess::set_mutex_folders_for_testing(global_.c_str(), local_.c_str());
  }
  void TearDown() override {
    tess::set_mutex_folders_for_testing(nullptr, nullptr);
    fs::remove_all(root_);
  }
  static mode_t mode_of(const fs::path& p) {
    struct stat info {};
    ::lstat(p.c_str(), &info);
    return info.st_mode & 07777;
  }

  fs::path root_, global_, local_;
};

TEST_F(NamedMutex, SecondHolderSeesAnExistingMutexUntilEveryHandleIsClosed) {
  HANDLE first = CreateMutexW(nullptr, FALSE, u"Local\\Probe");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE second = CreateMutexExW(nullptr, u"Probe", 0, SYNCHRONIZE);  // no prefix: Local
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, u"Local\\Probe");
  EXPECT_NE(opened, nullptr);
  CloseHandle(opened);
  CloseHandle(second);
  CloseHandle(first);
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, u"Local\\Probe"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(fs::is_regular_file(local_ / "Probe"));  // lock files stay
  HANDLE again = CreateMutexW(nullptr, FALSE, u"Local\\Probe");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(again);
}

TEST_F(NamedMutex, GlobalAndLocalFoldersAndFilesGetTheirModes) {
  HANDLE global = CreateMutexW(nullptr, FALSE, u"Global\\Shared");
  HANDLE local = CreateMutexW(nullptr, FALSE, u"Local\\Own");
  ASSERT_NE(global, nullptr);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(mode_of(global_), 01777u);
  EXPECT_EQ(mode_of(global_ / "Shared"), 0666u);
  EXPECT_EQ(mode_of(local_), 0700u);
  EXPECT_EQ(mode_of(local_ / "Own"), 0600u);
  CloseHandle(global);
  CloseHandle(local);
}

TEST_F(NamedMutex, NamesThatLeaveTheFolderAndLinksAreRefused) {
  for (const char16_t* name : {u"Local\\a/b", u"Global\\..", u"Local\\", u"Global\\x\\y"}) {
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, name), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  }
  fs::create_directories(local_);
  fs::permissions(local_, fs::perms::owner_all, fs::perm_options::replace);
  const fs::path target = root_ / "target";
  { std::ofstream(target) << "keep"; }
  fs::create_symlink(target, local_ / "Linked");
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"Local\\Linked"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(fs::file_size(target), 4u);
}

TEST_F(NamedMutex, OwnershipIsExclusiveRecursiveAndReleasedOnlyByTheOwner) {
  HANDLE owner = CreateMutexW(nullptr, TRUE, u"Local\\Owned");
  ASSERT_NE(owner, nullptr);
  HANDLE other = OpenMutexW(SYNCHRONIZE, FALSE, u"Local\\Owned");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(WaitForSingleObject(other, 20), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(owner, 0), WAIT_OBJECT_0);  // recursive for its owner
  std::thread stranger([&] {
    EXPECT_FALSE(ReleaseMutex(owner));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  });
  stranger.join();
  EXPECT_TRUE(ReleaseMutex(owner));
  EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_TIMEOUT);  // still held once
  EXPECT_TRUE(ReleaseMutex(owner));
  EXPECT_EQ(WaitForSingleObject(other, 1000), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(other));
  CloseHandle(other);
  CloseHandle(owner);
}

}  // namespace
