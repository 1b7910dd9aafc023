/*
 * Parses shortcut text and prints accelerators back as UTF-8 lines; entries that do not parse
 * leave no line.
 */
#include "vintrop/commands/host_text.hpp"

#include <cstdio>

#include "platform/base/utf.hpp"
#include "vintrop/commands/shortcuts.hpp"

namespace vorn::commands {

std::string shortcut_lines(std::string_view text) {
  std::string out;
  for (const auto& a : parse_shortcut_list(tess::utf8_to_utf16(text), 0)) {
    char head[16];
    // "Ctrl+O" gives "0x09 0x4F ": FVIRTKEY 0x01 with FCONTROL 0x08, then the code of O.
    std::snprintf(head, sizeof head, "0x%02X 0x%02X ", unsigned(a.fVirt), unsigned(a.key));
    out += head;
    out += tess::utf16_to_utf8(accel_to_text(a));
    out += '\n';
  }
  return out;
}

std::string accel_text_line(unsigned fvirt, unsigned key) {
  const ACCEL a{BYTE(fvirt), WORD(key), 0};
  return tess::utf16_to_utf8(accel_to_text(a)) + '\n';
}

}  // namespace vorn::commands
