#include "platform/base/mutex.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <barrier>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/tests/open_to_everyone.hpp"
#include "platform/base/tests/other_user_fixture.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/base/utf.hpp"

namespace {

namespace fs = std::filesystem;
using tess::testing::free_uid;
using tess::testing::open_to_everyone;
using tess::testing::other_user;

class NamedMutex : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tess_mutex_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    global_ = root_ / "global";  // stands for /dev/shm
    local_ = root_ / "local";
    fs::create_directories(global_);
    ::chmod(global_.c_str(), 01777);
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

TEST_F(NamedMutex, AFolderGivesANameOneMutexWhicheverPathReachesIt) {
  const fs::path folder = root_ / "programs", other = root_ / "other";
  fs::create_directories(folder / "sub");
  fs::create_directories(other);
  fs::create_directory_symlink(folder, root_ / "link");
  std::ofstream(root_ / "file") << "x";
  const std::u16string name = u"Global\\TessalineFolderTestMutex";
  const std::u16string own = tess::folder_mutex_name(name, folder);
  ASSERT_TRUE(own.starts_with(name + u".")) << tess::utf16_to_utf8(own);
  const struct {
    fs::path path;
    bool same;
  } paths[] = {
      {folder.string() + "/", true}, {folder / "sub" / "..", true}, {root_ / "link", true}, {other, false}};
  for (const auto& p : paths) EXPECT_EQ(tess::folder_mutex_name(name, p.path) == own, p.same) << p.path;
  EXPECT_NE(tess::folder_mutex_name(u"Global\\Another", folder), own);
  for (const fs::path& none : {root_ / "missing", root_ / "file"})
    EXPECT_EQ(tess::folder_mutex_name(name, none), u"") << none;

  // The name works as any other: a holder's mutex is seen under it.
  HANDLE held = CreateMutexW(nullptr, FALSE, own.c_str());
  ASSERT_NE(held, nullptr);
  HANDLE seen = OpenMutexW(SYNCHRONIZE, FALSE, tess::folder_mutex_name(name, root_ / "link").c_str());
  EXPECT_NE(seen, nullptr);
  if (seen) CloseHandle(seen);
  CloseHandle(held);
}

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
  EXPECT_FALSE(fs::exists(local_ / "Probe"));  // gone with its last handle
  HANDLE again = CreateMutexW(nullptr, FALSE, u"Local\\Probe");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(again);
}

// A name of each kind, whose files differ: Local, Global of the caller alone, Global open to
// everyone (with `everyone`'s descriptor).
struct name_kind {
  const char* what;
  const char16_t* name;
  SECURITY_ATTRIBUTES* attributes;
};
std::array<name_kind, 3> name_kinds(open_to_everyone& everyone) {
  return {{{"local", u"Local\\Race", nullptr},
           {"own global", u"Global\\Race", nullptr},
           {"open global", u"Global\\OpenRace", &everyone.attributes}}};
}

TEST_F(NamedMutex, GlobalAndLocalFilesAndTheLocalFolderGetTheirModes) {
  open_to_everyone everyone;
  HANDLE shared = CreateMutexW(&everyone.attributes, FALSE, u"Global\\Shared");
  HANDLE global = CreateMutexW(nullptr, FALSE, u"Global\\Mine");
  HANDLE local = CreateMutexW(nullptr, FALSE, u"Local\\Own");
  ASSERT_NE(shared, nullptr);
  ASSERT_NE(global, nullptr);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(mode_of(global_ / "tessaline-mutex.Shared"), 0666u);
  EXPECT_EQ(mode_of(local_ / "Global\\Mine"), 0600u);
  EXPECT_EQ(mode_of(local_), 0700u);
  EXPECT_EQ(mode_of(local_ / "Own"), 0600u);
  // A held mutex open to everyone is the one a caller without a descriptor gets.
  HANDLE again = CreateMutexW(nullptr, FALSE, u"Global\\Shared");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, u"Global\\Mine");
  EXPECT_NE(opened, nullptr);
  for (HANDLE h : {shared, global, local, again, opened}) CloseHandle(h);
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

