/*
 * Checks write_file_atomically on real files: the contents and mode after a replacement, the state
 * left by a failure at each step, and the error for a missing folder. Each test works in a folder
 * of its own, where counting the entries reveals a leftover temporary file. The result converts to
 * true on an error, so ASSERT_FALSE means the write succeeded.
 */
#include "platform/base/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

class AtomicWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time in separate folders.
    folder = fs::temp_directory_path() / ("tess-atomic-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
    file = folder / "settings.json";
  }
  void TearDown() override { fs::remove_all(folder); }

  // Gives an empty string when the file cannot be opened.
  std::string contents() const {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
  }

  fs::path folder, file;
};

}  // namespace

TEST_F(AtomicWrite, CreatesAndReplacesKeepingTheMode) {
  ASSERT_FALSE(tess::write_file_atomically(file, "first"));
  EXPECT_EQ(contents(), "first");
  ::chmod(file.c_str(), 0640);
  // Written after the chmod, so the mode check below shows that a replacement takes over the old
  // file's mode.
  ASSERT_FALSE(tess::write_file_atomically(file, "second, longer"));
  EXPECT_EQ(contents(), "second, longer");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicWrite, AFailureAtAnyStepLeavesTheOldFileWholeAndNoTemporary) {
  ASSERT_FALSE(tess::write_file_atomically(file, "old contents"));
  for (auto failing : {tess::atomic_write_step::create, tess::atomic_write_step::write,
                       tess::atomic_write_step::flush, tess::atomic_write_step::rename}) {
    // The hook returns an errno value to fail a step, or 0 to let it go on. It is scoped to one
    // round, so each round fails exactly one step.
    tess::scoped_atomic_write_fault fault(
        [&](tess::atomic_write_step step) { return step == failing ? ENOSPC : 0; });
    const auto error = tess::write_file_atomically(file, "new contents that never land");
    EXPECT_EQ(error, std::errc::no_space_on_device) << static_cast<int>(failing);
    EXPECT_EQ(contents(), "old contents") << static_cast<int>(failing);
    EXPECT_EQ(entries(), 1u) << static_cast<int>(failing);
  }
}

TEST_F(AtomicWrite, MissingFolderIsReported) {
  EXPECT_EQ(tess::write_file_atomically(folder / "no" / "file", "x"), std::errc::no_such_file_or_directory);
}
