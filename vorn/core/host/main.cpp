// vornhost: the foundation's host program. Runs one sub-command and exits with its code.
#include <algorithm>
#include <cstdio>
#include <exception>

#include "vorn/core/host/command.hpp"

namespace vornhost {
namespace {
std::vector<command_info>& registry() {
  static std::vector<command_info> list;
  return list;
}
}  // namespace

command_registration::command_registration(command_info info) { registry().push_back(info); }

const std::vector<command_info>& commands() { return registry(); }

}  // namespace vornhost

static void print_usage(std::FILE* out) {
  auto list = vornhost::commands();
  std::sort(list.begin(), list.end(), [](auto& a, auto& b) { return a.name < b.name; });
  std::fprintf(out, "usage: vornhost COMMAND [ARGS...]\ncommands:\n");
  for (const auto& c : list) std::fprintf(out, "  vornhost %.*s\n", int(c.usage.size()), c.usage.data());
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
  for (const auto& c : vornhost::commands()) {
    if (c.name == name) {
      vornhost::args_t args(argv + 2, argv + argc);
      try {
        return c.run(args);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "vornhost %s: %s\n", argv[1], e.what());
        return 1;
      }
    }
  }
  std::fprintf(stderr, "vornhost: unknown command '%s'\n", argv[1]);
  print_usage(stderr);
  return 2;
}
