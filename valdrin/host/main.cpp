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
//   valdrinhost ports                      COM<n>, name, class name and hardware ids of each port
//   valdrinhost watch-ports SECONDS        "refresh" each time the port notifier calls back
//   valdrinhost prop-save CLASS ARGS...    the bytes a device property saves, as hex pairs
//   valdrinhost prop-load CLASS HEX...     the fields a device property loads from those bytes
//   valdrinhost session-port NAME          "number N", "invalid_argument", "out_of_range" or
//                                          "none": the COM number a session's port name gives
//   valdrinhost goto LOWER UPPER TEXT      "ok N" or "balloon": the Go to dialog's answer to TEXT
//   valdrinhost goto-prompt LOWER UPPER [PATTERN]   the Go to dialog's prompt line
//   valdrinhost find [--whole] [--case] [--selection] TEXT...   each TEXT accepted in the Find
//                                          dialog; the last search's parameters, then the history
//   valdrinhost about-version A.B.C.D      the About text's version line for that version
//   valdrinhost port-number TEXT           the port number of a "PortName" value, or "none"
//   valdrinhost telemetry-batch --cid GUID --iid GUID --tz BIAS --tm NOW HIT...
//                                          the telemetry request body for the events
//                                          (HIT: category:s1:l1:l2:tm)
//   valdrinhost telemetry-sign KEY TEXT    the "hmac" header value of TEXT signed with KEY
//   valdrinhost tz                         the time zone's Bias in minutes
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
    std::fputs(
        "usage: valdrinhost create|menus|session-states|rule|ports|watch-ports|prop-save|prop-load|"
        "session-port|goto|goto-prompt|find|about-version|port-number|telemetry-batch|telemetry-sign|tz "
        "...\n",
        stderr);
    return 2;
  }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "create") return valdrinhost::run_create(rest);
  if (args[0] == "menus") return valdrinhost::run_menus(rest);
  if (args[0] == "session-states") return valdrinhost::run_session_states(rest);
  if (args[0] == "rule") return valdrinhost::run_rule(rest);
  if (args[0] == "ports") return valdrinhost::run_ports(rest);
  if (args[0] == "watch-ports") return valdrinhost::run_watch_ports(rest);
  if (args[0] == "prop-save") return valdrinhost::run_prop_save(rest);
  if (args[0] == "prop-load") return valdrinhost::run_prop_load(rest);
  if (args[0] == "session-port") return valdrinhost::run_session_port(rest);
  if (args[0] == "goto") return valdrinhost::run_goto(rest);
  if (args[0] == "goto-prompt") return valdrinhost::run_goto_prompt(rest);
  if (args[0] == "find") return valdrinhost::run_find(rest);
  if (args[0] == "about-version") return valdrinhost::run_about_version(rest);
  if (args[0] == "port-number") return valdrinhost::run_port_number(rest);
  if (args[0] == "telemetry-batch") return valdrinhost::run_telemetry_batch(rest);
  if (args[0] == "telemetry-sign") return valdrinhost::run_telemetry_sign(rest);
  if (args[0] == "tz") return valdrinhost::run_tz(rest);
  std::fprintf(stderr, "valdrinhost: unknown command %s\n", args[0].c_str());
  return 2;
}
