// The program folder of the build as it is: a crash of zentrad is handed to the crash reporter
// beside it, which keeps a dump and says where, in a window on X11 or on standard error without a
// display; a portable copy of the folder keeps its registry beside its settings.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/base/tests/stick_mount.hpp"
#include "started_program.hpp"
#include "x11_client.hpp"

namespace {

using namespace zentrad_tests;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path program_folder = fs::canonical(fs::path(TESS_ZENTRAD).parent_path());

// Reaps the crash reporter, which outlives the crashed program, once it has ended.
void reap_orphans() {
  wait_until([] { return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }, 30s);
}

// Starts the folder's zentrad and waits until both extension libraries of the folder are loaded.
bool start_with_extensions(started_program& zentrad) {
  return zentrad.pid() > 0 &&
         zentrad.wait_loaded({program_folder / "valdrin.so", program_folder / "vuvurizo.so"}, 60s);
}

}  // namespace

TEST(ProgramFolder, ACrashOnX11KeepsADumpAndShowsTheReporter) {
  x11_client x;
  ASSERT_TRUE(x.connected()) << "no X display";
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  scratch_home home;
  const auto before = x.viewable_top_levels();
  started_program zentrad(program_folder / "zentrad", {}, home.environment(true), home.root() / "errors.txt");
  ASSERT_TRUE(start_with_extensions(zentrad)) << zentrad.errors();
  const auto main = wait_new_framed(x, before, 30s, 200, 200);
  ASSERT_TRUE(main) << "the main window was not shown";
  screen_image shot;
  ASSERT_TRUE(wait_for_menu_bar(x, *main, shot));

  ASSERT_EQ(::kill(zentrad.pid(), SIGSEGV), 0);
  EXPECT_EQ(zentrad.wait_exit(90s), 128 + SIGSEGV);
  std::optional<x_window> notice;
  wait_until([&] { return (notice = x.find_titled("Tessaline Crash Reporting")).has_value(); }, 30s);
  ASSERT_TRUE(notice) << "no reporter window\n" << zentrad.errors();
  x11_client::write_png(wait_settled(x, *notice), output_path("x11_crash_reporting.png"));
  const auto dumps = home.kept_dumps();
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_TRUE(read_file(dumps[0]).starts_with("MDMP"));
  x.request_close(notice->id);
  EXPECT_TRUE(wait_closed(x, *notice, 10s));
  reap_orphans();
}

TEST(ProgramFolder, ACrashWithoutADisplayKeepsADumpAndNamesItOnStandardError) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  scratch_home home;
  started_program zentrad(program_folder / "zentrad", {}, home.environment(false),
                          home.root() / "errors.txt");
  ASSERT_TRUE(start_with_extensions(zentrad)) << zentrad.errors();
  ASSERT_EQ(::kill(zentrad.pid(), SIGSEGV), 0);
  EXPECT_EQ(zentrad.wait_exit(90s), 128 + SIGSEGV);
  ASSERT_TRUE(wait_until([&] { return home.kept_dumps().size() == 1; }, 30s));
  const std::string line =
      " crashed: its crash report was kept in \"" + home.kept_dumps()[0].string() + "\".\n";
  EXPECT_TRUE(wait_until([&] { return zentrad.errors().find(line) != std::string::npos; }, 30s))
      << zentrad.errors();
  reap_orphans();
}

// A portable copy of the folder (the settings file beside the program), on a FAT stick where the
// test may mount one, keeps what it writes in the registry, the names it gave the machine's serial
// ports, beside its settings, and writes no registry into the home's configuration folder; its
// settings are saved beside it.
TEST(ProgramFolder, APortableCopyKeepsItsRegistryBesideItsSettingsAndNoneInTheHome) {
  x11_client x;
  ASSERT_TRUE(x.connected()) << "no X display";
  scratch_home home;
  // A FAT stick keeps no modes and takes no backslash in a name.
  std::uintmax_t size = 64u << 20;
  for (const auto& entry : fs::recursive_directory_iterator(program_folder))
    if (entry.is_regular_file()) size += 2 * entry.file_size();
  std::optional<tess::testing::stick_mount> stick;
  if (::geteuid() == 0) {
    stick.emplace(home.root() / "stick.img", home.root() / "stick", false, size);
    ASSERT_TRUE(*stick)
        << "no FAT stick: mkfs.vfat (dosfstools) and the kernel's driver or fusefat are needed";
  }
  const fs::path copy = home.root() / "stick" / "Tess";
  fs::create_directories(copy);
  // Contents only, as a file manager copies to FAT: the file system refuses to set modes.
  const auto copy_file = [](const fs::path& from, const fs::path& to) {
    std::ofstream(to, std::ios::binary) << std::ifstream(from, std::ios::binary).rdbuf();
  };
  for (const auto& entry : fs::directory_iterator(program_folder))
    if (entry.is_regular_file()) copy_file(entry.path(), copy / entry.path().filename());
  for (const auto& entry : fs::recursive_directory_iterator(program_folder / "help")) {
    const fs::path to = copy / "help" / fs::relative(entry.path(), program_folder / "help");
    if (entry.is_directory())
      fs::create_directories(to);
    else if (entry.is_regular_file())
      copy_file(entry.path(), to);
  }
  std::ofstream(copy / "portable.qvxset") << "{}";
  const auto before = x.viewable_top_levels();
  started_program zentrad(copy / "zentrad", {}, home.environment(true), home.root() / "errors.txt");
  ASSERT_TRUE(zentrad.pid() > 0 && zentrad.wait_loaded({copy / "valdrin.so", copy / "vuvurizo.so"}, 60s))
      << zentrad.errors();
  const auto main = wait_new_framed(x, before, 30s, 200, 200);
  ASSERT_TRUE(main) << "the main window was not shown";
  screen_image shot;
  ASSERT_TRUE(wait_for_menu_bar(x, *main, shot));
  constexpr std::uint8_t key_alt = 64, key_f4 = 70;
  wait_focus(x, *main);
  x.chord({key_alt, key_f4});
  ASSERT_EQ(zentrad.wait_exit(30s), 0) << zentrad.errors();

  EXPECT_FALSE(fs::exists(home.config() / "tessaline" / "registry"));
  EXPECT_NE(read_file(copy / "portable.qvxset").find("\"version\":1"), std::string::npos);
  // The port names go beside the settings where the machine has a serial port to name.
  if (fs::exists("/dev/ttyS0")) {
    EXPECT_TRUE(fs::is_regular_file(copy / "registry" / "user.hive"));
  }
}
