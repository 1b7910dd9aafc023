// The clean-up of the dumps kept without an upload address.
#include "brellow/report/kept_dumps.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/unique_fd.hpp"
#include "test_process.hpp"

namespace {

using brellow::report::prune_kept_dumps;
using brellow::testing::temp_folder;

// A name the reporter could have given a dump.
std::string dump(int n) { return "{0000000" + std::to_string(n) + "-0000-4000-8000-00000000000A}.dmp"; }

// link_out is a symbolic link inside the folder that points to a file outside it.
enum class kind { file, folder, link_out };

// One entry to create in the folder. The age sets the order for the clean-up, so a smaller
// minutes_old means a newer dump.
struct made {
  std::string name;
  int mib = 1;
  int minutes_old = 0;
  kind what = kind::file;
};

TEST(KeptDumps, TheNewestFewWithinTheSizeBoundStay) {
  struct prune_case {
    const char* what;
    std::vector<made> files;
    std::string newest;  // the dump just written
    std::set<std::string> remain;
    bool through_link = false;  // the folder given as a link to it
  };
  // The number in the name is also the age in minutes, so dump(1) is the newest and dump(7) the
  // oldest.
  const std::vector<made> seven = {{dump(1), 1, 1}, {dump(2), 1, 2}, {dump(3), 1, 3}, {dump(4), 1, 4},
                                   {dump(5), 1, 5}, {dump(6), 1, 6}, {dump(7), 1, 7}};
  const std::set<std::string> newest_five = {dump(1), dump(2), dump(3), dump(4), dump(5)};
  // Entries that must neither be removed nor counted. Most are older than the dumps, so a clean-up
  // that took them for its own would delete them first. The last two have a proper dump name and
  // differ just in not being regular files.
  const std::vector<made> foreign = {
      {"notes.txt", 1, 100},
      {"{0000000a-0000-4000-8000-00000000000a}.dmp", 1, 100},  // not the reporter's upper case
      {dump(8) + ".part", 1, 100},
      {"{00000009-0000-4000-8000-00000000000A}.cab", 1, 100},
      {"9.dmp", 1, 100},
      {dump(9), 1, 100, kind::folder},
      {dump(0), 1, 0, kind::link_out},
  };
  auto with = [](std::vector<made> a, const std::vector<made>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  auto names = [](const std::vector<made>& files) {
    std::set<std::string> all;
    for (const made& m : files) all.insert(m.name);
    return all;
  };
  // The five newest dumps stay beside all the foreign entries, which shows that those take up none
  // of the five places.
  std::set<std::string> five_and_foreign = names(foreign);
  five_and_foreign.insert(newest_five.begin(), newest_five.end());

  // The cases fix two bounds, five dumps and 256 MiB in total. 100 + 100 fits, but the third makes
  // 300, and from there on everything goes, even the 1 MiB dump that would still fit. 128 + 128 is
  // exactly 256 and stays. The dump just written is kept whatever its size and age, yet it counts:
  // at 300 MiB it leaves no room for another, and at 1 MiB it leaves four places.
  const prune_case cases[] = {
      {"seven small", seven, "", newest_five},
      {"three small", {{dump(1), 1, 1}, {dump(2), 1, 2}, {dump(3), 1, 3}}, "", {dump(1), dump(2), dump(3)}},
      {"over the size bound from the third on",
       {{dump(1), 100, 1}, {dump(2), 100, 2}, {dump(3), 100, 3}, {dump(4), 1, 4}},
       "",
       {dump(1), dump(2)}},
      {"exactly the size bound",
       {{dump(1), 128, 1}, {dump(2), 128, 2}, {dump(3), 1, 3}},
       "",
       {dump(1), dump(2)}},
      {"one too big alone", {{dump(1), 300, 1}, {dump(2), 1, 2}}, "", {}},
      {"the one just written, too big and dated back",
       {{dump(9), 300, 100}, {dump(1), 1, 1}},
       dump(9),
       {dump(9)}},
      {"the one just written and four more",
       with(seven, {{dump(9), 1, 100}}),
       dump(9),
       {dump(9), dump(1), dump(2), dump(3), dump(4)}},
      {"foreign files, a folder and a link", with(seven, foreign), "", five_and_foreign},
      {"through a link to the folder", seven, "", names(seven), true},
  };
  for (const prune_case& c : cases) {
    temp_folder temp;
    const auto folder = temp.path() / "dumps";
    const auto outside = temp.path() / "outside.dmp";
    std::filesystem::create_directory(folder);
    std::ofstream(outside).close();
    // Resizing extends the file without writing data. A clean-up that counted the link's target
    // would find 300 MiB and drop dumps that should stay.
    std::filesystem::resize_file(outside, 300u << 20);
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const made& m : c.files) {
      const auto path = folder / m.name;
      if (m.what == kind::link_out) {
        std::filesystem::create_symlink(outside, path);
        // Skips setting the time below, which would follow the link and change the outside file.
        continue;
      }
      if (m.what == kind::folder) {
        std::filesystem::create_directory(path);
      } else {
        std::ofstream(path).close();
        std::filesystem::resize_file(path, std::uintmax_t(m.mib) << 20);
      }
      std::filesystem::last_write_time(path, now - std::chrono::minutes(m.minutes_old));
    }
    if (c.through_link) std::filesystem::create_directory_symlink(folder, temp.path() / "link");

    // An empty path stands for no dump just written. When the folder is given through a link
    // nothing is removed, so that case expects all seven.
    prune_kept_dumps(c.through_link ? temp.path() / "link" : folder,
                     c.newest.empty() ? "" : folder / c.newest);

    std::set<std::string> remain;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      remain.insert(entry.path().filename());
    EXPECT_EQ(remain, c.remain) << c.what;
    EXPECT_EQ(std::filesystem::file_size(outside), 300u << 20) << c.what;
  }
}

}  // namespace

