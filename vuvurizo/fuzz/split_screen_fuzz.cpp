// Fuzzes a terminal screen with the device's bytes in one piece and cut into pieces, as reads
// from a slow line cut them, and in one piece with libvterm printing every character itself: all
// three screens must show the same lines and cursor and answer the same.
// The first byte tells how many piece lengths follow it (up to seven, each 1 to 256 bytes, used in
// turn); the rest is what the device sends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vuvurizo/fuzz/same_outcome.hpp"
#include "vuvurizo/terminal/terminal_screen.hpp"

namespace {
struct fed_screen {
  std::string answers;
  vuvurizo::terminal_screen screen{6, 10, [this](std::string_view bytes) { answers += bytes; }};
};

bool same(const fed_screen& a, const fed_screen& b) {
  return vuvurizo::fuzz::same_outcome(a.screen, a.answers, b.screen, b.answers);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t count = std::min<size_t>(data[0] % 8, size - 1);
  std::vector<size_t> lengths;
  for (size_t i = 1; i <= count; ++i) lengths.push_back(data[i] + 1u);
  if (lengths.empty()) lengths.push_back(1);
  const std::span<const uint8_t> bytes(data + 1 + count, size - 1 - count);

  fed_screen whole, cut, printed;
  whole.screen.feed(bytes);
  printed.screen.set_direct_text(false);
  printed.screen.feed(bytes);
  std::span<const uint8_t> rest = bytes;
  for (size_t piece = 0; !rest.empty(); ++piece) {
    const size_t length = std::min(rest.size(), lengths[piece % lengths.size()]);
    cut.screen.feed(rest.first(length));
    rest = rest.subspan(length);
  }
  if (!whole.screen.self_check() || !cut.screen.self_check() || !printed.screen.self_check() ||
      !same(whole, cut) || !same(whole, printed))
    std::abort();
  return 0;
}
