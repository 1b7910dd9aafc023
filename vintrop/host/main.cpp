// vintrophost: the shell's host tool. Runs one sub-command and exits with its code.
#include <algorithm>
#include <cstdio>
#include <exception>

#include "vintrop/host/command.hpp"
#include "vorn/core/base/error_boundary.hpp"

namespace vintrophost {
namespace {
std::vector<command_info>& registry() {
  static std::vector<command_info> list;
  return list;
}
}  // namespace

command_registration::command_registration(command_info info) { registry().push_back(info); }

const std::vector<command_info>& commands() { return registry(); }

}  // namespace vintrophost

static void print_usage(std::FILE* out) {
  auto list = vintrophost::commands();
  std::sort(list.begin(), list.end(), [](auto& a, auto& b) { return a.name < b.name; });
  std::fprintf(out, "usage: vintrophost COMMAND [ARGS...]\ncommands:\n");
  for (const auto& c : list) std::fprintf(out, "  vintrophost %.*s\n", int(c.usage.size()), c.usage.data());
}

int main(int argc, char** argv) {
  if (argc < 2) {
    print_usage(stdout);
    return 0;
  }
  const std::string_view name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    print_usage(stdout);
    return 0;
  }
  for (const auto& c : vintrophost::commands()) {
    if (c.name == name) {
      const vintrophost::args_t args(argv + 2, argv + argc);
      return vorn::report_boundary([&] { return c.run(args); },
                                   [&](std::exception_ptr error) {
                                     std::fprintf(stderr, "vintrophost %s: %s\n", argv[1],
                                                  vorn::describe_exception(error).c_str());
                                   },
                                   1);
    }
  }
  std::fprintf(stderr, "vintrophost: unknown command '%s'\n", argv[1]);
  print_usage(stderr);
  return 2;
}
