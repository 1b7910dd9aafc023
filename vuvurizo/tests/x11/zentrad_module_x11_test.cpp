// zentrad with vuvurizo.so beside it on a virtual X server: the shell verifies the signed package,
// maps the module and binds its start-up component; Alt+F4 closes the program with status 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vintrop/zentrad/tests/x11_client.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zentrad_tests::x11_client;
using zentrad_tests::x_window;

constexpr std::uint8_t key_alt = 64, key_f4 = 70;

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

TEST(ZentradWithVuvurizo, LoadsTheModuleFromItsPackageAndExitsCleanly) {
  x11_client x;
  ASSERT_TRUE(x.connected()) << "no X display";
  // The program folder as an install has it: the program, the module, its package and the keys.
  fs::path folder = fs::temp_directory_path() / ("vuvurizo-e2e-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder / "home");
  for (const char* file : {"zentrad", "vuvurizo.so", "vuvurizo.cdxv2", "verify.key", "decrypt.key"})
    fs::copy_file(fs::path(TESS_ZENTRAD_FOLDER) / file, folder / file);
  std::ofstream(folder / "portable.qvxset") << "{}";

  std::vector<std::string> entries;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_", 0) != 0 && entry.rfind("TESS_DISPLAY=", 0) != 0)
      entries.push_back(entry);
  }
  const std::string home = (folder / "home").string();
  for (std::string entry : {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                            "XDG_STATE_HOME=" + home + "/state", "XDG_CACHE_HOME=" + home + "/cache",
                            "XDG_DATA_HOME=" + home + "/data", std::string("TESS_DISPLAY=x11")})
    entries.push_back(entry);
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = (folder / "zentrad").string();
  char* argv[] = {program.data(), nullptr};
  const auto before = x.viewable_top_levels();
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);

  x_window main{};
  bool shown = wait_until(
      [&] {
        for (const auto& w : x.viewable_top_levels())
          if (!w.override_redirect && w.width > 200 && w.height > 200 &&
              std::none_of(before.begin(), before.end(), [&](const x_window& b) { return b.id == w.id; }))
            main = w;
        return main.id != 0;
      },
      20s);
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string mapped{std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
  EXPECT_NE(mapped.find((folder / "vuvurizo.so").string()), std::string::npos) << "the module was not loaded";
  ASSERT_TRUE(shown) << "the main window was not shown";
  std::this_thread::sleep_for(500ms);

  x.move_pointer(main.x + main.width / 2, main.y + main.height / 2);
  x.chord({key_alt, key_f4});
  int status = 0;
  bool exited = wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 15s);
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(exited) << "Alt+F4 did not close the program";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  fs::remove_all(folder);
}

}  // namespace
