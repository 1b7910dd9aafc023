// The text of lines "line N" as a device numbers them, for tests that select across them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

namespace vuvurizo {

// Lines "line first" to "line last", from column `from` of the first to before column `to` of the
// last, joined with "\n".
inline std::string numbered_lines_text(int first, int from, int last, int to) {
  std::string text;
  for (int n = first; n <= last; ++n) {
    std::string line = "line " + std::to_string(n);
    if (n == last) line.resize(std::min(line.size(), static_cast<std::size_t>(to)));
    text += (n == first ? line.substr(static_cast<std::size_t>(from)) : line) + (n == last ? "" : "\n");
  }
  return text;
}

}  // namespace vuvurizo