TEST_F(NamedMutex, FoldersAndFilesThatOthersControlAreRefused) {
  const bool root = ::geteuid() == 0;
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  ::chmod(elsewhere.c_str(), 0700);
  struct row {
    const char* what;
    bool needs_root;
    std::function<void()> prepare;
    const char16_t* name;
  };
  const auto link_secret = [&](const fs::path& link) {
    { std::ofstream(elsewhere / "secret") << "keep"; }
    ::chmod((elsewhere / "secret").c_str(), 0600);
    fs::create_hard_link(elsewhere / "secret", link);
  };
  const row rows[] = {
      {"local folder open to others", false,
       [&] { fs::create_directories(local_), ::chmod(local_.c_str(), 0777); }, u"Local\\x"},
      {"local folder of another user", true,
       [&] {
         fs::create_directories(local_), ::chown(local_.c_str(), 65534, 65534), ::chmod(local_.c_str(), 0700);
       },
       u"Local\\x"},
      {"local folder as a link", false, [&] { fs::create_directory_symlink(elsewhere, local_); },
       u"Local\\x"},
      {"own folder of another user for a Global name", true,
       [&] {
         fs::create_directories(local_), ::chown(local_.c_str(), 65534, 65534), ::chmod(local_.c_str(), 0700);
       },
       u"Global\\x"},
      {"own Global file linked to another file", false,
       [&] {
         fs::create_directories(local_), ::chmod(local_.c_str(), 0700);
         link_secret(local_ / "Global\\x");
       },
       u"Global\\x"},
  };
  for (const auto& r : rows) {
    if (r.needs_root && !root) continue;
    fs::remove_all(local_);
    fs::remove_all(global_);
    fs::create_directories(global_);
    ::chown(global_.c_str(), 0, 0);
    ::chmod(global_.c_str(), 01777);
    r.prepare();
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, r.name), nullptr) << r.what;
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << r.what;
  }
  EXPECT_EQ(mode_of(elsewhere / "secret"), 0600u);
}

std::string error_after(HANDLE h) {
  return h == nullptr ? "failed " + std::to_string(GetLastError()) : std::to_string(GetLastError());
}

// The user's own folder of a process as `uid`: "<root>/config-<uid>", made for the user.
fs::path user_config(const fs::path& root, uid_t uid) {
  const fs::path config = root / ("config-" + std::to_string(uid));
  fs::create_directories(config);
  ::chown(config.c_str(), uid, uid);
  ::chmod(config.c_str(), 0700);
  return config;
}

TEST_F(NamedMutex, LocalAndDefaultGlobalNamesBelongToEachUserAndOpenGlobalOnesAreSharedButNotRemovable) {
  if (::geteuid() != 0) GTEST_SKIP() << "two users need root";
  const uid_t a = 65534, b = free_uid();
  const fs::path config_a = user_config(root_, a), config_b = user_config(root_, b);
  const std::string shared_probe = (global_ / "tessaline-mutex.Probe").string();

  other_user user_a(a, [&] {
    ::setenv("XDG_CONFIG_HOME", config_a.c_str(), 1);
    tess::set_mutex_folders_for_testing(global_.c_str(), nullptr);
    const HANDLE local = CreateMutexW(nullptr, TRUE, u"Probe");
    const std::string local_error = error_after(local);
    open_to_everyone everyone;
    const HANDLE global = CreateMutexW(&everyone.attributes, TRUE, u"Global\\Probe");
    const std::string global_error = error_after(global);
    const HANDLE own = CreateMutexW(nullptr, TRUE, u"Global\\Setup");
    return "local " + local_error + " global " + global_error + " own " + error_after(own);
  });
  ASSERT_EQ(user_a.said(), "local 0 global 0 own 0");
  const fs::path mutexes_a = config_a / "tessaline" / "mutexes";
  EXPECT_EQ(mode_of(mutexes_a), 0700u);
  EXPECT_EQ(mode_of(mutexes_a / "Probe"), 0600u);
  EXPECT_EQ(mode_of(mutexes_a / "Global\\Setup"), 0600u);

  other_user user_b(b, [&] {
    ::setenv("XDG_CONFIG_HOME", config_b.c_str(), 1);
    tess::set_mutex_folders_for_testing(global_.c_str(), nullptr);
    std::string text = "local " + error_after(CreateMutexW(nullptr, TRUE, u"Local\\Probe"));
    open_to_everyone everyone;
    const HANDLE global = CreateMutexW(&everyone.attributes, FALSE, u"Global\\Probe");
    text += " global " + error_after(global);
    text += " owned " + std::to_string(WaitForSingleObject(global, 0));
    // A's mutex of the default security is A's alone: B neither sees nor blocks it.
    text += " open " + error_after(OpenMutexW(SYNCHRONIZE, FALSE, u"Global\\Setup"));
    text += " own " + error_after(CreateMutexW(nullptr, TRUE, u"Global\\Setup"));
    text += " unlink " + std::to_string(::unlink(shared_probe.c_str()) == 0 ? 0 : errno);
    const std::string own = (global_ / "tessaline-mutex.Own").string();
    CreateMutexW(&everyone.attributes, FALSE, u"Global\\Own");
    text += " replace " + std::to_string(::rename(own.c_str(), shared_probe.c_str()) == 0 ? 0 : errno);
    return text;
  });
  EXPECT_EQ(user_b.said(), "local 0 global 183 owned 258 open failed 2 own 0 unlink 1 replace 1");
  EXPECT_EQ(mode_of(config_b / "tessaline" / "mutexes" / "Probe"), 0600u);
}

