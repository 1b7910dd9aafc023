/*
 * Forks and runs processes for tests through Linux system calls, and handles their temporary
 * files. A child_process holds its child's pid from the fork until the destructor kills and reaps
 * it, and wait_for_threads polls /proc for that pid in between. run_program executes another
 * program instead, gathers stdout and stderr through one pipe and returns after reaping it,
 * leaving the wait status for the caller to decode.
 */
#include "test_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "platform/base/unique_fd.hpp"

extern char** environ;

namespace brellow::testing {

child_process::child_process(const std::function<void()>& body) {
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    body();
    ::_exit(0);
  }
}

child_process::~child_process() {
  ::kill(pid_, SIGKILL);
  // Until this waitpid, a child that has already ended stays a zombie, so its pid cannot pass to
  // another process before the kill.
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

void child_process::wait_for_threads(std::size_t count) const {
  const auto folder = "/proc/" + std::to_string(pid_) + "/task";
  // Each thread has one entry in the task folder, the main thread included. 5000 rounds of 2 ms
  // give the child at least 10 seconds.
  for (int i = 0; i < 5000; ++i) {
    std::size_t n = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(folder)) ++n;
    if (n >= count) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  throw std::runtime_error("the child's threads did not start");
}

program_result run_program(const std::vector<std::string>& argv, const run_options& options) {
  int pipe_fds[2];
  // Close-on-exec keeps both ends out of the new program; the copies dup2 makes as 1 and 2 lack
  // the flag and stay open.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const tess::unique_fd output(pipe_fds[0]);
  tess::unique_fd output_write(pipe_fds[1]);
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
  env_strings.insert(env_strings.end(), options.environment.begin(), options.environment.end());
  std::vector<char*> env, args;
  // The pointers refer into the strings, so they are taken only once the vector has stopped
  // growing.
  for (auto& e : env_strings) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (auto& a : argv_copy) args.push_back(a.data());
  args.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], 1);
    ::dup2(pipe_fds[1], 2);
    if (options.stack_limit > 0) {
      const rlimit limit{static_cast<rlim_t>(options.stack_limit), static_cast<rlim_t>(options.stack_limit)};
      ::setrlimit(RLIMIT_STACK, &limit);
    }
    ::alarm(static_cast<unsigned>(options.timeout_seconds));
    ::execve(args[0], args.data(), env.data());
    ::_exit(127);
  }
  // While this process held a write end, read could never report the end of the output.
  output_write.reset();
  program_result result;
  result.pid = pid;
  // Read until the program has ended: a crash reporter it started may hold its standard error
  // for longer (waiting for the user, say).
  const tess::unique_fd ended(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  ::fcntl(output.get(), F_SETFL, O_NONBLOCK);
  char buffer[4096];
  for (bool gone = false;;) {
    pollfd fds[2] = {{output.get(), POLLIN, 0}, {ended.get(), POLLIN, 0}};
    if (!gone && ::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    // Once the program is gone, poll is skipped and the pipe is drained until a read finds nothing
    // more.
    gone = gone || (fds[1].revents & POLLIN) != 0;
    const ssize_t n = ::read(output.get(), buffer, sizeof buffer);
    if (n > 0) {
      result.output.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0 || gone || errno != EAGAIN) {
      if (n < 0 && errno == EINTR) continue;
      break;
    }
  }
  ::waitpid(pid, &result.status, 0);
  return result;
}

temp_folder::temp_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "brellow-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

temp_folder::~temp_folder() {
  // With an error code, remove_all reports a failure without throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace brellow::testing
