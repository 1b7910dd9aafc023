#include "vuvurizo/terminal/detail/sequence_filter.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

namespace vuvurizo::detail {
namespace {
constexpr uint8_t bel = 0x07;
constexpr uint8_t can = 0x18;
constexpr uint8_t sub = 0x1A;
constexpr uint8_t esc = 0x1B;
constexpr uint8_t del = 0x7F;
constexpr std::array<uint8_t, 3> replacement = {0xEF, 0xBF, 0xBD};  // U+FFFD
constexpr std::array<uint8_t, 1> cancel = {can};

// The continuation bytes a UTF-8 lead byte takes as libvterm's decoder counts them (up to five),
// by table: in random input a chain of comparisons guesses wrong at every other lead byte.
constexpr std::array<uint8_t, 256> continuation_counts = [] {
  std::array<uint8_t, 256> counts{};
  for (unsigned byte = 0xC0; byte <= 0xFD; ++byte)
    counts[byte] = byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : byte < 0xF8 ? 3 : byte < 0xFC ? 4 : 5;
  return counts;
}();
size_t continuations(uint8_t byte) { return continuation_counts[byte]; }

// The first byte of U+0300, the first character libvterm joins to the one before: no byte below
// it starts a combining mark.
constexpr uint8_t first_mark_lead = 0xCC;

bool is_continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// U+0080..U+009F: libvterm prints them with a width of -1.
bool is_c1_control(const uint8_t* character) { return character[0] == 0xC2 && character[1] < 0xA0; }

// The first ESC or byte from 0x80 in [at, end), or with `continuations` the first ESC or byte from
// 0xC0 (continuation bytes pass as text then), eight bytes at a time but for the last few. In a
// word, the lowest byte marked is the first that stops the text (a zero byte marks the bytes above
// it only), found without a branch for each byte.
const uint8_t* skip_plain_text(const uint8_t* at, const uint8_t* end, bool continuations) {
  constexpr uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080, escapes = ones * esc;
  // A byte from 0xC0 has its two top bits set; with `continuations` only those bytes stop.
  const uint64_t second_bits = continuations ? ~uint64_t{0} : 0;
  for (uint64_t word; end - at >= 8; at += 8) {
    std::memcpy(&word, at, sizeof word);
    const uint64_t zero_where_escape = word ^ escapes;
    const uint64_t stops =
        ((word & ((word << 1) | ~second_bits)) | ((zero_where_escape - ones) & ~zero_where_escape)) & highs;
    static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");
    if (stops != 0) return at + std::countr_zero(stops) / 8;
  }
  const uint8_t stop = continuations ? 0xC0 : 0x80;
  while (at < end && *at != esc && *at < stop) ++at;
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
        dcs_ = byte == 'P';
        request_size_ = 0;
      } else if (byte == '[') {
        state_ = state::csi_leader;
        separators_ = 0;
        value_ = 0;
        dropping_ = false;
        leader_ = false;
        mode_parameter_ = false;
        intermediates_ = 0;  // the escape's own are not the sequence's
      } else if (byte >= 0x30 && byte < 0x7F) {
        note_sets(byte);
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
        mode_parameter_ = mode_parameter_ || value_ == 4 || value_ == 6;
        if (separators_ == 0) first_value_ = value_;
        value_ = 0;
        if (!dropping_ && ++separators_ < max_parameters) return true;
        dropping_ = true;
        return false;
      }
      state_ = state::csi_intermediate;
      [[fallthrough]];
    case state::csi_intermediate:
      // Intermediates keep it open; a final byte ends it, anything else abandons it.
      if (byte > 0x2F) {
        note_final(byte);
        state_ = state::ground;
      } else
        add_intermediate(byte);
      return true;
  }
  return true;
}

