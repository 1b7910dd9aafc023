#include "vuvurizo/terminal/detail/sequence_filter.hpp"

#include <algorithm>
#include <cstring>

namespace vuvurizo::detail {
namespace {
constexpr uint8_t bel = 0x07;
constexpr uint8_t can = 0x18;
constexpr uint8_t sub = 0x1A;
constexpr uint8_t esc = 0x1B;
constexpr uint8_t del = 0x7F;
}  // namespace

bool sequence_filter::step(uint8_t byte) {
  // What the parser does with these bytes in any state. Controls between an ESC and the byte
  // that ends a string are dropped: they are what makes the parser misjudge the string's end.
  if (byte == 0 || byte == del) return state_ != state::string_escape;
  if (byte == can || byte == sub) {
    state_ = state::ground;
    return true;
  }
  if (byte == esc) {
    state_ = state_ == state::string ? state::string_escape : state::escape;
    return true;
  }
  if (byte < 0x20 && !(byte == bel && state_ == state::string)) return state_ != state::string_escape;

  switch (state_) {
    case state::ground:
      return true;
    case state::string:
      if (byte == bel) state_ = state::ground;
      return true;
    case state::string_escape:
      if (byte == '\\') {
        state_ = state::ground;
        return true;
      }
      state_ = state::escape;
      [[fallthrough]];
    case state::escape:
      if (byte == 'P' || byte == ']') {
        state_ = state::string;
      } else if (byte == '[') {
        state_ = state::csi_leader;
        separators_ = 0;
        value_ = 0;
        dropping_ = false;
      } else if (byte >= 0x30 && byte < 0x7F) {
        state_ = state::ground;
      }
      // Intermediates and bytes from 0x80 keep the escape open.
      return true;
    case state::csi_leader:
      if (byte >= 0x3C && byte <= 0x3F) return true;
      state_ = state::csi_parameters;
      [[fallthrough]];
    case state::csi_parameters:
      if (byte >= '0' && byte <= '9') {
        // Digits past the largest value are dropped: the value stays as it was.
        const uint32_t value = value_ * 10 + uint32_t(byte - '0');
        if (dropping_ || value > max_value) return false;
        value_ = value;
        return true;
      }
      if (byte == ';' || byte == ':') {
        value_ = 0;
        if (!dropping_ && ++separators_ < max_parameters) return true;
        dropping_ = true;
        return false;
      }
      state_ = state::csi_intermediate;
      [[fallthrough]];
    case state::csi_intermediate:
      // Intermediates keep it open; a final byte ends it, anything else abandons it.
      if (byte > 0x2F) state_ = state::ground;
      return true;
  }
  return true;
}

std::span<const uint8_t> sequence_filter::next(std::span<const uint8_t>& input) {
  const uint8_t* const start = input.data();
  const uint8_t* const end = start + std::min(input.size(), max_write);
  const uint8_t* run = start;
  const uint8_t* at = start;
  auto finish = [&](const uint8_t* consumed_to, const uint8_t* run_end) {
    input = input.subspan(size_t(consumed_to - start));
    if (state_ == state::string_escape && !escape_held_) {
      // The run ends with an ESC in a string: it waits for the byte after it.
      escape_held_ = true;
      --run_end;
    }
    return std::span<const uint8_t>(run, run_end);
  };

  if (escape_held_) {
    for (; at < end; ++at) {
      if (!step(*at)) continue;
      escape_held_ = false;
      joined_ = {esc, *at};
      input = input.subspan(size_t(at + 1 - start));
      return joined_;
    }
    return finish(end, start);
  }

  while (at < end) {
    if (state_ == state::ground) {
      const void* found = std::memchr(at, esc, size_t(end - at));
      if (found == nullptr) return finish(end, end);
      at = static_cast<const uint8_t*>(found);
    }
    if (!step(*at)) {
      if (at == run) {
        run = ++at;  // nothing to hand on yet: go on dropping
        continue;
      }
      return finish(at + 1, at);
    }
    ++at;
  }
  return finish(at, at);
}

}  // namespace vuvurizo::detail