namespace {

// What a child process in a session of its own, whose controlling terminal is a new
// pseudo-terminal (its standard streams /dev/null, as the reporter's are), wrote to the terminal
// while it ran `step`.
std::string written_on_terminal(const std::function<void()>& step) {
  // O_NOCTTY keeps this terminal from becoming the controlling terminal of the test process
  // itself.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "no pseudo-terminal";
  const tess::unique_fd terminal(master);
  const std::string slave = ::ptsname(master);
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    // The order matters: setsid leaves the child without a controlling terminal, and the first
    // terminal that a session leader then opens without O_NOCTTY becomes it.
    if (::setsid() < 0 || ::open(slave.c_str(), O_RDWR) < 0 || null < 0) ::_exit(2);
    // With the standard streams on /dev/null, text printed to them does not show up at the master
    // end.
    for (int stream = 0; stream < 3; ++stream) ::dup2(null, stream);
    step();
    ::_exit(0);
  }
  std::string text;
  char buffer[512];
  while (text.find('\n') == std::string::npos) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Once the child has ended, no one holds the slave end open and the read fails, so a step that
    // writes nothing gives an empty string and not an endless wait.
    if (n <= 0) break;
    text.append(buffer, std::size_t(n));
  }
  ::waitpid(child, nullptr, 0);
  return text;
}

}  // namespace

TEST(KeptDumps, WithoutAWindowTheTerminalOfTheCrashedProgramIsToldWhereTheDumpIs) {
  const std::filesystem::path kept = "/home/u/.local/state/tessaline/dumps/" + dump(1);
  const std::string said =
      written_on_terminal([&] { brellow::report::tell_where_dump_is_kept(u"Run Test", kept); });
  // The terminal turns the newline that was written into "\r\n" on its way to the master end.
  EXPECT_EQ(said, "Run Test crashed: its crash report was kept in \"" + kept.string() + "\".\r\n");
}
