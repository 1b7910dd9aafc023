// The sub-commands of valdrinhost; each returns the process's exit code.
#pragma once

#include <string>
#include <vector>

namespace valdrinhost {

using args_t = std::vector<std::string>;

int run_create(const args_t& args);
int run_menus(const args_t& args);
int run_session_states(const args_t& args);
int run_rule(const args_t& args);
// The machine's serial ports and device properties (device_commands.cpp).
int run_ports(const args_t& args);
int run_watch_ports(const args_t& args);
int run_prop_save(const args_t& args);
int run_prop_load(const args_t& args);
// The COM number of a session's port name (session_commands.cpp).
int run_session_port(const args_t& args);

}  // namespace valdrinhost
