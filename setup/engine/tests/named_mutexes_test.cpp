#include "setup/engine/named_mutexes.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/base/mutex.hpp"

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

 private:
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

}  // namespace
