// Processes for the reporter's tests: a forked child that runs a function and is killed at the
// end of the test, a program run to its end with its output, and a temporary folder.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace brellow::testing {

// A forked child running `body` (it never returns from it); killed and reaped on destruction.
class child_process {
 public:
  explicit child_process(const std::function<void()>& body);
  ~child_process();
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;
  pid_t pid() const noexcept { return pid_; }
  // Waits until the child has `count` threads.
  void wait_for_threads(std::size_t count) const;

 private:
  pid_t pid_;
};

struct program_result {
  pid_t pid = 0;
  int status = -1;     // as waitpid gives it
  std::string output;  // stdout and stderr
};

struct run_options {
  std::vector<std::string> environment;  // "NAME=value" added to ours
  long stack_limit = 0;                  // bytes; 0 keeps ours
  int timeout_seconds = 120;
};

program_result run_program(const std::vector<std::string>& argv, const run_options& options = {});

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class temp_folder {
 public:
  temp_folder();
  ~temp_folder();
  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);

}  // namespace brellow::testing
