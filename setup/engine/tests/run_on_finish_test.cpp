// RunOnFinish entries: web addresses and programs of the install folder start, anything else is
// refused, and a root process starts nothing.
#include "setup/engine/run_on_finish.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/base/utf.hpp"
#include "platform/shell/shell_execute.hpp"
#include "setup/engine/tests/run_as_user.hpp"

namespace fs = std::filesystem;

namespace {

// Tries RunOnFinish entries against a small install folder and compares the finish_start values
// they return. SetUp lays out a runnable tool, a plain file, a link leading outside and a program
// next to the folder. Because a root process is refused everything, most checks run through
// run_as_user, whose step can only hand back text; results therefore travel as numbers in a
// string. A launcher set by the test catches web addresses, while a started tool proves itself by
// writing out/ran.
class RunOnFinish : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "tess-finish-XXXXXX").string();
    // mkdtemp fills in the X's in place, hence the writable string. It makes the folder for its
    // owner alone, so the mode is widened next; otherwise uid 65534 could not reach anything below
    // it.
    root_ = ::mkdtemp(templ.data());
    ::chmod(root_.c_str(), 0755);
    folder_ = root_ / "app";
    fs::create_directories(folder_);
    // Lies outside the install folder and is opened to everybody, because the tool may run as
    // another user than the one that made it.
    out_ = root_ / "out";
    fs::create_directories(out_);
    ::chmod(out_.c_str(), 0777);
    // The program reports its folder, whether it saw setup's hand-over variable and what its
    // standard streams are.
    std::ofstream(folder_ / "tool")
        << "#!/bin/sh\nstreams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
        << "{ pwd; env | grep -c '^QVX-ONDRILA3-LAUNCHER=' ; echo \"$streams\"; } > '"
        << (out_ / "ran").string() << "'\n";
    // The script needs the execute bit to count as a program and the read bit for sh to load it;
    // notes.txt gets no execute bit and is refused.
    fs::permissions(folder_ / "tool", fs::perms(0755));
    std::ofstream(folder_ / "notes.txt") << "not a program";
    // The link's own path is inside the folder but its target is not, so a check of the unresolved
    // path would let it through.
    fs::create_symlink("/bin/true", folder_ / "outside-link");
    fs::copy_file("/bin/true", root_ / "next-to-app");
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_, folder_, out_;
};

TEST_F(RunOnFinish, OnlyWebAddressesAndProgramsInsideTheInstallFolderStart) {
  const struct {
    std::u16string entry;
    setup::finish_start expected;
  } cases[] = {
      {u"", setup::finish_start::skipped},
      {u"https://example.invalid/welcome", setup::finish_start::started},
      {u"ftp://example.invalid/", setup::finish_start::refused},
      {u"/bin/true", setup::finish_start::refused},
      {u"../next-to-app", setup::finish_start::refused},
      {u"outside-link", setup::finish_start::refused},
      {u"notes.txt", setup::finish_start::refused},
      {u"missing", setup::finish_start::refused},
      {u"tool", setup::finish_start::started},
  };
  // Under root this lambda runs in a forked child: the launcher, the variables and opened change
  // there only, and nothing but the returned text comes back.
  const std::string results = run_as_user([&] {
    std::vector<std::string> opened;
    tess::shell::set_launcher([&](const std::vector<std::string>& argv) {
      opened.push_back(argv.back());
      return true;
    });
    ::setenv("QVX-ONDRILA3-LAUNCHER", "1", 1);
    ::setenv("TESS_DISPLAY", "x11", 1);
    std::string text;
    for (const auto& c : cases)
      text += std::to_string(int(setup::start_finish_entry(c.entry, folder_))) + " ";
    // Appends what reached the launcher. Just the https address may appear, which shows that the
    // ftp one was refused before any launch.
    for (const auto& o : opened) text += o + " ";
    return text;
  });
  std::string expected;
  for (const auto& c : cases) expected += std::to_string(int(c.expected)) + " ";
  EXPECT_EQ(results, expected + "https://example.invalid/welcome ");
  // The program ran in the install folder without the hand-over variable and setup's streams.
  for (int i = 0; i < 500 && !fs::exists(out_ / "ran"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The shell creates the file on opening the redirection, before its commands write, so existence
  // alone does not mean the content is there.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::ostringstream ran;
  ran << std::ifstream(out_ / "ran").rdbuf();
  EXPECT_EQ(ran.str(), fs::canonical(folder_).string() + "\n0\n/dev/null\n/dev/null\n/dev/null\n");
}

// Nobody would see the program's window nor the browser: neither starts.
TEST_F(RunOnFinish, WithoutADisplayNothingStarts) {
  const struct {
    const char* forced;   // TESS_DISPLAY, or null
    const char* display;  // DISPLAY, or null
  } cases[] = {{nullptr, nullptr}, {nullptr, ""}, {"headless", ":0"}};
  const std::string results = run_as_user([&] {
    int opened = 0;
    tess::shell::set_launcher([&](const std::vector<std::string>&) { return ++opened, true; });
    std::string text;
    for (const auto& c : cases) {
      // Null means unset, not empty: both variables may be inherited from the environment or left
      // by an earlier test in the same process.
      c.forced ? ::setenv("TESS_DISPLAY", c.forced, 1) : ::unsetenv("TESS_DISPLAY");
      c.display ? ::setenv("DISPLAY", c.display, 1) : ::unsetenv("DISPLAY");
      for (const char16_t* entry : {u"tool", u"https://example.invalid/"})
        text += std::to_string(int(setup::start_finish_entry(entry, folder_))) + " ";
    }
    return text + std::to_string(opened);
  });
  std::string expected;
  // Three cases with two entries each give six no_display results; the 0 after them is the
  // launcher's call count.
  for (std::size_t i = 0; i < 2 * std::size(cases); ++i)
    expected += std::to_string(int(setup::finish_start::no_display)) + " ";
  EXPECT_EQ(results, expected + "0");
  EXPECT_FALSE(fs::exists(out_ / "ran"));
}

TEST_F(RunOnFinish, ARootProcessStartsNothing) {
  // The refusal depends on the effective uid, so an ordinary user cannot observe it.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  EXPECT_EQ(setup::start_finish_entry(u"tool", folder_), setup::finish_start::refused);
  EXPECT_EQ(setup::start_finish_entry(u"https://example.invalid/", folder_), setup::finish_start::refused);
  // Gives a tool that was started by mistake time to leave its file; checking at once could miss
  // it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(out_ / "ran"));
}

}  // namespace