const uint8_t* sequence_filter::take_parameters(const uint8_t* at, const uint8_t* end) {
  // Counted in locals: the members would be stored again for every digit.
  uint32_t value = value_;
  unsigned separators = separators_;
  bool mode_parameter = mode_parameter_;
  for (; at < end; ++at) {
    const uint8_t byte = *at;
    if (byte >= '0' && byte <= '9') {
      const uint32_t longer = value * 10 + uint32_t(byte - '0');
      if (longer > max_value) break;
      value = longer;
    } else if ((byte == ';' || byte == ':') && separators + 1 < max_parameters) {
      if (separators == 0) first_value_ = value;
      ++separators;
      mode_parameter = mode_parameter || value == 4 || value == 6;
      value = 0;
    } else {
      break;
    }
  }
  value_ = value;
  separators_ = separators;
  mode_parameter_ = mode_parameter;
  return at;
}

const uint8_t* sequence_filter::take_control_sequence(const uint8_t* at, const uint8_t* end) {
  state_ = state::csi_leader;
  separators_ = 0;
  value_ = 0;
  dropping_ = false;
  intermediates_ = 0;
  mode_parameter_ = false;
  leader_ = at < end && *at >= 0x3C && *at <= 0x3F;
  while (at < end && *at >= 0x3C && *at <= 0x3F) ++at;
  // Anything but a printable byte goes through step().
  if (at == end || *at < 0x20 || *at == del) return at;
  state_ = state::csi_parameters;
  at = take_parameters(at, end);
  if (at < end && *at >= 0x40 && *at < del && held_sequence(*at) == held::none) {
    note_final(*at);
    state_ = state::ground;
    ++at;
  }
  return at;
}

void sequence_filter::add_intermediate(uint8_t byte) { intermediates_ = intermediates_ == 0 ? byte : 0xFF; }

void sequence_filter::note_sets(uint8_t final) {
  // ESC ( ) * + designate G0 to G3 (ESC ( B too: in UTF-8 mode the parser's sets start out as
  // UTF-8); ESC N and ESC O take the next character from G2 or G3. Of the sets, the parser knows
  // the line-drawing (0) and British (A) ones, which show some ASCII as other characters, and
  // ASCII (B); it ignores the others, and only a full reset gives a set back to UTF-8. The rest
  // of a dropped escape never reached it.
  const bool known = final == '0' || final == 'A' || final == 'B';
  if (intermediates_ >= '(' && intermediates_ <= '+' && known) {
    const auto set = static_cast<uint8_t>(1u << (intermediates_ - '('));
    table_sets_ |= set;
    if (final != 'B')
      translating_sets_ |= set;
    else if (!swallowing_)
      translating_sets_ &= static_cast<uint8_t>(~set);
  }
  if (intermediates_ == 0 && (final == 'N' || final == 'O')) single_shift_ = true;
}

void sequence_filter::drop_sequence() {
  // The state stays, so that swallow() knows where the sequence ends.
  swallowing_ = state_ != state::ground;
  string_size_ = 0;
  string_handed_ = 0;
  string_cut_ = false;
}

sequence_filter::held sequence_filter::held_sequence(uint8_t byte) const {
  switch (state_) {
    case state::escape:
      if (byte == 'c') return intermediates_ == 0 ? held::full_reset : held::none;
      if (byte != '8') return held::none;
      return intermediates_ == '#' ? held::alignment
             : intermediates_ == 0 ? held::cursor_restore
                                   : held::none;
    case state::csi_leader:
    case state::csi_parameters:
    case state::csi_intermediate:
      if (leader_ && intermediates_ == 0 && (byte == 'h' || byte == 'l') && separators_ == 0 && value_ == 47)
        return held::old_alternate_screen;
      if (leader_) return byte == 'l' && intermediates_ == 0 ? held::private_mode_reset : held::none;
      if (byte == 'J' && intermediates_ == 0 && separators_ == 0 && value_ == 3)
        return held::erase_saved_lines;
      if (byte == 'b' && intermediates_ == 0) return held::repeat;
      if (byte == 'p' && intermediates_ == '!') return held::soft_reset;
      return held::none;
    default:
      return held::none;
  }
}

// The answer of next() put together from the front of the input: a span of it while every byte
// passes, else in scratch_ with the bytes dropped or replaced left out.
class sequence_filter::write {
 public:
  write(sequence_filter& filter, std::span<const uint8_t>& input)
      : at(input.data()),
        end(at + std::min(input.size(), max_write)),
        filter_(filter),
        input_(input),
        start_(at),
        run_(at) {}

