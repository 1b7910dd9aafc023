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

// The refusal of a port that `holder` ("name (process N)"; empty when unknown) has open.
open_error busy_error(const std::string& device_path, const std::string& holder);

// "name (process N)" of a process that has `device_path` open, read from /proc as far as
// permissions allow; this process counts too, except for its descriptor `own_fd`. The name is
// cleaned for showing. Empty when none can be seen.
std::string find_port_holder(const std::string& device_path, int own_fd = -1);

}  // namespace vuvurizo
