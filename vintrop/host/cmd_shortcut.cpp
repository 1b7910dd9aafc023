// vintrophost shortcut TEXT: one line per parsed entry of a shortcut list, "0xFF 0xKK PRINTED";
// vintrophost accel-text FVIRT KEY: the printed text of one accelerator.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vintrop/commands/host_text.hpp"
#include "vintrop/host/command.hpp"

namespace {

// A number in decimal or with a 0x prefix, up to `limit`.
bool parse_number(const std::string& text, unsigned limit, unsigned& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 0);
  if (end == nullptr || *end != '\0' || value > limit) return false;
  out = static_cast<unsigned>(value);
  return true;
}

int run_shortcut(const vintrophost::args_t& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: vintrophost shortcut TEXT\n");
    return 2;
  }
  std::fputs(vorn::commands::shortcut_lines(args[0]).c_str(), stdout);
  return 0;
}

int run_accel_text(const vintrophost::args_t& args) {
  unsigned fvirt = 0, key = 0;
  if (args.size() != 2 || !parse_number(args[0], 0xFF, fvirt) || !parse_number(args[1], 0xFFFF, key)) {
    std::fprintf(stderr, "usage: vintrophost accel-text FVIRT KEY\n");
    return 2;
  }
  std::fputs(vorn::commands::accel_text_line(fvirt, key).c_str(), stdout);
  return 0;
}

vintrophost::command_registration shortcut_reg{{"shortcut", "shortcut TEXT", &run_shortcut}};
vintrophost::command_registration accel_reg{{"accel-text", "accel-text FVIRT KEY", &run_accel_text}};

}  // namespace
