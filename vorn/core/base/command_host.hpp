// A program made of sub-commands (the host tools): each command registers itself in the
// program's table with a static `command_registration`, and main() runs the one that the first
// argument names.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::cli {

// Arguments after the command name, as given on the command line (UTF-8).
using args_t = std::vector<std::string>;

// Returns the process exit code.
using command_fn = int (*)(const args_t& args);

struct command_info {
  std::string_view name;
  std::string_view usage;  // "NAME ARGS..." shown by the command list
  command_fn run;
};

struct command_registration {
  explicit command_registration(command_info info);
};

// The program's commands, in registration order.
const std::vector<command_info>& commands();

// Reports an exception that escaped a command; `context` is "PROGRAM COMMAND".
using error_reporter = void (*)(std::string_view context, std::exception_ptr error) noexcept;

// Runs the command argv[1] with the arguments after it and returns its exit code (1 when it
// threw). Without a command, or with "help", lists the commands and returns 0; an unknown
// command lists them on standard error and returns 2.
int run_command(std::string_view program, int argc, char** argv, error_reporter report);

}  // namespace vorn::cli
