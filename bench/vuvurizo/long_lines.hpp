// What the terminal benchmarks over a full scrollback share: the thread's CPU clock, and the text
// of a full scrollback of long lines.
#pragma once

#include <time.h>

#include <cstddef>
#include <string>

#include "vuvurizo/terminal/terminal_screen.hpp"

namespace vuvurizo::bench {

inline double thread_seconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The scrollback's limit of lines of `length` characters and `rows` more, each of its own letters
// and numbers, each ending in CR LF.
inline std::string long_lines(int rows, size_t length) {
  std::string text;
  for (size_t line = 0; line < terminal_screen::scrollback_limit + static_cast<size_t>(rows); ++line) {
    std::string number = std::to_string(line) + " ";
    text += number;
    for (size_t at = number.size(); at < length; ++at) text += static_cast<char>('a' + (line + at) % 26);
    text += "\r\n";
  }
  return text;
}

}  // namespace vuvurizo::bench