  const uint8_t* at;      // the next byte to look at
  const uint8_t* end;     // where the write ends at the latest
  bool text_end = false;  // the last byte passed so far ends printed text

  // Ends the write before `at`, the input taken up to there.
  std::span<const uint8_t> finish() {
    consume(at);
    std::span<const uint8_t> out(run_, at);
    if (copied_ > 0) {
      append(run_, size_t(at - run_));
      out = {filter_.scratch_.data(), copied_};
    }
    if (!out.empty()) filter_.text_last_ = text_end;
    return out;
  }

  // Leaves [at, resume) out of the write with `with` in its place; false when the write has no
  // room for it.
  bool splice(const uint8_t* resume, std::span<const uint8_t> with) {
    if (copied_ + size_t(at - run_) + with.size() > max_write) return false;
    if (copied_ > 0 || at > run_ || !with.empty()) {
      append(run_, size_t(at - run_));
      append(with.data(), with.size());
    }
    run_ = at = resume;
    // The bytes after it pass one for one: no more of them than the write has room for.
    end = std::min(end, run_ + (max_write - copied_));
    return true;
  }

  // Where the byte at `p` (not before the last splice) stands in the write.
  size_t offset(const uint8_t* p) const { return copied_ + size_t(p - run_); }
  // Whether the write holds bytes before `at`.
  bool started() const { return at > run_ || copied_ > 0; }
  // Takes the input up to `to` (outside the write).
  void consume(const uint8_t* to) { input_ = input_.subspan(size_t(to - start_)); }

 private:
  void append(const uint8_t* from, size_t count) {
    if (count == 0) return;  // `from` may be null then
    std::memcpy(filter_.scratch_.data() + copied_, from, count);
    copied_ += count;
  }

  sequence_filter& filter_;
  std::span<const uint8_t>& input_;
  const uint8_t* const start_;
  const uint8_t* run_;  // the first byte of the write not yet copied
  size_t copied_ = 0;   // bytes of the write in scratch_
};

bool sequence_filter::ends_decoded_text(const write& out) {
  // libvterm decodes a character taken in a single shift on its own, and the ASCII after a
  // character from 0x80 as UTF-8, past a set designated for it: that matters where a set would
  // show ASCII as other characters.
  if (std::exchange(single_shift_, false)) return true;
  return translating_sets_ != 0 && out.at < out.end && *out.at >= 0x20 && *out.at < del;
}

bool sequence_filter::ends_plain_text(write& out, const uint8_t* text) {
  // A character taken in a single shift ends the write, and so does ASCII text that a character
  // that may be a combining mark follows while a set is decoded with a table: libvterm decodes
  // that character in a call of its own, and there it strands a mark after the last column as
  // at the start of a write.
  if (single_shift_) {
    const uint8_t* const shifted =
        std::find_if(text, out.at, [](uint8_t byte) { return byte >= 0x20 && byte != del; });
    if (shifted < out.at) {
      single_shift_ = false;
      out.at = shifted + 1;
      out.text_end = true;
      return true;
    }
  }
  return table_sets_ != 0 && out.text_end && out.at < out.end && *out.at >= first_mark_lead;
}

void sequence_filter::note_text_runs(const write& out, const uint8_t* text, const uint8_t* end) {
  // The text holds no ESC: a control, DEL or a byte from 0x80 ends a run. In a word of the low
  // seven bits, adding 0x60 leaves the high bit clear in a byte below 0x20 and adding 1 sets it in
  // DEL, with no carry between bytes.
  constexpr uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
  auto next_stop = [end](const uint8_t* at) {
    for (uint64_t word; end - at >= 8; at += 8) {
      std::memcpy(&word, at, sizeof word);
      const uint64_t low = word & ~highs;
      if (const uint64_t stops = (~(low + ones * 0x60) | (low + ones) | word) & highs)
        return at + std::countr_zero(stops) / 8;
    }
    while (at < end && *at >= 0x20 && *at < del) ++at;
    return at;
  };
  for (const uint8_t* at = text; at < end && text_run_count_ < text_runs_.size();) {
    const uint8_t* const stop = next_stop(at);
    if (size_t(stop - at) >= min_text_run)
      text_runs_[text_run_count_++] = {static_cast<uint16_t>(out.offset(at)),
                                       static_cast<uint16_t>(stop - at), mode_changes_};
    at = stop + 1;
  }
}

