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
constexpr std::array<uint8_t, 3> replacement = {0xEF, 0xBF, 0xBD};  // U+FFFD
constexpr std::array<uint8_t, 1> cancel = {can};

// The continuation bytes a UTF-8 lead byte takes as libvterm's decoder counts them (up to five).
size_t continuations(uint8_t byte) {
  if (byte < 0xC0 || byte > 0xFD) return 0;
  return byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : byte < 0xF8 ? 3 : byte < 0xFC ? 4 : 5;
}

bool is_continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// U+0080..U+009F: libvterm prints them with a width of -1.
bool is_c1_control(const uint8_t* character) { return character[0] == 0xC2 && character[1] < 0xA0; }

// The first ESC or byte from 0x80 in [at, end), eight bytes at a time as far as there are none.
const uint8_t* skip_plain_text(const uint8_t* at, const uint8_t* end) {
  constexpr uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080, escapes = ones * esc;
  for (uint64_t word; end - at >= 8; at += 8) {
    std::memcpy(&word, at, sizeof word);
    const uint64_t zero_where_escape = word ^ escapes;
    if (((word | ((zero_where_escape - ones) & ~zero_where_escape)) & highs) != 0) break;
  }
  while (at < end && *at != esc && *at < 0x80) ++at;
  return at;
}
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
    intermediates_ = 0;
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
        leader_ = false;
        intermediates_ = 0;  // the escape's own are not the sequence's
      } else if (byte >= 0x30 && byte < 0x7F) {
        state_ = state::ground;
      } else if (byte < 0x30) {
        add_intermediate(byte);
      }
      // Intermediates and bytes from 0x80 keep the escape open.
      return true;
    case state::csi_leader:
      if (byte >= 0x3C && byte <= 0x3F) {
        leader_ = true;
        return true;
      }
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
      if (byte > 0x2F)
        state_ = state::ground;
      else
        add_intermediate(byte);
      return true;
  }
  return true;
}

const uint8_t* sequence_filter::take_parameters(const uint8_t* at, const uint8_t* end) {
  // Counted in locals: the members would be stored again for every digit.
  uint32_t value = value_;
  unsigned separators = separators_;
  for (; at < end; ++at) {
    const uint8_t byte = *at;
    if (byte >= '0' && byte <= '9') {
      const uint32_t longer = value * 10 + uint32_t(byte - '0');
      if (longer > max_value) break;
      value = longer;
    } else if ((byte == ';' || byte == ':') && separators + 1 < max_parameters) {
      ++separators;
      value = 0;
    } else {
      break;
    }
  }
  value_ = value;
  separators_ = separators;
  return at;
}

const uint8_t* sequence_filter::take_control_sequence(const uint8_t* at, const uint8_t* end) {
  state_ = state::csi_leader;
  separators_ = 0;
  value_ = 0;
  dropping_ = false;
  intermediates_ = 0;
  leader_ = at < end && *at >= 0x3C && *at <= 0x3F;
  while (at < end && *at >= 0x3C && *at <= 0x3F) ++at;
  // Anything but a printable byte goes through step().
  if (at == end || *at < 0x20 || *at == del) return at;
  state_ = state::csi_parameters;
  at = take_parameters(at, end);
  if (at < end && *at >= 0x40 && *at < del && held_sequence(*at) == held::none) {
    state_ = state::ground;
    ++at;
  }
  return at;
}

void sequence_filter::add_intermediate(uint8_t byte) { intermediates_ = intermediates_ == 0 ? byte : 0xFF; }

sequence_filter::held sequence_filter::held_sequence(uint8_t byte) const {
  switch (state_) {
    case state::escape:
      if (byte != '8') return held::none;
      return intermediates_ == '#' ? held::alignment
             : intermediates_ == 0 ? held::cursor_restore
                                   : held::none;
    case state::csi_leader:
    case state::csi_parameters:
    case state::csi_intermediate:
      if (leader_) return held::none;
      if (byte == 'b' && intermediates_ == 0) return held::repeat;
      if (byte == 'p' && intermediates_ == '!') return held::soft_reset;
      return held::none;
    default:
      return held::none;
  }
}

