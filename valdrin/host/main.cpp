// valdrinhost: valdrin's command-line host.
//
//   valdrinhost create CLSID IID [outer]   loads the built valdrin.so through its entry with an
//                                          activator that answers only GetServices; prints the
//                                          HRESULT, and " refs=N" on success
//   valdrinhost menus                      the shell's default menus with valdrin's commands and
//                                          menus added: each list's shown entries, then the
//                                          accelerators
//   valdrinhost session-states S14 S15     visible and enabled of the three session commands
//   valdrinhost rule COMMAND [sN=V...]     e0 or e1: the command's enabled state for the slots
//
// Bad arguments exit with 2 and a usage line on stderr.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/command_line.hpp"
#include "valdrin/host/commands.hpp"

int main(int argc, char** argv) {
  tess::set_command_line(argc, argv);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fputs("usage: valdrinhost create|menus|session-states|rule ...\n", stderr);
    return 2;
  }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "create") return valdrinhost::run_create(rest);
  if (args[0] == "menus") return valdrinhost::run_menus(rest);
  if (args[0] == "session-states") return valdrinhost::run_session_states(rest);
  if (args[0] == "rule") return valdrinhost::run_rule(rest);
  std::fprintf(stderr, "valdrinhost: unknown command %s\n", args[0].c_str());
  return 2;
}