std::span<const uint8_t> sequence_filter::next(std::span<const uint8_t>& input) {
  alignment_ = false;
  erase_saved_lines_ = false;
  old_alternate_screen_ = 0;
  repeat_ = false;
  full_reset_ = false;
  refused_ = false;
  text_run_count_ = 0;
  if (string_handed_ > 0) {
    // What was handed on goes; an ESC kept for the byte after it stays.
    std::copy(string_.begin() + string_handed_, string_.begin() + string_size_, string_.begin());
    string_size_ -= string_handed_;
    string_handed_ = 0;
  }
  const std::span<const uint8_t> handed = swallowing_           ? swallow(input)
                                          : in_string()         ? take_string(input)
                                          : character_size_ > 0 ? take_character_rest(input)
                                                                : take_bytes(input);
  // A full reset gives every set back to UTF-8, and the modes back as they start.
  if (full_reset_) {
    table_sets_ = translating_sets_ = 0;
    ++mode_changes_;
  }
  note_sequence(handed);
  return handed;
}

void sequence_filter::note_sequence(std::span<const uint8_t> handed) {
  if (state_ == state::ground || swallowing_) {
    sequence_size_ = 0;
    return;
  }
  // A piece of a string's text reached the parser: it cannot be given again.
  if (string_cut_) sequence_size_ = sequence_.size() + 1;
  if (handed.empty() || string_cut_) return;
  // The sequence under way starts at the last ESC.
  if (const auto last = std::find(handed.rbegin(), handed.rend(), esc); last != handed.rend()) {
    sequence_size_ = 0;
    handed = handed.last(static_cast<size_t>(last - handed.rbegin()) + 1);
  }
  for (const uint8_t byte : handed) {
    if (byte < 0x20 && byte != esc) continue;  // the controls in it have acted
    if (sequence_size_ < sequence_.size()) sequence_[sequence_size_] = byte;
    sequence_size_ = std::min(sequence_size_ + 1, sequence_.size() + 1);
  }
}

std::span<const uint8_t> sequence_filter::take_string(std::span<const uint8_t>& input) {
  size_t taken = 0;
  while (taken < input.size()) {
    const uint8_t byte = input[taken++];
    const state before = state_;
    if (!step(byte)) continue;
    string_[string_size_++] = byte;
    if (before == state::string && state_ == state::string && byte >= 0x20 && byte != del &&
        request_size_ < request_.size())
      request_[request_size_++] = static_cast<char>(byte);
    // An ESC that does not end the string as ST ends it all the same and starts what follows.
    const bool ended = before == state::string_escape ? state_ != state::string_escape : !in_string();
    if (ended) {
      // The parser would take the last piece of a cut string for the whole string: a CAN ends it
      // unanswered, and so it ends a request that the screen answers.
      const bool cut = std::exchange(string_cut_, false);
      const bool by_bel = byte == bel && before == state::string;
      const bool by_st = byte == '\\' && before == state::string_escape;
      refused_ = !cut && (by_bel || by_st) && unknown_request();
      if (cut || refused_) {
        if (by_bel) string_[string_size_ - 1] = can;
        if (by_st) string_[--string_size_ - 1] = can;
      }
    }
    full_reset_ = ended && byte == 'c' && state_ == state::ground;
    if (in_string() && string_size_ < max_string) continue;
    // Ended, or a full piece: an ESC that may end the string waits for the byte after it.
    input = input.subspan(taken);
    if (in_string()) string_cut_ = true;
    string_handed_ = string_size_ - (state_ == state::string_escape ? 1 : 0);
    text_last_ = false;
    return {string_.data(), string_handed_};
  }
  input = input.subspan(taken);
  return {};
}

bool sequence_filter::unknown_request() const {
  // "$q" and what is asked for: the pen, the top and bottom or left and right margins, the
  // cursor's shape, protection.
  static constexpr std::string_view known[] = {"$qm", "$qr", "$qs", "$q q", "$q\"q"};
  const std::string_view request(request_.data(), request_size_);
  return dcs_ && request.starts_with("$q") &&
         std::find(std::begin(known), std::end(known), request) == std::end(known);
}

