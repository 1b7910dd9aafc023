// setup-tessaline without a display: it installs the whole program folder for the user with a
// launcher, upgrades to the next build and uninstalls, leaving no program file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/unique_fd.hpp"
#include "platform/window/tests/unanswered_display.hpp"
#include "product_fixture.hpp"
#include "vintrop/update/installer_download.hpp"

namespace fs = std::filesystem;

namespace {

std::set<std::string> files_below(const fs::path& folder) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.insert(entry.path().lexically_relative(folder).string());
  return files;
}

std::set<std::string> entries_below(const fs::path& folder) {
  std::set<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    entries.insert(entry.path().lexically_relative(folder).string());
  return entries;
}

// The library search paths (RPATH and RUNPATH) that readelf shows in an ELF file, one line each.
std::string library_paths(const fs::path& file) {
  std::string paths;
  const std::string command = "readelf -d '" + file.string() + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  char line[4096];
  while (pipe && std::fgets(line, sizeof line, pipe.get()) != nullptr) {
    const std::string text = line;
    const auto open = text.find('['), close = text.rfind(']');
    if ((text.find("(RPATH)") != std::string::npos || text.find("(RUNPATH)") != std::string::npos) &&
        open != std::string::npos && close > open)
      paths += (paths.empty() ? "" : "\n") + text.substr(open + 1, close - open - 1);
  }
  return paths;
}

class TessalineInstaller : public product_fixture {};

struct finished_run {
  std::optional<int> code;  // none: its output did not end within the limit
  std::string output;       // standard output and error
};

// Runs a program as a caller that reads its output to the end does (`out=$(program)`), then
// waits for it. As root it runs as the ordinary user that owns the scratch home.
finished_run run_reading_output(const std::vector<std::string>& command,
                                const std::vector<std::string>& environment, std::chrono::seconds limit) {
  std::vector<std::string> argv;
  if (::geteuid() == 0) argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  argv.insert(argv.end(), command.begin(), command.end());
  std::vector<char*> args, env;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<std::string> variables = environment;
  for (auto& e : variables) env.push_back(e.data());
  env.push_back(nullptr);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t streams;
  posix_spawn_file_actions_init(&streams);
  posix_spawn_file_actions_addopen(&streams, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&streams, out[1], 1);
  posix_spawn_file_actions_adddup2(&streams, out[1], 2);
  pid_t pid = 0;
  const bool started = ::posix_spawn(&pid, args[0], &streams, nullptr, args.data(), env.data()) == 0;
  posix_spawn_file_actions_destroy(&streams);
  const tess::unique_fd reader(out[0]);
  tess::close_fd(out[1]);
  if (!started) return {};
  finished_run run;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool ended = false;
  for (pollfd p{reader.get(), POLLIN, 0}; !ended;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) break;
    char buffer[4096];
    const ssize_t n = ::read(reader.get(), buffer, sizeof buffer);
    if (n > 0) run.output.append(buffer, std::size_t(n));
    ended = n == 0;
  }
  if (!ended) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (ended && WIFEXITED(status)) run.code = WEXITSTATUS(status);
  return run;
}

// The programs running from `folder` (by their executable), killed: none should be left.
std::vector<std::string> end_programs_below(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code listing;
  for (fs::directory_iterator it("/proc", listing), end; !listing && it != end; it.increment(listing)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    const fs::path exe = fs::read_symlink(it->path() / "exe", ec);
    if (ec || !exe.string().starts_with(folder.string() + "/")) continue;
    found.push_back(exe.filename().string());
    ::kill(std::stoi(name), SIGKILL);
  }
  return found;
}

}  // namespace

TEST_F(TessalineInstaller, InstallsTheProgramFolderWithALauncherUpgradesAndUninstallsLeavingTheSettings) {
  std::string errors;
  ASSERT_EQ(run_setup(installer(), {"-silent"}, &errors), 0) << errors;
  const auto installed = files_below(install_folder());
  for (const char* file :
       {"zentrad", "brellow", "valdrin.so", "vuvurizo.so", "valdrin.cdxv2", "vuvurizo.cdxv2", "verify.key",
        "decrypt.key", "update.key", "help/zentrad/index.html", "help/vuvurizo/index.html",
        "libplatform_base.so", "libplatform_devices.so", "Setup/setup", "Setup/config.ini", "Setup/icon.png"})
    EXPECT_TRUE(installed.contains(file)) << file;
  for (const char* left_out : {"sign.key", "update-sign.key", "portable.qvxset"})
    EXPECT_FALSE(installed.contains(left_out)) << left_out;
  for (const char* program : {"zentrad", "brellow"})
    EXPECT_EQ(::access((install_folder() / program).c_str(), X_OK), 0) << program;
  const std::string entry = zentrad_tests::read_file(launcher());
  EXPECT_NE(entry.find("\nName=Tessaline\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nExec=\"" + (install_folder() / "zentrad").string() + "\"\n"), std::string::npos)
      << entry;
  EXPECT_NE(entry.find("\nIcon=" + (install_folder() / "Setup" / "icon.png").string() + "\n"),
            std::string::npos)
      << entry;
  // The installed setup is the installer's program, which runs as one file.
  EXPECT_TRUE(zentrad_tests::read_file(install_folder() / "Setup" / "setup") ==
              zentrad_tests::read_file(TESS_SETUP_PROGRAM));
  // Each program and library searches its own folder and the system's, never the build tree.
  for (const auto& file : installed) {
    if (zentrad_tests::read_file(install_folder() / file).substr(0, 4) !=
        "\x7f"
        "ELF")
      continue;
    const std::string paths = library_paths(install_folder() / file);
    EXPECT_TRUE(paths.empty() || paths == "$ORIGIN") << file << ": " << paths;
  }
  const std::string build = installed_build();
  ASSERT_FALSE(build.empty());

  const fs::path next = next_build();
  ASSERT_FALSE(next.empty());
  ASSERT_EQ(run_setup(next, {"-silent"}, &errors), 0) << errors;
  EXPECT_EQ(installed_build(), std::to_string(std::stoi(build) + 1));
  EXPECT_EQ(files_below(install_folder()), installed);

  const auto settings = files_below(home.config());
  ASSERT_EQ(run_setup(install_folder() / "Setup" / "setup", {"-uninstall", "-silent"}, &errors), 0) << errors;
  EXPECT_FALSE(fs::exists(home.data() / "qvx-software"));
  EXPECT_FALSE(fs::exists(launcher().parent_path()));
  for (const auto& file : settings) EXPECT_TRUE(fs::exists(home.config() / file)) << file;
}

