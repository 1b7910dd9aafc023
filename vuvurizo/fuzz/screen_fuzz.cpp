// Fuzzes a terminal screen (the sequence filter, libvterm and the screen's lines) with the
// device's bytes and window resizes in between, checking the screen's invariants after each step.
// The input is a script of steps: a byte below 0xF0 feeds that many bytes plus one after it; a
// byte from 0xF0 resizes to the rows and columns the two bytes after it give.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "vuvurizo/terminal/terminal_screen.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> script(data, size);
  vuvurizo::terminal_screen screen(24, 80, [](std::string_view) {});
  while (!script.empty()) {
    const uint8_t step = script[0];
    script = script.subspan(1);
    if (step >= 0xF0) {
      if (script.size() < 2) break;
      screen.resize(1 + script[0] % 64, 1 + script[1] % 160);
      script = script.subspan(2);
    } else {
      // A copy of exactly the piece, so that reading past it shows under the sanitizers.
      const size_t length = std::min<size_t>(script.size(), step + 1u);
      const std::vector<uint8_t> piece(script.begin(), script.begin() + static_cast<std::ptrdiff_t>(length));
      screen.feed(piece);
      script = script.subspan(length);
    }
    if (!screen.self_check()) std::abort();
  }
  return 0;
}
