// Sub-commands of vornhost. Each command lives in its own cmd_*.cpp file in this folder and
// registers itself with a static `vornhost::command_registration`; main() dispatches by name.
#pragma once

#include <exception>
#include <string_view>

#include "vorn/core/base/command_host.hpp"

namespace vornhost {

using vorn::cli::args_t;
using vorn::cli::command_fn;
using vorn::cli::command_info;
using vorn::cli::command_registration;

// The report of a command's error on standard error, "context: text" (just the text for an
// empty context): a settings load error as its message and location, an invalid format text,
// or the error's own text. Commands catch through vorn::report_boundary with it.
void report_error(std::string_view context, std::exception_ptr error) noexcept;

// A reporter for vorn::report_boundary.
inline auto reporter(std::string_view context) {
  return [context](std::exception_ptr error) { report_error(context, error); };
}

}  // namespace vornhost
