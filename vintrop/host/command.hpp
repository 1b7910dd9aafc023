// Sub-commands of vintrophost. Each command lives in its own cmd_*.cpp file in this folder and
// registers itself with a static `vintrophost::command_registration`; main() dispatches by name.
#pragma once

#include "vorn/core/base/command_host.hpp"

namespace vintrophost {

using vorn::cli::args_t;
using vorn::cli::command_fn;
using vorn::cli::command_info;
using vorn::cli::command_registration;

}  // namespace vintrophost