std::span<const uint8_t> sequence_filter::swallow(std::span<const uint8_t>& input) {
  // The parser was given a CAN in its place: the bytes up to its end go nowhere. An ESC that
  // starts another sequence reaches the parser, and that sequence goes on as usual.
  static constexpr std::array<uint8_t, 1> escape = {esc};
  size_t taken = 0;
  while (taken < input.size()) {
    const uint8_t byte = input[taken];
    const bool begins_another = state_ == state::string_escape
                                    ? byte == esc || (byte >= 0x20 && byte != '\\' && byte != del)
                                    : byte == esc && state_ != state::string;
    if (begins_another) {
      // After an ESC in a string, the byte is the next sequence's; else the ESC itself starts it.
      if (byte == esc) ++taken;
      swallowing_ = false;
      state_ = state::escape;
      intermediates_ = 0;
      input = input.subspan(taken);
      text_last_ = false;
      return escape;
    }
    ++taken;
    // A control inside a sequence (not a string) acts as it would have there: a line feed or a
    // carriage return still moves the cursor.
    const bool acts = byte < 0x20 && byte != 0 && byte != can && byte != sub && !in_string();
    step(byte);
    if (acts) {
      const std::span<const uint8_t> control = input.subspan(taken - 1, 1);
      input = input.subspan(taken);
      text_last_ = false;
      return control;
    }
    if (state_ == state::ground) {
      swallowing_ = false;
      break;
    }
  }
  input = input.subspan(taken);
  return {};
}

bool sequence_filter::broken_by_text(uint8_t byte) const {
  // libvterm's decoder shows U+FFFD for the broken character and then the ASCII, which leaves it
  // with nothing begun; in a set decoded with a table, ASCII goes to a decoder of its own.
  return byte >= 0x20 && byte < del && table_sets_ == 0 && !single_shift_;
}

std::span<const uint8_t> sequence_filter::take_character_rest(std::span<const uint8_t>& input) {
  // A character begun in the last input: whole, or one replacement character.
  const size_t whole = 1 + continuations(character_[0]);
  size_t taken = 0;
  for (; taken < input.size() && character_size_ < whole; ++taken) {
    if (!is_continuation(input[taken])) {
      // Broken by printable ASCII: it passes as it is with that byte, as it would in one input.
      const bool passes = broken_by_text(input[taken]);
      const size_t size = character_size_;
      if (passes) character_[character_size_] = input[taken];
      character_size_ = 0;
      input = input.subspan(passes ? taken + 1 : taken);
      text_last_ = true;
      single_shift_ = false;
      if (passes) return {character_.data(), size + 1};
      return replacement;
    }
    character_[character_size_++] = input[taken];
  }
  input = input.subspan(taken);
  if (character_size_ < whole) return {};
  character_size_ = 0;
  text_last_ = true;
  single_shift_ = false;
  if (is_c1_control(character_.data())) return replacement;
  return {character_.data(), whole};
}

std::optional<std::span<const uint8_t>> sequence_filter::take_character(write& out) {
  // libvterm's decoders carry a character they could not finish into the next text, and then
  // write one code point past their buffer: only whole characters pass.
  const uint8_t* const at = out.at;
  const size_t needed = continuations(*at);
  const uint8_t* past = at + 1;
  if (out.end - at >= 8) {
    // The continuation bytes after the lead byte, counted in a word: a zero byte in `others`
    // is a continuation byte.
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    constexpr uint64_t tops = 0xC0C0C0C0C0C0C0C0, continued = 0x8080808080808080;
    const uint64_t others = ((word & tops) ^ continued) >> 8;
    const size_t run = others == 0 ? 7 : size_t(std::countr_zero(others)) / 8;
    past += std::min(run, needed);
  } else {
    while (past < out.end && past <= at + needed && is_continuation(*past)) ++past;
  }
  const bool whole = past == at + needed + 1;
  if (whole && !is_c1_control(at)) {
    out.at = past;
    out.text_end = true;
    return std::nullopt;
  }
  if (!whole && past < out.end && broken_by_text(*past)) {
    // It passes as it is, with the ASCII after it in the same write.
    out.at = past;
    out.text_end = true;
    return std::nullopt;
  }
  if (whole || past < out.end) {
    // A C1 control, or broken by the byte at `past`: one replacement character for it.
    if (!out.splice(past, replacement)) return out.finish();
    out.text_end = true;
    return std::nullopt;
  }
  // It may go on in the next input.
  if (out.started()) return out.finish();
  character_size_ = size_t(out.end - at);
  std::copy(at, out.end, character_.begin());
  out.consume(out.end);
  return std::span<const uint8_t>{};
}

