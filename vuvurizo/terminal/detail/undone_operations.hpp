// Whole-screen operations in a device's bytes that the operation right after them leaves nothing
// of: the screen leaves them out of a run, so that a flood of them costs the cells once. Each of
// these writes every cell (or, repeated, the same cells again) and sets the rest of the state to
// what does not depend on the state before it:
// - the alignment pattern before another or before erase of the whole display;
// - erase of the whole display, or a full reset, before another;
// - home and erase below (or erase of the whole display) before another of the same.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>

namespace vuvurizo::detail {

inline bool starts_with(std::span<const uint8_t> bytes, std::string_view operation) {
  return bytes.size() >= operation.size() && std::equal(operation.begin(), operation.end(), bytes.begin());
}

// The length of an undone operation at the front of `bytes`, 0 when there is none.
inline size_t undone_front(std::span<const uint8_t> bytes) {
  constexpr std::string_view alignment = "\x1b#8", erase_display = "\x1b[2J", full_reset = "\033c",
                             home_erase_below = "\x1b[H\x1b[J", home_erase_display = "\x1b[H\x1b[2J";
  const auto twice = [bytes](std::string_view operation) {
    return starts_with(bytes, operation) && starts_with(bytes.subspan(operation.size()), operation)
               ? operation.size()
               : 0;
  };
  if (bytes.size() < 4 || bytes[0] != 0x1B) return 0;
  switch (bytes[1]) {
    case '#':
      return starts_with(bytes, alignment) && (starts_with(bytes.subspan(alignment.size()), alignment) ||
                                               starts_with(bytes.subspan(alignment.size()), erase_display))
                 ? alignment.size()
                 : 0;
    case 'c':
      return twice(full_reset);
    case '[':
      return bytes[2] == '2' ? twice(erase_display)
                             : std::max(twice(home_erase_below), twice(home_erase_display));
    default:
      return 0;
  }
}

// Finds where undone operations start in one input that is taken from the front in pieces of any
// size: a position found is kept until the input taken passes it, so that each byte is looked at
// about once however many pieces there are.
class undone_search {
 public:
  // Bytes from the front of `rest` (what is left of the input) to where the next undone operation
  // after its first byte starts; the size of `rest` when there is none.
  size_t distance(std::span<const uint8_t> rest) {
    // Positions are kept as the bytes left after them: `rest` is always a tail of the input.
    if (rest.size() > found_left_) return rest.size() - found_left_;
    found_left_ = 0;
    for (size_t at = 1; at < rest.size(); ++at) {
      const void* escape = std::memchr(rest.data() + at, 0x1B, rest.size() - at);
      looked_at_ += (escape ? static_cast<size_t>(static_cast<const uint8_t*>(escape) - rest.data()) + 1
                            : rest.size()) -
                    at;
      if (!escape) break;
      at = static_cast<size_t>(static_cast<const uint8_t*>(escape) - rest.data());
      if (undone_front(rest.subspan(at)) > 0) {
        found_left_ = rest.size() - at;
        return at;
      }
    }
    return rest.size();
  }

  // Bytes looked at so far.
  size_t looked_at() const { return looked_at_; }

 private:
  size_t found_left_ = std::numeric_limits<size_t>::max();
  size_t looked_at_ = 0;
};

}  // namespace vuvurizo::detail
