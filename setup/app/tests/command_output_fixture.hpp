// What a shell command writes on its standard output, for tests that read setup's records
// through setuphost.
#pragma once

#include <stdio.h>

#include <cstdio>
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
