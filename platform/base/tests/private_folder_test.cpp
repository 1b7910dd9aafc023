// The private temporary folder and the boot identity.
#include "platform/base/private_folder.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/base/tests/other_user_fixture.hpp"

namespace fs = std::filesystem;

// The runtime folder is a fresh one of the test's own, so the modes checked here come from
// private_temp_folder and not from a folder left by an earlier run. The same folder is then opened
// to others and later replaced by a link, and both states must be refused.
TEST(PrivateFolder, IsMadePrivateAndRefusedWhenOthersCanEnterIt) {
  // mkdtemp writes the final name over the X's, so the template has to be a string that can be
  // changed. It makes the folder with mode 0700, which a runtime folder must have to count.
  std::string templ = (fs::temp_directory_path() / "tess-rt-XXXXXX").string();
  const fs::path runtime = ::mkdtemp(templ.data());
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  std::error_code ec;
  const auto folder = tess::private_temp_folder(ec);
  ASSERT_FALSE(ec);
  EXPECT_EQ(folder, runtime / "tessaline");
  struct stat st;
  // lstat looks at the name itself, so a link could not pass for the folder here.
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const auto made = tess::make_private_folder(folder, "job-", ec);
  ASSERT_FALSE(ec);
  EXPECT_EQ(made.parent_path(), folder);
  ASSERT_EQ(::lstat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ::chmod(folder.c_str(), 0755);
  // The folder exists already, now with mode 0755. It must be reported with EPERM rather than
  // accepted.
  tess::private_temp_folder(ec);
  EXPECT_EQ(ec.value(), EPERM);

  // The link leads to a folder of the same user, so only its being a link stands at the folder's
  // name. remove_all comes first because the link needs that name free.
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
  // The kernel writes the id as a UUID: 32 hex digits and 4 hyphens make 36 characters.
  EXPECT_EQ(id->size(), 36u);
  EXPECT_EQ(tess::boot_id(), id);
}

// A runtime folder counts only when it is the user's own with mode 0700; without one, another
// user's folder at the name in /tmp sends the user to a folder of its own cache folder.
TEST(PrivateFolder, RuntimeAndTemporaryFoldersOfAnotherUserAreNeverUsed) {
  // Giving folders to other users, and other_user's setuid to a different uid, both need root.
  if (::geteuid() != 0) GTEST_SKIP() << "two users need root";
  // The loop below removes /tmp/tessaline-<uid>, so the uid is one without an account and no
  // account's folder is touched.
  const uid_t other = 65534, user = tess::testing::free_uid();
  std::string templ = (fs::temp_directory_path() / "tess-pf-XXXXXX").string();
  const fs::path root = ::mkdtemp(templ.data());
  ::chmod(root.c_str(), 0755);
  // The mode is set by chmod after creation because create_directory's own mode is cut down by the
  // umask.
  const auto folder = [&](const char* name, uid_t owner, mode_t mode) {
    fs::create_directory(root / name);
    ::chown((root / name).c_str(), owner, owner);
    ::chmod((root / name).c_str(), mode);
  };
  folder("others", other, 0700);
  folder("open", user, 0755);
  folder("own", user, 0700);
  folder("cache", user, 0700);
  // The link gets its owner through lchown, as chown would follow it and change the target
  // instead.
  fs::create_directory_symlink(root / "others", root / "link");
  ::lchown((root / "link").c_str(), other, other);
  const fs::path in_tmp = "/tmp/tessaline-" + std::to_string(user),
                 in_cache = root / "cache/tessaline-runtime";
  const struct {
    const char* what;
    const char* runtime;  // none: unset
    bool others_in_tmp;   // another user's folder has the name in /tmp
    fs::path temp;
  } rows[] = {
      {"another user's runtime folder", "others", false, in_tmp},
      {"a link to another user's runtime folder", "link", false, in_tmp},
      {"a runtime folder open to others", "open", false, in_tmp},
      {"the user's own runtime folder", "own", true, root / "own/tessaline"},
      {"no runtime folder", nullptr, false, in_tmp},
      {"no runtime folder and another user's in /tmp", nullptr, true, in_cache},
  };
  for (const auto& r : rows) {
    // The child of an earlier row may have made either fallback folder. Without this the next row
    // could find a folder that it should have to create.
    fs::remove_all(in_tmp);
    fs::remove_all(in_cache);
    if (r.others_in_tmp) {
      fs::create_directory(in_tmp);
      ::chown(in_tmp.c_str(), other, other);
      ::chmod(in_tmp.c_str(), 0700);
    }
    // The variables are set in the forked child, so neither the parent nor the next row sees them.
    // The lambda runs inside the constructor, which makes capturing the loop's locals by reference
    // sound.
    tess::testing::other_user as_user(user, [&] {
      if (r.runtime)
        ::setenv("XDG_RUNTIME_DIR", (root / r.runtime).c_str(), 1);
      else
        ::unsetenv("XDG_RUNTIME_DIR");
      ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
      std::error_code ec;
      const fs::path made = tess::private_temp_folder(ec);
      struct stat st {};
      // The mode goes into the answer, so a right path with wrong permissions still fails the
      // comparison.
      const bool private_folder = ::lstat(made.c_str(), &st) == 0 && (st.st_mode & 0777) == 0700;
      return ec ? "failed " + ec.message() : made.string() + (private_folder ? " 0700" : " open");
    });
    // said() blocks until the child has written its line. The child is then ended by as_user's
    // destructor at the end of the loop body, before the next row removes folders.
    EXPECT_EQ(as_user.said(), r.temp.string() + " 0700") << r.what;
  }
  fs::remove_all(in_tmp);
  fs::remove_all(root);
}

// The folders a user's private temporary folder may be, in order: $TMPDIR's first, then the
// runtime folder's, /tmp's and the cache folder's, each once (also when $TMPDIR is /tmp).
TEST(PrivateFolder, TheCandidatesStartWithTmpdirsAndNameEachFolderOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user needs root";
  // Not the user of the test beside it, which plants /tmp/tessaline-<uid> for another user.
  const uid_t user = tess::testing::free_uid(61100);
  std::string templ = (fs::temp_directory_path() / "tess-pc-XXXXXX").string();
  const fs::path root = ::mkdtemp(templ.data());
  ::chmod(root.c_str(), 0755);
  // Each base folder belongs to the user with mode 0700, so none drops out of the list for its
  // owner or mode.
  for (const char* name : {"temp", "runtime", "cache"}) {
    fs::create_directory(root / name);
    ::chown((root / name).c_str(), user, user);
    ::chmod((root / name).c_str(), 0700);
  }
  const std::string own = "tessaline-" + std::to_string(user);
  // With uid 61100 the first row expects temp/tessaline-61100, runtime/tessaline,
  // /tmp/tessaline-61100 and cache/tessaline-runtime, the relative ones under root. In the second
  // row $TMPDIR's entry equals /tmp's, which leaves three.
  for (const auto& [tmpdir, expected] :
       {std::pair{(root / "temp").string(), (root / "temp" / own).string() + " " +
                                                (root / "runtime/tessaline").string() + " /tmp/" + own + " " +
                                                (root / "cache/tessaline-runtime").string()},
        std::pair{std::string("/tmp"), "/tmp/" + own + " " + (root / "runtime/tessaline").string() + " " +
                                           (root / "cache/tessaline-runtime").string()}}) {
    tess::testing::other_user as_user(user, [&] {
      ::setenv("TMPDIR", tmpdir.c_str(), 1);
      ::unsetenv("TMP");
      ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
      ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
      // The paths are joined by spaces into one line because said() stops at the first newline.
      std::string said;
      for (const auto& folder : tess::private_temp_folder_candidates())
        said += (said.empty() ? "" : " ") + folder.string();
      return said;
    });
    EXPECT_EQ(as_user.said(), expected) << tmpdir;
  }
  fs::remove_all(root);
}
