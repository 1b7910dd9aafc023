// Pieces of the start-up: the worker test, the pidfd test and the continuation after log-on.
#include "setup/app/hand_over.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/base/unique_fd.hpp"
#include "setup/app/run_setup.hpp"

namespace fs = std::filesystem;

TEST(HandOver, OnlyABracedGuidAfterServerAsksForAWorker) {
  using setup::app::asks_for_worker;
  EXPECT_TRUE(asks_for_worker({"setup", "-silent", "--server", "{0C6A1E53-7D8B-4B53-A0D4-2F3A9C1E8B11}"}));
  // A worker is asked for only when a braced GUID follows, so a plain word such as "pipe" does not
  // count.
  EXPECT_FALSE(asks_for_worker({"setup", "--server", "pipe"}));
  // The switch and the GUID sit inside one argument here, the value of --prop. Arguments are
  // compared whole, not searched for text.
  EXPECT_FALSE(asks_for_worker({"setup", "--prop", "X=--server {0C6A1E53-7D8B-4B53-A0D4-2F3A9C1E8B11}"}));
  // The switch is the last argument, so there is no value after it to look at.
  EXPECT_FALSE(asks_for_worker({"setup", "--server"}));
}

TEST(HandOver, TheLauncherValueKeepsEveryArgumentAsItWasGiven) {
  // Each value strains the quoting: an empty argument must not vanish, a trailing backslash must
  // not swallow a closing quote, and \xC3 before "(" is no valid UTF-8, so bytes have to pass
  // through unchanged.
  const std::vector<std::string> arguments{"/opt/my setup/set\"up", "",          "a\"b c",
                                           "back\\slash\\",         "\\\"",      "$HOME `x` 50%",
                                           "line\nbreak\ttab",      "\xFF\xC3(", "-silent"};
  EXPECT_EQ(setup::app::launcher_arguments(setup::app::launcher_text(arguments)), arguments);
}

TEST(HandOver, OnlyPidfdsCountAsTheProcessToWaitFor) {
  tess::unique_fd owner(int(::syscall(SYS_pidfd_open, ::getpid(), 0)));
  ASSERT_TRUE(owner);
  // The number is kept because reset() below closes the descriptor and the owner then no longer
  // holds it.
  const int pidfd = owner.get();
  EXPECT_TRUE(setup::app::is_pidfd(pidfd));
  owner.reset();
  // Standard input is normally an open descriptor, so being open is not enough to pass.
  EXPECT_FALSE(setup::app::is_pidfd(0));
  EXPECT_FALSE(setup::app::is_pidfd(pidfd));  // closed now
}

TEST(HandOver, TheContinuationAfterLogOnRunsTheLauncherOnce) {
  std::string templ = (fs::temp_directory_path() / "tess-runonce-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer.
  const fs::path root = ::mkdtemp(templ.data());
  ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  ::setenv("QVX-ONDRILA3-LAUNCHER", "\"/opt/my setup/setup\" -silent --prop \"A=50% $HOME\"", 1);
  setup::app::write_continue_after_reboot(u"{0C6A1E53-7D8B-4B53-A0D4-2F3A9C1E8B11}");
  std::vector<fs::path> entries;
  for (const auto& e : fs::directory_iterator(root / "autostart")) entries.push_back(e.path());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].filename(), "qvx-runonce-{0C6A1E53-7D8B-4B53-A0D4-2F3A9C1E8B11}.desktop");
  std::stringstream text;
  text << std::ifstream(entries[0]).rdbuf();
  // In an Exec line "%" starts a field code, so "50%" becomes "50%%". "$" is escaped inside quotes
  // as "\$", and the file format's own escaping doubles that backslash: the file holds "\\$HOME".
  // The entry also passes its own path along, which remove_run_once_entry() reads.
  EXPECT_NE(text.str().find("Exec=env \"QVX-ONDRILA3-RUNONCE=" + entries[0].string() +
                            "\" \"/opt/my setup/setup\" \"-silent\" \"--prop\" \"A=50%% \\\\$HOME\"\n"),
            std::string::npos)
      << text.str();

  // Only our own entries in the autostart folder are removed.
  std::ofstream(root / "other.desktop") << "x";
  ::setenv("QVX-ONDRILA3-RUNONCE", (root / "other.desktop").c_str(), 1);
  setup::app::remove_run_once_entry();
  EXPECT_TRUE(fs::exists(root / "other.desktop"));
  ::setenv("QVX-ONDRILA3-RUNONCE", entries[0].c_str(), 1);
  setup::app::remove_run_once_entry();
  EXPECT_FALSE(fs::exists(entries[0]));
  // Removal clears the variable too.
  EXPECT_FALSE(::getenv("QVX-ONDRILA3-RUNONCE"));

  // An AppID that cannot name a file gets an entry of its own.
  setup::app::write_continue_after_reboot(u"a/b");
  entries.clear();
  for (const auto& e : fs::directory_iterator(root / "autostart")) entries.push_back(e.path());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].filename().string().starts_with("qvx-runonce-{")) << entries[0];
  // The folder has to be empty again for the last check to show that nothing was written.
  fs::remove(entries[0]);

  ::unsetenv("QVX-ONDRILA3-LAUNCHER");
  // Without a launcher value there is nothing to continue with, so no entry is made.
  setup::app::write_continue_after_reboot(u"{0C6A1E53-7D8B-4B53-A0D4-2F3A9C1E8B11}");
  EXPECT_TRUE(fs::is_empty(root / "autostart"));
  fs::remove_all(root);
}

TEST(HandOver, TheSessionHookRecordsInsteadOfEndingTheSession) {
  std::string templ = (fs::temp_directory_path() / "tess-session-XXXXXX").string();
  const fs::path root = ::mkdtemp(templ.data());
  ::setenv("TESS_SESSION_HOOK", ("record:" + (root / "session.txt").string()).c_str(), 1);
  EXPECT_TRUE(setup::app::request_session_end(true));
  EXPECT_TRUE(setup::app::request_session_end(false));
  std::stringstream text;
  text << std::ifstream(root / "session.txt").rdbuf();
  // The second request is appended to the first: true gives "reboot", false "logoff".
  EXPECT_EQ(text.str(), "reboot\nlogoff\n");
  ::unsetenv("TESS_SESSION_HOOK");
  fs::remove_all(root);
}
