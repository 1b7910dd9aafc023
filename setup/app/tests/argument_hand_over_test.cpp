// The first instance's arguments on their way to the working copy and to the continuation after
// log-on: real runs of the program, with arguments that hold quotes, blanks and backslashes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/command_line.hpp"
#include "platform/base/utf.hpp"
#include "setup/engine/tests/package_fixture.hpp"
#include "setup/engine/uninstall_entry.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The arguments a desktop entry's Exec value stands for: its string escapes undone, then split
// into plain and quoted words (a backslash escapes the next character inside quotes), "%%" as "%".
std::vector<std::string> exec_arguments(const std::string& value) {
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '\\' && i + 1 < value.size()) {
      c = value[++i];
      c = c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    text += c;
  }
  std::vector<std::string> arguments;
  std::string word;
  bool in_word = false, quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted && c == '\\' && i + 1 < text.size()) {
      word += text[++i];
    } else if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (c == '%' && i + 1 < text.size() && text[i + 1] == '%') {
      word += text[i++];
    } else if (c == ' ' && !quoted) {
      if (in_word) arguments.push_back(std::exchange(word, {}));
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) arguments.push_back(word);
  return arguments;
}

class ArgumentHandOver : public package_fixture {
 protected:
  void SetUp() override {
    package_fixture::SetUp();
    set_program_environment("headless");
  }

