// The command-line printouts of shortcuts: each parsed entry of a shortcut list, and the text of
// one accelerator.
#pragma once

#include <string>
#include <string_view>

namespace vorn::commands {

// One line per parsed entry of the UTF-8 shortcut list: "0xFF 0xKK PRINTED" (flags, key, the
// printed text).
std::string shortcut_lines(std::string_view text);
// The printed text of the accelerator, with a line end.
std::string accel_text_line(unsigned fvirt, unsigned key);

}  // namespace vorn::commands
