// Line settings on a terminal device through the kernel's termios2 (TCGETS2/TCSETS2), so that any
// baud rate the driver accepts can be set (BOTHER), not only the standard ones.
#pragma once

#include <optional>
#include <string>

#include "vuvurizo/serial/port_settings.hpp"

namespace vuvurizo::detail {

// The termios flags of the character format and flow control (data bits, parity, stop bits,
// RTS/CTS in c_cflag; XON/XOFF and parity checking in c_iflag).
struct format_flags {
  uint32_t cflag = 0;
  uint32_t iflag = 0;
};
format_flags character_format_flags(const port_settings& settings);

// Puts the device into raw mode with `settings`, then reads the settings back: answers nothing
// when the driver took them, else a text naming what it refused or changed. Sets errno and
// answers a text on an ioctl failure.
std::optional<std::string> apply_line_settings(int fd, const port_settings& settings);

// The settings the device has now (rate as the driver reports it); nothing on failure.
std::optional<port_settings> read_line_settings(int fd);

}  // namespace vuvurizo::detail
