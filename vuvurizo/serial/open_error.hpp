// Why a serial port could not be opened, as a message a user can act on.
#pragma once

#include <string>

namespace vuvurizo {

enum class open_failure { busy, permission_denied, not_found, not_a_port, settings_refused, other };

struct open_error {
  open_failure kind = open_failure::other;
  std::string message;
};

// The message for an errno of open() or of taking the port's lock: names the program that holds
// a busy port when /proc tells, and the group that owns the device node when access is denied.
open_error describe_open_error(const std::string& device_path, int error_number);

// "name (process N)" of a process other than this one that has `device_path` open, read from
// /proc; empty when none can be seen.
std::string find_port_holder(const std::string& device_path);

}  // namespace vuvurizo
