// vintrophost icon-strip N W H: the grid of an icon strip of N icons of W x H pixels, printed as
// "columns rows cell" (cell: the width of one cell).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vintrop/host/command.hpp"
#include "vintrop/sites/vector/icon_strip_layout.hpp"

namespace {

// A decimal number from 0 to `limit`.
bool parse_count(const std::string& text, unsigned long limit, unsigned long& out) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 10)
    return false;
  out = std::strtoul(text.c_str(), nullptr, 10);
  return out <= limit;
}

int run_icon_strip(const vintrophost::args_t& args) {
  unsigned long count = 0, width = 0, height = 0;
  if (args.size() != 3 || !parse_count(args[0], 0xFFFFFFFFul, count) ||
      !parse_count(args[1], 0x7FFF, width) || !parse_count(args[2], 0x7FFF, height)) {
    std::fprintf(stderr, "usage: vintrophost icon-strip N W H\n");
    return 2;
  }
  const auto layout = vorn::layout_icon_strip(count, int(width), int(height));
  std::printf("%u %u %u\n", layout.columns, layout.rows, layout.cell_width);
  return 0;
}

vintrophost::command_registration icon_strip_reg{{"icon-strip", "icon-strip N W H", &run_icon_strip}};

}  // namespace
