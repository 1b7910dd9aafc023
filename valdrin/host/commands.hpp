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
// The Go to, Find and About dialogs' rules and the port name rule (dialog_commands.cpp).
int run_goto(const args_t& args);
int run_goto_prompt(const args_t& args);
int run_find(const args_t& args);
int run_about_version(const args_t& args);
int run_port_number(const args_t& args);
// The telemetry batch, its signature and the time zone bias (telemetry_commands.cpp).
int run_telemetry_batch(const args_t& args);
int run_telemetry_sign(const args_t& args);
int run_tz(const args_t& args);

}  // namespace valdrinhost