std::span<const uint8_t> sequence_filter::next(std::span<const uint8_t>& input) {
  alignment_ = false;
  const uint8_t* const start = input.data();
  const uint8_t* end = start + std::min(input.size(), max_write);
  const uint8_t* run = start;
  const uint8_t* at = start;
  // Once bytes are dropped or replaced inside a write, the write is put together in scratch_.
  size_t copied = 0;
  bool text_end = false;  // the last byte passed so far ends printed text
  auto append = [&](const uint8_t* from, size_t count) {
    if (count == 0) return;  // `from` may be null then
    std::memcpy(scratch_.data() + copied, from, count);
    copied += count;
  };
  auto finish = [&](const uint8_t* consumed_to, const uint8_t* run_end) {
    input = input.subspan(size_t(consumed_to - start));
    std::span<const uint8_t> out(run, run_end);
    if (copied > 0) {
      append(run, size_t(run_end - run));
      out = {scratch_.data(), copied};
    }
    if (state_ == state::string_escape && !escape_held_) {
      // The write ends with an ESC in a string: it waits for the byte after it.
      escape_held_ = true;
      out = out.first(out.size() - 1);
    }
    if (!out.empty()) text_last_ = text_end;
    return out;
  };
  // Leaves [at, resume) out of the write with `with` in its place; false when the write has no
  // room for it.
  auto splice = [&](const uint8_t* resume, std::span<const uint8_t> with) {
    if (copied + size_t(at - run) + with.size() > max_write) return false;
    if (copied > 0 || at > run || !with.empty()) {
      append(run, size_t(at - run));
      append(with.data(), with.size());
    }
    run = at = resume;
    // The bytes after it pass one for one: no more of them than the write has room for.
    end = std::min(end, run + (max_write - copied));
    return true;
  };

  if (escape_held_) {
    for (; at < end; ++at) {
      if (!step(*at)) continue;
      escape_held_ = false;
      joined_[0] = esc;
      joined_[1] = *at;
      input = input.subspan(size_t(at + 1 - start));
      text_last_ = false;
      return {joined_.data(), 2};
    }
    return finish(end, start);
  }

  if (character_size_ > 0) {
    // A character begun in the last input: whole, or one replacement character.
    const size_t whole = 1 + continuations(joined_[0]);
    for (; at < end && character_size_ < whole; ++at) {
      if (!is_continuation(*at)) {
        character_size_ = 0;
        input = input.subspan(size_t(at - start));
        text_last_ = true;
        return replacement;
      }
      joined_[character_size_++] = *at;
    }
    input = input.subspan(size_t(at - start));
    if (character_size_ < whole) return {};
    character_size_ = 0;
    text_last_ = true;
    if (is_c1_control(joined_.data())) return replacement;
    return {joined_.data(), whole};
  }

  while (at < end) {
    if (state_ == state::ground) {
      if (const uint8_t* text = at; (at = skip_plain_text(at, end)) > text)
        text_end = at[-1] >= 0x20 && at[-1] != del;
      if (at == end) break;
      if (const size_t needed = continuations(*at); needed > 0) {
        // libvterm's decoders carry a character they could not finish into the next text, and then
        // write one code point past their buffer: only whole characters pass.
        const uint8_t* past = at + 1;
        while (past < end && past <= at + needed && is_continuation(*past)) ++past;
        const bool whole = past == at + needed + 1;
        if (whole && !is_c1_control(at)) {
          at = past;
          text_end = true;
          continue;
        }
        if (whole || past < end) {
          // A C1 control, or broken by the byte at `past`: one replacement character for it.
          if (splice(past, replacement)) {
            text_end = true;
            continue;
          }
          return finish(at, at);
        }
        // It may go on in the next input.
        if (at > run || copied > 0) return finish(at, at);
        character_size_ = size_t(end - at);
        std::copy(at, end, joined_.begin());
        input = input.subspan(size_t(end - start));
        return {};
      }
      if (*at != esc) {
        ++at;  // no character starts with it: libvterm shows a replacement character
        text_end = true;
        continue;
      }
      text_end = false;
      if (end - at >= 2 && at[1] == '[') {
        at = take_control_sequence(at + 2, end);
        continue;
      }
    } else if (state_ == state::csi_parameters && !dropping_) {
      at = take_parameters(at, end);
      if (at == end) break;
    }
    if (const held sequence = held_sequence(*at); sequence != held::none) {
      // The parser has taken everything before it when this byte reaches it.
      if (at > run || copied > 0) return finish(at, at);
      state_ = state::ground;
      input = input.subspan(size_t(at + 1 - start));
      alignment_ = sequence == held::alignment;
      text_last_ = false;
      if (sequence == held::repeat && !repeatable_) return cancel;
      if (sequence == held::soft_reset) repeatable_ = false;
      return {at, 1};
    }
    if (!step(*at)) {
      splice(at + 1, {});  // always has room: nothing takes the byte's place
      continue;
    }
    ++at;
  }
  return finish(at, at);
}

}  // namespace vuvurizo::detail
