// Sub-commands of vintrophost. Each command lives in its own cmd_*.cpp file in this folder and
// registers itself with a static `vintrophost::command_registration`; main() dispatches by name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vintrophost {

// Arguments after the command name (UTF-8).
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

}  // namespace vintrophost
