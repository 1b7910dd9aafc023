// The private temporary folder and the boot identity.
#include "platform/base/private_folder.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

namespace fs = std::filesystem;

TEST(PrivateFolder, IsMadePrivateAndRefusedWhenOthersCanEnterIt) {
  std::string templ = (fs::temp_directory_path() / "tess-rt-XXXXXX").string();
  const fs::path runtime = ::mkdtemp(templ.data());
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  std::error_code ec;
  const auto folder = tess::private_temp_folder(ec);
  ASSERT_FALSE(ec);
  EXPECT_EQ(folder, runtime / "tessaline");
  struct stat st;
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const auto made = tess::make_private_folder(folder, "job-", ec);
  ASSERT_FALSE(ec);
  EXPECT_EQ(made.parent_path(), folder);
  ASSERT_EQ(::lstat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ::chmod(folder.c_str(), 0755);
  tess::private_temp_folder(ec);
  EXPECT_EQ(ec.value(), EPERM);

  fs::remove_all(folder);
  fs::create_directory(runtime / "elsewhere");
  fs::create_directory_symlink(runtime / "elsewhere", folder);
  tess::private_temp_folder(ec);
  EXPECT_EQ(ec.value(), EPERM);
  fs::remove_all(runtime);
  ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(PrivateFolder, BootIdIsTheKernels) {
  const auto id = tess::boot_id();
  ASSERT_TRUE(id);
  EXPECT_EQ(id->size(), 36u);
  EXPECT_EQ(tess::boot_id(), id);
}