// A user's processes meet at the user's own objects whatever runtime folder each has, and
// whatever another user did to the names of the user's temporary folders meanwhile.
TEST_F(NamedMutex, AUsersProcessesMeetAtItsOwnMutexWhateverTheirRuntimeFolders) {
  if (::geteuid() != 0) GTEST_SKIP() << "two users need root";
  // Users of their own, so that no other test uses their folders in /tmp.
  const uid_t a = free_uid();
  uid_t b = a + 1;
  while (::getpwuid(b) != nullptr) ++b;
  const fs::path config_a = user_config(root_, a), runtime_a = user_config(root_ / "runtime", a);
  const fs::path in_tmp = "/tmp/tessaline-" + std::to_string(a);
  fs::remove_all(in_tmp);
  const auto run_as_a = [&](bool with_runtime) {
    return std::make_unique<other_user>(a, [&, with_runtime] {
      ::setenv("XDG_CONFIG_HOME", config_a.c_str(), 1);
      ::setenv("XDG_CACHE_HOME", config_a.c_str(), 1);
      if (with_runtime)
        ::setenv("XDG_RUNTIME_DIR", runtime_a.c_str(), 1);
      else
        ::unsetenv("XDG_RUNTIME_DIR");
      tess::set_mutex_folders_for_testing(global_.c_str(), nullptr);
      return error_after(CreateMutexW(nullptr, TRUE, u"Global\\Setup"));
    });
  };
  const auto first = run_as_a(true);
  ASSERT_EQ(first->said(), "0");
  // Another user takes the name of A's temporary folder, and gives it up again.
  other_user squatter(b, [&] { return std::string(::mkdir(in_tmp.c_str(), 0700) == 0 ? "made" : "failed"); });
  ASSERT_EQ(squatter.said(), "made");
  EXPECT_EQ(run_as_a(false)->said(), "183") << "another user's folder in /tmp";
  fs::remove_all(in_tmp);
  EXPECT_EQ(run_as_a(false)->said(), "183") << "no runtime folder";
  EXPECT_EQ(run_as_a(true)->said(), "183") << "the runtime folder";
  fs::remove_all(in_tmp);
}

