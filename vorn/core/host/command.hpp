// Sub-commands of vornhost. Each command lives in its own cmd_*.cpp file in this folder and
// registers itself with a static `vornhost::command_registration`; main() dispatches by name.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vornhost {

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

const std::vector<command_info>& commands();

// The report of a command's error on standard error, "context: text" (just the text for an
// empty context): a settings load error as its message and location, an invalid format text,
// or the error's own text. Commands catch through vorn::report_boundary with it.
void report_error(std::string_view context, std::exception_ptr error) noexcept;

// A reporter for vorn::report_boundary.
inline auto reporter(std::string_view context) {
  return [context](std::exception_ptr error) { report_error(context, error); };
}

}  // namespace vornhost