// A portable copy (its folder named without the closing separator) has the settings file that
// keeps the program's settings beside it, its setup files inside it, and no launcher.
TEST_F(TessalineInstaller, APortableCopyHasItsSettingsFileBesideTheProgramAndNoLauncher) {
  const fs::path copy = home.root() / "stick" / "Tess";
  std::string errors;
  ASSERT_EQ(
      run_setup(installer(), {"-silent", "-portable", "--prop", "INSTALLDIR=" + copy.string()}, &errors), 0)
      << errors;
  for (const char* file : {"zentrad", "portable.qvxset", "Setup/setup"})
    EXPECT_TRUE(fs::exists(copy / file)) << file;
  EXPECT_EQ(entries_below(copy.parent_path()).count("TessSetup"), 0u);
  EXPECT_FALSE(fs::exists(launcher()));
}

// The build signs setup-tessaline with the key pair whose public half it ships beside the program.
TEST(TessalineInstallerSignature, VerifiesWithTheUpdateKeyOfTheProgramFolder) {
  const auto key = vintrop::update::load_installer_key(TESS_PROGRAM_FOLDER);
  ASSERT_FALSE(key.empty());
  const std::string signature = zentrad_tests::read_file(TESS_SETUP_TESSALINE ".sig");
  ASSERT_EQ(signature.size(), 64u);
  EXPECT_NO_THROW(vintrop::update::verify_installer_signature(
      TESS_SETUP_TESSALINE,
      std::span(reinterpret_cast<const std::uint8_t*>(signature.data()), signature.size()), key));
}

class TessalineYesInstall : public TessalineInstaller {
 protected:
  // --yes with DISPLAY set to `display` (none when empty) installs and ends for its caller: the
  // product is not started with nobody to see it, and a program left running never holds setup's
  // output open. The installed zentrad, started there, says why and ends.
  void expect_ends_for_a_caller_that_reads_its_output(const std::string& display,
                                                      const std::string& setup_says,
                                                      const std::string& zentrad_says) {
    std::vector<std::string> variables;
    for (const auto& v : environment(false))
      if (!v.starts_with("TESS_DISPLAY=") && !v.starts_with("DISPLAY=")) variables.push_back(v);
    if (!display.empty()) variables.push_back("DISPLAY=" + display);
    if (::geteuid() == 0) {
      for (const auto& entry : fs::recursive_directory_iterator(home.root()))
        ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
      ASSERT_EQ(::chown(home.root().c_str(), 65534, 65534), 0);
    }
    const auto run =
        run_reading_output({TESS_SETUP_TESSALINE, "--yes"}, variables, std::chrono::seconds(120));
    ASSERT_TRUE(run.code) << "its output did not end\n" << run.output;
    EXPECT_EQ(*run.code, 0) << run.output;
    EXPECT_NE(run.output.find(setup_says), std::string::npos) << run.output;
    ASSERT_TRUE(fs::exists(install_folder() / "zentrad")) << run.output;
    EXPECT_EQ(end_programs_below(install_folder()), std::vector<std::string>{});

    const auto zentrad =
        run_reading_output({(install_folder() / "zentrad").string()}, variables, std::chrono::seconds(60));
    EXPECT_EQ(end_programs_below(install_folder()), std::vector<std::string>{});
    ASSERT_TRUE(zentrad.code) << "zentrad ran on\n" << zentrad.output;
    EXPECT_EQ(*zentrad.code, 1);
    // Its line first: a sanitizer's runtime may add its report after it.
    EXPECT_EQ(zentrad.output.substr(0, zentrad_says.size()), zentrad_says) << zentrad.output;
    // Neither leaves anything in the runtime folder, the temporary folder zentrad made neither.
    EXPECT_EQ(entries_below(home.root() / "runtime"), std::set<std::string>{});
  }
};

TEST_F(TessalineYesInstall, WithoutADisplayEndsForACallerThatReadsItsOutput) {
  expect_ends_for_a_caller_that_reads_its_output(
      "", "", "zentrad: no display: set DISPLAY to an X display to run it on\n");
}

TEST_F(TessalineYesInstall, WithADisplayNoServerAnswersEndsForACallerThatReadsItsOutputNamingIt) {
  const std::string display = tess::testing::unanswered_display();
  expect_ends_for_a_caller_that_reads_its_output(
      display, "Setup: cannot open the X display \"" + display + "\": Setup runs without windows.\n",
      "zentrad: cannot open the X display \"" + display + "\"\n");
}