// A process of the user that opens an open object through the user's own file owns it as every
// other handle does: a process of another user then waits for it.
TEST_F(NamedMutex, AnOpenMutexThatOneUsersProcessOwnsIsOwnedByNoOtherUsersProcess) {
  if (::geteuid() != 0) GTEST_SKIP() << "two users need root";
  const uid_t a = 65534, b = free_uid();
  const fs::path config_a = user_config(root_, a), config_b = user_config(root_, b);
  const auto as_user = [&](const fs::path& config, std::function<std::string()> work) {
    return [this, &config, work] {
      ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
      tess::set_mutex_folders_for_testing(global_.c_str(), nullptr);
      return work();
    };
  };
  open_to_everyone everyone;
  other_user maker(a, as_user(config_a, [&] {
                     return error_after(CreateMutexW(&everyone.attributes, FALSE, u"Global\\Open"));
                   }));
  ASSERT_EQ(maker.said(), "0");
  other_user owner(a, as_user(config_a, [&] {
                     const HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, u"Global\\Open");
                     return error_after(opened) + " owned " + std::to_string(WaitForSingleObject(opened, 0));
                   }));
  ASSERT_EQ(owner.said(), "183 owned 0");
  for (const bool create : {false, true}) {
    other_user stranger(b, as_user(config_b, [&, create] {
                          const HANDLE h = create ? CreateMutexW(&everyone.attributes, FALSE, u"Global\\Open")
                                                  : OpenMutexW(SYNCHRONIZE, FALSE, u"Global\\Open");
                          return error_after(h) + " owned " + std::to_string(WaitForSingleObject(h, 0));
                        }));
    EXPECT_EQ(stranger.said(), "183 owned 258") << (create ? "create" : "open");
  }
}

// Of callers that make a name at the same instant exactly one is told it made it, for each kind
// of name (a Global one open to everyone has two files).
TEST_F(NamedMutex, OfCreatorsAtTheSameInstantExactlyOneCreates) {
  constexpr int creators = 4, rounds = 300;
  open_to_everyone everyone;
  const auto kinds = name_kinds(everyone);
  for (const auto& kind : kinds) {
    std::barrier start(creators), done(creators);
    std::vector<std::atomic<int>> made(rounds);
    std::vector<std::thread> threads;
    for (int t = 0; t < creators; ++t)
      threads.emplace_back([&] {
        for (int round = 0; round < rounds; ++round) {
          start.arrive_and_wait();
          const HANDLE h = CreateMutexW(kind.attributes, FALSE, kind.name);
          const bool created = h != nullptr && GetLastError() == ERROR_SUCCESS;
          done.arrive_and_wait();  // every handle open before any closes
          if (created) ++made[round];
          CloseHandle(h);
        }
      });
    for (auto& t : threads) t.join();
    int wrong = 0;
    for (const auto& n : made) wrong += n != 1;
    EXPECT_EQ(wrong, 0) << kind.what << ": rounds without exactly one maker";
  }
}

// Handles that close while others open the name, which removes its file, and the user's folder,
// each time the last one goes: at no time are two handles open that were each told they made the
// mutex, no opener fails for a file or folder gone under it, and neither is left behind.
TEST_F(NamedMutex, MakersOfANameWhoseFileGoesWithItsLastHandleNeverOverlap) {
  constexpr int threads = 4, rounds = 1500;
  open_to_everyone everyone;
  const auto kinds = name_kinds(everyone);
  for (const auto& kind : kinds) {
    std::atomic<int> makers_open{0}, overlaps{0}, failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
      workers.emplace_back([&] {
        for (int round = 0; round < rounds; ++round) {
          const HANDLE h = CreateMutexW(kind.attributes, FALSE, kind.name);
          if (h == nullptr) {
            ++failures;
            continue;
          }
          const bool made = GetLastError() == ERROR_SUCCESS;
          if (made && makers_open.fetch_add(1) != 0) ++overlaps;
          std::this_thread::yield();
          if (made) --makers_open;
          CloseHandle(h);
        }
      });
    for (auto& w : workers) w.join();
    EXPECT_EQ(overlaps, 0) << kind.what;
    EXPECT_EQ(failures, 0) << kind.what;
    EXPECT_FALSE(fs::exists(local_)) << kind.what;
  }
}

