// What a shell command writes on its standard output, for tests that read setup's records
// through setuphost, and what it writes on standard error, for tests of setup's messages.
#pragma once

#include <stdio.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

inline std::string command_output(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// Runs a shell command with its standard error in `file`, read back into `errors`; the exit code.
inline int exit_code_keeping_errors(const std::string& command, const std::filesystem::path& file,
                                    std::string& errors) {
  const int status = std::system((command + " 2>'" + file.string() + "'").c_str());
  std::ifstream in(file);
  errors.assign(std::istreambuf_iterator<char>(in), {});
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
