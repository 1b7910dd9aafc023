/*
 * Keeps one list of commands, filled by the constructors of command_registration objects, and runs
 * the entry whose name equals argv[1]. The command runs inside report_boundary, which hands an
 * escaping exception to the caller's reporter along with the program and command names.
 */
#include "vorn/core/base/command_host.hpp"

#include <algorithm>
#include <cstdio>

#include "vorn/core/base/error_boundary.hpp"

namespace vorn::cli {
namespace {

// A function-local static is built on first use, so registrations from other source files can run
// in any order during static initialization.
std::vector<command_info>& registry() {
  static std::vector<command_info> list;
  return list;
}

void print_usage(std::string_view program, std::FILE* out) {
  // Sorts a copy, which leaves the registry in registration order.
  auto list = commands();
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  const int p = int(program.size());
  std::fprintf(out, "usage: %.*s COMMAND [ARGS...]\ncommands:\n", p, program.data());
  for (const auto& c : list)
    std::fprintf(out, "  %.*s %.*s\n", p, program.data(), int(c.usage.size()), c.usage.data());
}

}  // namespace

command_registration::command_registration(command_info info) { registry().push_back(info); }

const std::vector<command_info>& commands() { return registry(); }

int run_command(std::string_view program, int argc, char** argv, error_reporter report) {
  if (argc < 2) {
    print_usage(program, stdout);
    return 0;
  }
  const std::string_view name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    print_usage(program, stdout);
    return 0;
  }
  for (const auto& c : commands()) {
    // The match is exact and case-sensitive; of two commands with the same name, the first
    // registered runs.
    if (c.name != name) continue;
    const args_t args(argv + 2, argv + argc);
    std::string context(program);
    context += ' ';
    context += name;
    return report_boundary([&] { return c.run(args); },
                           [&](std::exception_ptr error) { report(context, error); }, 1);
  }
  std::fprintf(stderr, "%.*s: unknown command '%s'\n", int(program.size()), program.data(), argv[1]);
  print_usage(program, stderr);
  return 2;
}

}  // namespace vorn::cli