// Another user can make any name in the shared folder first: neither its open object of the
// name, nor a file named like the old place of a user's own object, nor a file that is not open
// to everyone blocks a user's own object or stands in for it.
TEST_F(NamedMutex, AnotherUsersFilesNeitherBlockNorStandInForAUsersOwnGlobalMutex) {
  if (::geteuid() != 0) GTEST_SKIP() << "two users need root";
  const uid_t a = 65534, b = free_uid();
  const fs::path runtime_a = root_ / "run-a", runtime_b = root_ / "run-b";
  for (const auto& [folder, uid] : {std::pair{runtime_a, a}, std::pair{runtime_b, b}}) {
    fs::create_directories(folder);
    ::chown(folder.c_str(), uid, uid);
    ::chmod(folder.c_str(), 0700);
  }
  const std::string closed = (global_ / "tessaline-mutex.Closed").string();
  const std::string lookalike = (global_ / ("tessaline-mutex.Setup.u" + std::to_string(a))).string();

  other_user user_b(b, [&] {
    ::setenv("XDG_CONFIG_HOME", runtime_b.c_str(), 1);
    tess::set_mutex_folders_for_testing(global_.c_str(), nullptr);
    open_to_everyone everyone;
    std::string text = "setup " + error_after(CreateMutexW(&everyone.attributes, TRUE, u"Global\\Setup"));
    text += " closed " + error_after(CreateMutexW(&everyone.attributes, TRUE, u"Global\\Closed"));
    ::chmod(closed.c_str(), 0644);
    const tess::unique_fd made(::open(lookalike.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    return text + (made ? " lookalike" : " no lookalike");
  });
  ASSERT_EQ(user_b.said(), "setup 0 closed 0 lookalike");

  other_user user_a(a, [&] {
    ::setenv("XDG_CONFIG_HOME", runtime_a.c_str(), 1);
    tess::set_mutex_folders_for_testing(global_.c_str(), nullptr);
    // B's open object is found (and is B's: owned elsewhere) until A has one of its own.
    const HANDLE seen = OpenMutexW(SYNCHRONIZE, FALSE, u"Global\\Setup");
    std::string text = "open " + std::to_string(WaitForSingleObject(seen, 0));
    const HANDLE own = CreateMutexW(nullptr, FALSE, u"Global\\Setup");
    text += " own " + error_after(own);
    const HANDLE again = OpenMutexW(SYNCHRONIZE, FALSE, u"Global\\Setup");
    text += " again " + std::to_string(WaitForSingleObject(again, 0));
    text += " closed " + error_after(OpenMutexW(SYNCHRONIZE, FALSE, u"Global\\Closed"));
    return text + " own closed " + error_after(CreateMutexW(nullptr, FALSE, u"Global\\Closed"));
  });
  EXPECT_EQ(user_a.said(), "open 258 own 0 again 0 closed failed 5 own closed 0");
  EXPECT_EQ(mode_of(runtime_a / "tessaline" / "mutexes" / "Global\\Setup"), 0600u);
  // Not even root takes B's file that is not open to everyone for an open object.
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, u"Global\\Closed"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// Another user's process that holds the shared file of a name exclusively: no call of that name
// waits for it. A create with the default security makes the caller's own object; the others
// find the name held.
TEST_F(NamedMutex, NoCallWaitsForALockThatAnotherUserHoldsOnTheSharedFile) {
  const uid_t stranger = ::geteuid() == 0 ? 65534 : ::geteuid();
  const std::string held = (global_ / "tessaline-mutex.Held").string();
  other_user holder(stranger, [&] {
    tess::unique_fd fd(::open(held.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!fd || ::fchmod(fd.get(), 0666) != 0 || ::flock(fd.get(), LOCK_EX) != 0) return std::string("failed");
    (void)fd.release();  // held until the child ends
    return std::string("held");
  });
  ASSERT_EQ(holder.said(), "held");

  std::promise<std::string> answer;
  std::thread caller([&] {
    open_to_everyone everyone;
    const HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, u"Global\\Held");
    std::string text = "open " + error_after(opened);
    const HANDLE own = CreateMutexW(nullptr, TRUE, u"Global\\Held");
    text += " own " + error_after(own);
    const HANDLE shared = CreateMutexW(&everyone.attributes, FALSE, u"Global\\Other");
    text += " unheld " + error_after(shared);
    const HANDLE joined = CreateMutexW(&everyone.attributes, FALSE, u"Global\\Held");
    text += " everyone " + error_after(joined);
    for (HANDLE h : {own, shared, joined, opened}) CloseHandle(h);
    answer.set_value(text);
  });
  auto said = answer.get_future();
  const bool answered = said.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (!answered) holder.end();  // lets a caller that waits for the lock go on
  caller.join();
  EXPECT_TRUE(answered) << "a call waited for the lock";
  EXPECT_EQ(said.get(), "open 183 own 0 unheld 0 everyone 183");
}

// Whatever another user puts at the shared name of a mutex open to everyone (or a shared folder
// that is not safe) neither makes its create fail nor hides it from its maker's user: the user's
// own object stands for it, and nothing of the other user's is touched.
TEST_F(NamedMutex, WhatOthersPutAtASharedNameNeitherFailsNorHidesAnOpenMutexFromItsUser) {
  const uid_t stranger = ::geteuid() == 0 ? 65534 : ::geteuid();
  const std::string shared = (global_ / "tessaline-mutex.Running").string();
  const std::string secret = (global_ / "secret").string();
  struct row {
    const char* what;
    std::function<std::string()> prepare;  // as the other user
    std::function<void()> prepare_folder;  // as the test's user
  };
  const row rows[] = {
      {"hard link",
       [&] {
         const tess::unique_fd fd(::open(secret.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
         return std::string(fd && ::link(secret.c_str(), shared.c_str()) == 0 ? "made" : "failed");
       },
       {}},
      {"pipe", [&] { return std::string(::mkfifo(shared.c_str(), 0666) == 0 ? "made" : "failed"); }, {}},
      {"folder", [&] { return std::string(::mkdir(shared.c_str(), 0777) == 0 ? "made" : "failed"); }, {}},
      {"file that is not open to everyone",
       [&] {
         const tess::unique_fd fd(::open(shared.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
         return std::string(fd ? "made" : "failed");
       },
       {}},
      {"shared folder without sticky bit", {}, [&] { ::chmod(global_.c_str(), 0777); }},
      {"shared folder of another user", {}, [&] { ::chown(global_.c_str(), stranger, stranger); }},
  };
  open_to_everyone everyone;
  for (const auto& r : rows) {
    fs::remove_all(global_);
    fs::create_directories(global_);
    ::chmod(global_.c_str(), 01777);
    if (r.prepare_folder) r.prepare_folder();
    if (r.prepare) {
      other_user maker(stranger, r.prepare);
      ASSERT_EQ(maker.said(), "made") << r.what;
    }
    const HANDLE running = CreateMutexExW(&everyone.attributes, u"Global\\Running", 0, SYNCHRONIZE);
    EXPECT_NE(running, nullptr) << r.what;
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << r.what;
    const HANDLE seen = OpenMutexW(SYNCHRONIZE, FALSE, u"Global\\Running");
    EXPECT_NE(seen, nullptr) << r.what;
    CloseHandle(seen);
    CloseHandle(running);
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, u"Global\\Running"), nullptr) << r.what;
    if (fs::exists(secret)) {
      EXPECT_EQ(mode_of(secret), 0600u) << r.what;
    }
  }
}

}  // namespace

// A process killed with SIGKILL leaves its lock files; the kernel dropped its locks with it, so
// the files stand for no mutex: the next process finds none open and creates and owns its own.
TEST_F(NamedMutex, AKilledHoldersLeftoverFilesStandForNoMutex) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  tess::unique_fd read_end(fds[0]), write_end(fds[1]);
  const pid_t holder = ::fork();
  if (holder == 0) {
    const bool held =
        CreateMutexW(nullptr, TRUE, u"Local\\Killed") && CreateMutexW(nullptr, TRUE, u"Global\\Killed");
    const char c = held ? 1 : 0;
    (void)!::write(write_end.get(), &c, 1);
    for (;;) ::pause();
  }
  write_end.reset();
  char held = 0;
  ASSERT_EQ(::read(read_end.get(), &held, 1), 1);
  ASSERT_EQ(held, 1);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_TRUE(fs::exists(local_ / "Killed"));  // left behind
  for (const char16_t* name : {u"Local\\Killed", u"Global\\Killed"}) {
    SCOPED_TRACE(tess::utf16_to_utf8(name));
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, name), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    const HANDLE mutex = CreateMutexW(nullptr, TRUE, name);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);
  }
}
