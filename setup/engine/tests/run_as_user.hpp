// Runs a test step as an ordinary user: in a child of uid 65534 when the tests run as root
// (what a root setup refuses to do, an ordinary one does), else in this process. The step's text
// is its result.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <string>

#include "platform/base/unique_fd.hpp"

inline std::string run_as_user(const std::function<std::string()>& step) {
  if (::geteuid() != 0) return step();
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    tess::close_fd(pipe_fds[0]);
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
    // The child must never return into the test runner, not even by an exception.
    std::string text;
    try {
      text = step();
    } catch (const std::exception& e) {
      text = std::string("step threw: ") + e.what();
    }
    if (::write(pipe_fds[1], text.data(), text.size()) < 0) ::_exit(3);
    ::_exit(0);
  }
  tess::close_fd(pipe_fds[1]);
  const tess::unique_fd result(pipe_fds[0]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(result.get(), buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    text += " (step ended: " + std::string(WIFSIGNALED(status) ? "signal " : "exit ") +
            std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status)) + ")";
  return text;
}