  // Runs the program as the user starts it, with exactly these arguments; its exit code.
  int run(const std::vector<std::string>& arguments) const {
    std::vector<std::string> args{TESS_SETUP_PROGRAM};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 2, (root_ / "errors.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (started != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string errors() const { return read_text(root_ / "errors.txt"); }

  // Whether the one continuation entry starts the program with exactly `arguments`.
  ::testing::AssertionResult continuation_starts(const std::vector<std::string>& arguments) const {
    std::vector<fs::path> entries;
    for (const auto& e : fs::directory_iterator(root_ / "config" / "autostart")) entries.push_back(e.path());
    if (entries.size() != 1) return ::testing::AssertionFailure() << entries.size() << " entries";
    const std::string text = read_text(entries[0]);
    const auto exec = text.find("\nExec=");
    if (exec == std::string::npos) return ::testing::AssertionFailure() << text;
    const auto end = text.find('\n', exec + 1);
    std::vector<std::string> expected{"env", "QVX-ONDRILA3-RUNONCE=" + entries[0].string(),
                                      fs::canonical(TESS_SETUP_PROGRAM).string()};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    if (exec_arguments(text.substr(exec + 6, end - exec - 6)) == expected)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << text.substr(0, 4096);
  }

  // An older version is installed whose uninstaller removes its entry and asks for a reboot.
  void seed_previous_version_asking_for_a_reboot() {
    seed_installed(HKEY_CURRENT_USER, {1, 0, 0, 0});
    const fs::path uninstaller = root_ / "uninstall";
    std::ofstream(uninstaller) << "#!/bin/sh\n"
                               << remove_entry_lines(TESS_SETUPHOST_PROGRAM, "HKCU", app_id) << "exit 3\n";
    fs::permissions(uninstaller, fs::perms(0755));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(
                  HKEY_CURRENT_USER,
                  (u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + tess::utf8_to_utf16(app_id))
                      .c_str(),
                  0, KEY_ALL_ACCESS, &key),
              0);
    const std::u16string command = uninstaller.u16string() + u" -uninstall -silent";
    RegSetValueExW(key, u"QuietUninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                   DWORD(command.size() * 2 + 2));
    RegFlushKey(key);
    RegCloseKey(key);
  }
};

}  // namespace

TEST_F(ArgumentHandOver, AFolderWithQuotesBlanksAndBackslashesIsInstalledAndRemovedWhereItWasNamed) {
  fs::copy(TESS_SOURCE_DIR "/setup/host/tests/package", root_ / "pkg",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const fs::path home = root_ / "home";
  fs::create_directory(home);
  std::ofstream(home / "readme.txt") << "the user's own";
  for (const std::string name :
       {"\"My\" Apps", "a\"b c", "back\\slash \"q\"\\", "$HOME `x` 50% \\\"\nline"}) {
    const fs::path folder = home / name;
    // Backslashes in a folder property separate folders, as slashes do.
    std::string installed = folder.string();
    std::replace(installed.begin(), installed.end(), '\\', '/');
    EXPECT_EQ(run({"--yes", "--allow-parallel", "--source", (root_ / "pkg").string(), "--prop",
                   "INSTALLDIR=" + folder.string() + "/"}),
              0)
        << name << "\n"
        << errors();
    EXPECT_TRUE(fs::exists(fs::path(installed) / "readme.txt")) << name;
    EXPECT_EQ(read_text(home / "readme.txt"), "the user's own") << name;
    EXPECT_EQ(run({"--yes", "--allow-parallel", "-uninstall", "--source", (root_ / "pkg").string()}), 0)
        << name << "\n"
        << errors();
    EXPECT_FALSE(fs::exists(fs::path(installed) / "readme.txt")) << name;
    EXPECT_EQ(read_text(home / "readme.txt"), "the user's own") << name;
  }
}

TEST_F(ArgumentHandOver, TheEntrysCommandLinesRemoveAFolderWithAQuoteAndABlank) {
  fs::copy(TESS_SOURCE_DIR "/setup/host/tests/package", root_ / "pkg",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  // The next version, which removes the previous one through its entry first.
  fs::copy(root_ / "pkg", root_ / "pkg3", fs::copy_options::recursive);
  std::string config = read_text(root_ / "pkg3" / "config.ini");
  config.replace(config.find("MAJOR=2"), 7, "MAJOR=3");
  std::ofstream(root_ / "pkg3" / "config.ini", std::ios::trunc) << config;
  const fs::path home = root_ / "home", folder = home / "\"My\" Apps";
  fs::create_directories(home / "Apps" / "Setup");
  std::ofstream(home / "readme.txt") << "the user's own";
  std::ofstream(home / "Apps" / "Setup" / "setup") << "the user's own";
  // Every file beside the install folder, with its contents.
  const auto beside = [&] {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(home); it != fs::recursive_directory_iterator(); ++it) {
      if (it->path() == folder)
        it.disable_recursion_pending();
      else if (it->is_regular_file())
        files[it->path().string()] = read_text(it->path());
    }
    return files;
  };
  const auto before = beside();
  const auto entry_value = [](const std::string& name) {
    for (const auto& [n, v] : setup::read_uninstall_entry(HKEY_CURRENT_USER, tess::utf8_to_utf16(app_id)))
      if (n == name) return v;
    return std::string("<none>");
  };

  ASSERT_EQ(run({"--yes", "--allow-parallel", "--source", (root_ / "pkg").string(), "--prop",
                 "INSTALLDIR=" + folder.string() + "/"}),
            0)
      << errors();
  ASSERT_EQ(run({"--yes", "--allow-parallel", "--source", (root_ / "pkg3").string()}), 0) << errors();
  EXPECT_EQ(entry_value("DisplayVersion"), "3.01.00.0017");
  EXPECT_TRUE(fs::exists(folder / "readme.txt"));
  const std::string program = (folder / "Setup" / "setup").string();
  EXPECT_EQ(tess::split_command_line(tess::utf8_to_utf16(entry_value("ModifyPath"))),
            std::vector<std::u16string>{tess::utf8_to_utf16(program)});

  // The quiet uninstall as the system's list of programs runs it: the command line split into
  // its arguments, the first one started.
  const auto arguments = tess::split_command_line(tess::utf8_to_utf16(entry_value("QuietUninstallString")));
  ASSERT_EQ(arguments,
            (std::vector<std::u16string>{tess::utf8_to_utf16(program), u"-uninstall", u"-silent"}));
  std::vector<std::string> args;
  for (const auto& a : arguments) args.push_back(tess::utf16_to_utf8(a));
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(entry_value("DisplayVersion"), "<none>");
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(beside(), before);
}

TEST_F(ArgumentHandOver, AnArgumentThatIsNotTextReachesTheCopyWholeAndIsNamed) {
  write_config();
  // An interactive run: the first instance hands over without reading it; the copy names it.
  const std::string folder = (root_ / "a\xFF b").string() + "/";
  EXPECT_EQ(run({"--allow-parallel", "--source", (root_ / "pkg").string(), "--prop", "INSTALLDIR=" + folder}),
            9);
  EXPECT_NE(errors().find("Setup: Invalid command line syntax ignored."), std::string::npos) << errors();
  // Unattended, the first instance names it and ends.
  EXPECT_EQ(run({"--yes", "--allow-parallel", "--source", (root_ / "pkg").string(), "--prop",
                 "INSTALLDIR=" + folder}),
            4);
  EXPECT_NE(
      errors().find("the argument \"INSTALLDIR=" + (root_ / "a\\xFF b").string() + "/\" is not UTF-8 text"),
      std::string::npos)
      << errors();
  EXPECT_TRUE(fs::is_empty(root_ / "data"));
}

TEST_F(ArgumentHandOver, ArgumentsTooLongForOneEnvironmentValueReachTheCopyAndTheContinuationWhole) {
  fs::copy(TESS_SOURCE_DIR "/setup/host/tests/package", root_ / "pkg",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  // Each value alone passes; joined in one value for the copy they would not.
  std::string value(70 * 1024, 'v');
  value.replace(100, 12, " \"q\" \\ $x\n");
  const std::vector<std::string> arguments{"--yes",  "--allow-parallel", "--source", (root_ / "pkg").string(),
                                           "--prop", "ONE=" + value,     "--prop",   "TWO=" + value};
  EXPECT_EQ(run(arguments), 0) << errors();
  std::vector<std::string> uninstall = arguments;
  uninstall.emplace_back("-uninstall");
  EXPECT_EQ(run(uninstall), 0) << errors();
  EXPECT_TRUE(fs::is_empty(root_ / "runtime"));

  // A previous version that asks for a reboot: the continuation holds the first command line.
  seed_previous_version_asking_for_a_reboot();
  ASSERT_EQ(run(arguments), 3) << errors();
  EXPECT_TRUE(continuation_starts(arguments));
}

TEST_F(ArgumentHandOver, AnInstallAndItsUninstallLeaveNoLockFileNorItsFolderBehind) {
  fs::copy(TESS_SOURCE_DIR "/setup/host/tests/package", root_ / "pkg",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  // Without --allow-parallel: each run holds the lock that keeps a second setup out.
  EXPECT_EQ(run({"--yes", "--source", (root_ / "pkg").string()}), 0) << errors();
  EXPECT_EQ(run({"--yes", "-uninstall", "--source", (root_ / "pkg").string()}), 0) << errors();
  EXPECT_FALSE(fs::exists(root_ / "config" / "tessaline" / "mutexes"));
}

TEST_F(ArgumentHandOver, TheContinuationAfterLogOnStartsTheFirstCommandLineAsItWasGiven) {
  // The previous version's uninstaller removes its entry and asks for a reboot: the run goes on
  // after the next log-on.
  write_config();
  seed_previous_version_asking_for_a_reboot();

  const std::vector<std::string> arguments{
      "-silent", "--allow-parallel", "--source", (root_ / "pkg").string(),
      "--prop",  "NOTE=a \"b\" c\\", "--prop",   "MORE=$d %e `f` \\\"g\\\"\nnext\ttab",
  };
  ASSERT_EQ(run(arguments), 3) << errors();
  EXPECT_TRUE(continuation_starts(arguments));
}

TEST_F(ArgumentHandOver, ASucceedingRunOfTheProductRemovesItsLeftContinuation) {
  fs::copy(TESS_SOURCE_DIR "/setup/host/tests/package", root_ / "pkg",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  seed_previous_version_asking_for_a_reboot();
  const std::vector<std::string> arguments{"-silent", "--allow-parallel", "--source",
                                           (root_ / "pkg").string()};
  ASSERT_EQ(run(arguments), 3) << errors();
  const fs::path autostart = root_ / "config" / "autostart";
  const fs::path own = autostart / (std::string("qvx-runonce-") + app_id + ".desktop");
  ASSERT_TRUE(fs::exists(own));
  // Another product's continuation and an entry of the older random naming are not this product's.
  const fs::path other = autostart / "qvx-runonce-Other.desktop";
  const fs::path older = autostart / "qvx-runonce-{8D1F6A0E-2B3C-4D5E-8F90-A1B2C3D4E5F6}.desktop";
  fs::copy_file(own, other);
  fs::copy_file(own, older);

  // Not started from the entry: the install, then the uninstall, each leave no continuation.
  for (const char* operation : {"", "-uninstall"}) {
    if (!fs::exists(own)) fs::copy_file(other, own);
    std::vector<std::string> again = arguments;
    if (*operation) again.emplace_back(operation);
    EXPECT_EQ(run(again), 0) << operation << "\n" << errors();
    EXPECT_FALSE(fs::exists(own)) << operation;
  }
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(older));
}
