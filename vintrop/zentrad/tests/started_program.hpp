// Helpers of the tests that run the product's folder as it is, built or installed: a scratch
// home (HOME and the XDG folders), a program started there with its standard error in a file,
// what it has loaded, and the dumps the crash reporter kept.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "program_run.hpp"

namespace zentrad_tests {

// A fresh folder with a home and the user's XDG folders in it; removed with its contents.
class scratch_home {
 public:
  scratch_home() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tess-home-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    for (const char* folder : {"home", "config", "data", "state", "cache", "runtime"})
      std::filesystem::create_directory(root_ / folder);
    ::chmod((root_ / "runtime").c_str(), 0700);
  }
  ~scratch_home() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  scratch_home(const scratch_home&) = delete;
  scratch_home& operator=(const scratch_home&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data() const { return root_ / "data"; }
  std::filesystem::path config() const { return root_ / "config"; }
  std::filesystem::path kept_dump_folder() const { return root_ / "state" / "tessaline" / "dumps"; }

  // This environment with the home's folders, on the X display or without one.
  std::vector<std::string> environment(bool on_display, const std::vector<std::string>& extra = {}) const {
    std::map<std::string, std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const auto eq = entry.find('=');
      if (eq != std::string::npos) variables[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    variables["HOME"] = (root_ / "home").string();
    variables["XDG_CONFIG_HOME"] = config().string();
    variables["XDG_DATA_HOME"] = data().string();
    variables["XDG_STATE_HOME"] = (root_ / "state").string();
    variables["XDG_CACHE_HOME"] = (root_ / "cache").string();
    variables["XDG_RUNTIME_DIR"] = (root_ / "runtime").string();
    variables["TESS_DISPLAY"] = on_display ? "x11" : "headless";
    if (!on_display) variables.erase("DISPLAY");
    // The crash hand-off, not a sanitizer, handles the fatal signals.
    variables["ASAN_OPTIONS"] =
        (variables.contains("ASAN_OPTIONS") ? variables["ASAN_OPTIONS"] + ":" : "") +
        "handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:handle_abort=0";
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
  }

  // The dumps kept in the state folder.
  std::vector<std::filesystem::path> kept_dumps() const {
    std::vector<std::filesystem::path> dumps;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(kept_dump_folder(), ec), end; !ec && it != end;
         it.increment(ec))
      if (it->path().extension() == ".dmp") dumps.push_back(it->path());
    return dumps;
  }

 private:
  std::filesystem::path root_;
};

// A program started with an environment of its own and its standard error appended to a file;
// killed and reaped when dropped while it runs.
class started_program {
 public:
  started_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment, const std::filesystem::path& errors)
      : errors_(errors) {
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = environment;
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    posix_spawn_file_actions_addopen(&streams, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&streams, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (::posix_spawn(&pid_, args[0], &streams, nullptr, args.data(), envp.data()) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&streams);
  }
  ~started_program() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  started_program(const started_program&) = delete;
  started_program& operator=(const started_program&) = delete;

  pid_t pid() const { return pid_; }
  std::string errors() const { return read_file(errors_); }

  // The status once the program has ended within `limit`: its exit code, or 128 + the signal
  // that ended it.
  std::optional<int> wait_exit(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return std::nullopt;
    int status = 0;
    if (!status_ && wait_until([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit))
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
  }

  // Whether the program has mapped every one of these files (full paths) within `limit`.
  bool wait_loaded(const std::vector<std::filesystem::path>& files, std::chrono::milliseconds limit) const {
    return wait_until(
        [&] {
          const std::string maps = read_file("/proc/" + std::to_string(pid_) + "/maps");
          for (const auto& file : files)
            if (maps.find(" " + file.string() + "\n") == std::string::npos) return false;
          return true;
        },
        limit);
  }

 private:
  std::filesystem::path errors_;
  pid_t pid_ = 0;
  std::optional<int> status_;
};

}  // namespace zentrad_tests