std::span<const uint8_t> sequence_filter::hand_on_alone(write& out, held sequence) {
  // The parser has taken everything before it when this byte reaches it.
  if (out.started()) return out.finish();
  if (sequence == held::soft_reset)
    ++mode_changes_;
  else if (state_ != state::escape)
    note_final(*out.at);
  state_ = state::ground;
  out.consume(out.at + 1);
  alignment_ = sequence == held::alignment;
  erase_saved_lines_ = sequence == held::erase_saved_lines;
  old_alternate_screen_ = sequence == held::old_alternate_screen ? *out.at : 0;
  full_reset_ = sequence == held::full_reset;
  text_last_ = false;
  if (sequence == held::repeat && !repeatable_) return cancel;
  repeat_ = sequence == held::repeat;
  if (repeat_ && separators_ == 0) first_value_ = value_;
  if (sequence == held::soft_reset) repeatable_ = false;
  return {out.at, 1};
}

std::span<const uint8_t> sequence_filter::take_bytes(std::span<const uint8_t>& input) {
  write out(*this, input);
  while (out.at < out.end) {
    if (state_ == state::ground) {
      // Continuation bytes that no character takes pass as they are (libvterm shows U+FFFD for
      // each), unless the parser decodes what follows them in a call of its own.
      const bool continuations_pass = table_sets_ == 0 && !single_shift_;
      const uint8_t* const text = out.at;
      if ((out.at = skip_plain_text(out.at, out.end, continuations_pass)) > text) {
        out.text_end = out.at[-1] >= 0x20 && out.at[-1] != del;
        if (continuations_pass && size_t(out.at - text) >= min_text_run) note_text_runs(out, text, out.at);
        if (ends_plain_text(out, text)) break;
      }
      if (out.at == out.end) break;
      if (continuations(*out.at) > 0) {
        // A mark that starts text after a control or a sequence may find no character to join,
        // and then takes the cursor's cell: the write ends after it, for the screen to move the
        // cursor past it. A broken character is no mark: libvterm shows U+FFFD for it.
        const uint8_t* const lead = out.at;
        const bool may_stand_alone = *lead >= first_mark_lead && !(out.started() ? out.text_end : text_last_);
        if (std::optional<std::span<const uint8_t>> answer = take_character(out)) return *answer;
        const bool whole = size_t(out.at - lead) == 1 + continuations(*lead);
        if (ends_decoded_text(out) || (may_stand_alone && whole && out.at < out.end)) break;
        continue;
      }
      if (*out.at != esc) {
        ++out.at;  // no character starts with it: libvterm shows a replacement character
        out.text_end = true;
        if (ends_decoded_text(out)) break;
        continue;
      }
      out.text_end = false;
      if (out.end - out.at >= 2 && out.at[1] == '[') {
        out.at = take_control_sequence(out.at + 2, out.end);
        continue;
      }
    } else if (state_ == state::csi_parameters && !dropping_) {
      out.at = take_parameters(out.at, out.end);
      if (out.at == out.end) break;
    }
    if (const held sequence = held_sequence(*out.at); sequence != held::none)
      return hand_on_alone(out, sequence);
    if (!step(*out.at)) {
      out.splice(out.at + 1, {});  // always has room: nothing takes the byte's place
      continue;
    }
    ++out.at;
    // The string's own bytes are held from here until it ends.
    if (state_ == state::string) break;
  }
  return out.finish();
}

}  // namespace vuvurizo::detail
