// vintrophost: the shell's host tool. Runs one sub-command and exits with its code.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "vorn/core/base/command_host.hpp"
#include "vorn/core/base/error_boundary.hpp"

namespace {

void report_error(std::string_view context, std::exception_ptr error) noexcept {
  try {
    const std::string text = vorn::describe_exception(error);
    std::fprintf(stderr, "%.*s: %s\n", int(context.size()), context.data(), text.c_str());
  } catch (...) {
  }
}

}  // namespace

int main(int argc, char** argv) { return vorn::cli::run_command("vintrophost", argc, argv, &report_error); }
