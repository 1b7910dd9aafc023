// Stands between the device and libvterm's parser and keeps every write within what that parser
// holds safely:
// - a control sequence keeps its first 16 parameters (the parser's array has 16 slots and it
//   writes past them), and a parameter stops growing at `max_value` (the parser adds counts to
//   positions in `int`; an overflow hands out rectangles that end before they start);
// - a write is at most `max_write` bytes (the parser's text and title handlers put a whole write
//   on the stack);
// - a control string (OSC, DCS) reaches the parser in one write from the byte after its
//   introducer to the byte that ends it (the parser acts on a status request only when its text
//   comes in one write); one longer than `max_string` comes in pieces of that size, cut at the same
//   places however the input was read, and ends with a CAN in place of its terminator (the parser
//   would act on its last piece alone);
// - a status request (DCS $ q) that the parser does not know ends with a CAN in place of its
//   terminator (the parser's answer to it reads an argument its format was not given), and the
//   screen answers it (`last_was_refused_request`);
// - the ESC that may end a string reaches the parser in one write with the byte after it, no
//   control between them (else the parser measures the string's end to before its start);
// - a UTF-8 character reaches it whole in one write, a broken one as U+FFFD (its decoders carry a
//   broken start into later text and then write one code point past their buffer) unless printable
//   ASCII that ends it follows it in the same write, and a C1 control written as UTF-8 as U+FFFD
//   (the parser prints it one column wide and moves the cursor back);
// - REP (CSI b) repeats the last character the parser printed and loops for ever when that is
//   nothing or has no width: it reaches the parser alone, after the bytes before it, and only when
//   the screen has said there is a character to repeat (`set_repeatable`), else a CAN takes its
//   place; the final bytes of DECALN (ESC # 8) and DECSTR (CSI ! p) also go alone, so that the
//   screen can tell the alignment pattern's glyphs from printed ones (`last_was_alignment`), and
//   nothing printed before a soft reset is repeated after it; so do those of the sequences the
//   parser does not act on and the screen does: erasing the saved lines (CSI 3 J) and the first
//   mode of the alternate screen (CSI ? 47 h and l);
// - DECRC (ESC 8) ends its write: the parser restores the cursor where it was saved, also outside
//   a screen that has since become smaller, and the screen moves it inside before anything else;
//   and so do a private mode reset (CSI ? … l; leaving the alternate screen restores the cursor
//   too, which the screen then moves with the main screen's text) and a full reset (ESC c), after
//   which the screen saves the cursor anew;
// - where the parser decodes text in more than one call, a write ends there too: after a character
//   taken in a single shift (ESC N, ESC O); before printable ASCII after a byte from 0x80 while
//   a set that shows ASCII as other characters is designated (ESC ( 0 and the like: it decodes
//   that ASCII as UTF-8, past the set); and, while any set is one it decodes with a table of its
//   own, before a byte that may start a combining mark after printable ASCII (a mark that starts
//   a call of its own, after a character in the last column, wraps the line where the screen
//   drops a mark that starts a write). Only a full reset gives the sets back to UTF-8.
// - a character that may be a combining mark (from U+0300) ends its write when it starts text
//   after a control or a sequence: with no character to join, the parser puts it in the cursor's
//   cell and leaves the cursor there, and the screen moves it on before the next character.
// It also tells where the write holds runs of printable ASCII that the parser prints one for one
// (between sequences, while every set shows ASCII as ASCII): the screen may write their middle
// itself.
// Follows the parser's states byte for byte inside a sequence and scans plain text for ESC and
// bytes from 0x80; bytes pass through as spans of the input, uncopied, until a byte is dropped or
// replaced: the rest of that write is then copied around the gap, so that broken input does not
// cost the parser a write for every gap. A string's bytes are copied while it is held. The parser
// runs in UTF-8 mode, where bytes from 0x80 are text, never 8-bit controls; ESC X, ESC ^ and ESC _
// start no strings in it (it prints what follows them).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vuvurizo::detail {

class sequence_filter {
 public:
  static constexpr unsigned max_parameters = 16;
  static constexpr uint32_t max_value = 65535;
  static constexpr size_t max_write = 16 * 1024;
  static constexpr size_t max_string = 4 * 1024;

  // Takes bytes from the front of `input` (at least one while there are any, unless it hands on
  // an ESC held back before them) and answers what to hand to the parser for them: a part of
  // them, a held-back character or string completed by them, or nothing when they are dropped or
  // held back.
  std::span<const uint8_t> next(std::span<const uint8_t>& input);

  // Whether the parser holds a character that REP may repeat.
  void set_repeatable(bool repeatable) { repeatable_ = repeatable; }
  // Whether the last answer of next() was the final byte of DECALN, alone.
  bool last_was_alignment() const { return alignment_; }
  // Whether the last answer of next() was the final byte of REP, alone, and how many copies it
  // asks for (its first parameter, at least 1).
  bool last_was_repeat() const { return repeat_; }
  uint32_t repeat_count() const { return std::max<uint32_t>(first_value_, 1); }
  // Whether the last answer of next() ended a status request that the parser does not know.
  bool last_was_refused_request() const { return refused_; }
  // Whether the last answer of next() was the final byte of CSI 3 J, alone.
  bool last_was_erase_saved_lines() const { return erase_saved_lines_; }
  // The final byte of CSI ? 47 h or l when the last answer of next() was that byte alone, else 0.
  uint8_t last_old_alternate_screen() const { return old_alternate_screen_; }
  // Whether the last answer of next() ended with a full reset.
  bool last_was_full_reset() const { return full_reset_; }
  // Whether the last bytes handed on (in a write that was not empty) ended with printed text.
  bool ended_in_text() const { return text_last_; }
  // The parser's cursor left the text the last bytes ended with (a resize moved it).
  void leave_text() { text_last_ = false; }
  // A run of printable ASCII (0x20 to 0x7E) in the last answer of next(), at least
  // `min_text_run` bytes long, that the parser prints one for one as ASCII; `mode_changes` is
  // mode_changes() where it starts.
  struct text_run {
    uint16_t offset;
    uint16_t length;
    uint32_t mode_changes;
  };
  static constexpr size_t min_text_run = 8;
  // The runs of the last answer, in order (not every one when it holds very many).
  std::span<const text_run> text_runs() const { return {text_runs_.data(), text_run_count_}; }
  // Counts the sequences handed on that may have set or reset the insert or the origin mode
  // (SM, RM, DECSET or DECRST with a parameter 4 or 6), or reset the terminal.
  uint32_t mode_changes() const { return mode_changes_; }
  // Whether the input is between sequences, outside the rest of a dropped one too (the parser may
  // take bytes of the screen's own).
  bool at_rest() const { return state_ == state::ground; }
  // The bytes of the sequence or string under way that the parser has taken, its controls left
  // out, when they can be given to it again after a CAN (none of a string's text has gone on).
  std::optional<std::span<const uint8_t>> sequence_taken() const {
    if (state_ == state::ground || swallowing_ || sequence_size_ > sequence_.size()) return std::nullopt;
    return std::span<const uint8_t>(sequence_.data(), sequence_size_);
  }
  // Forgets the sequence or string under way and what is held of it, controls in a string too;
  // the parser is to be given a CAN alone. The rest of it, up to its end, is swallowed, but for
  // the C0 controls of a sequence that is no string: they pass, each alone.
  void drop_sequence();

 private:
  enum class state : uint8_t {
    ground,
    escape,
    csi_leader,
    csi_parameters,
    csi_intermediate,
    string,
    string_escape,
  };

  // The sequences whose final byte goes to the parser on its own.
  enum class held : uint8_t {
    none,
    repeat,
    alignment,
    soft_reset,
    cursor_restore,
    private_mode_reset,
    full_reset,
    erase_saved_lines,
    old_alternate_screen
  };
  class write;  // the answer of next() being put together from the input

  // next() in a string, with a character begun in the last input, and otherwise.
  std::span<const uint8_t> take_string(std::span<const uint8_t>& input);
  // next() in the rest of a dropped sequence or string.
  std::span<const uint8_t> swallow(std::span<const uint8_t>& input);
  std::span<const uint8_t> take_character_rest(std::span<const uint8_t>& input);
  std::span<const uint8_t> take_bytes(std::span<const uint8_t>& input);
  // Whether a broken UTF-8 character that `byte` ends passes as it is, with `byte` after it in the
  // same write (else it becomes U+FFFD).
  bool broken_by_text(uint8_t byte) const;
  // At a UTF-8 lead byte: passes the character or its replacement; answers what to hand on when
  // the write ends there.
  std::optional<std::span<const uint8_t>> take_character(write& out);
  // Hands on the final byte of a held sequence alone, or first the bytes before it.
  std::span<const uint8_t> hand_on_alone(write& out, held sequence);
  bool in_string() const { return state_ == state::string || state_ == state::string_escape; }
  // Notes what of the sequence under way `handed` gives the parser.
  void note_sequence(std::span<const uint8_t> handed);
  // Whether the string just ended is a status request the parser does not answer itself.
  bool unknown_request() const;

  // Moves on by one byte; answers whether the byte passes.
  bool step(uint8_t byte);
  // Moves on over the digits and separators of parameters that are kept, as step() would, up to
  // the first other byte.
  const uint8_t* take_parameters(const uint8_t* at, const uint8_t* end);
  // Moves on over a control sequence from the byte after its "ESC [" as step() would, as far as
  // its leader, kept parameters and final byte go.
  const uint8_t* take_control_sequence(const uint8_t* at, const uint8_t* end);
  held held_sequence(uint8_t byte) const;  // the one that `byte` ends, if any
  void add_intermediate(uint8_t byte);
  // At the final byte of an escape: notes a set designated or a single shift.
  void note_sets(uint8_t final);
  // Whether the write ends at `out.at`: after a character from 0x80 or after plain text from
  // `text`, where the parser would decode what follows in a call of its own.
  bool ends_decoded_text(const write& out);
  bool ends_plain_text(write& out, const uint8_t* text);
  // Notes the runs of printable ASCII in plain text [text, end) that the write passes.
  void note_text_runs(const write& out, const uint8_t* text, const uint8_t* end);
  // At the final byte of a control sequence: counts it when it may set or reset a mode.
  void note_final(uint8_t byte) {
    if ((byte == 'h' || byte == 'l') && (mode_parameter_ || value_ == 4 || value_ == 6)) ++mode_changes_;
  }

  state state_ = state::ground;
  unsigned separators_ = 0;      // in the current control sequence
  uint32_t value_ = 0;           // of its current parameter
  uint32_t first_value_ = 0;     // of its first parameter, once a separator ended it
  bool dropping_ = false;        // parameters past the last one kept
  bool leader_ = false;          // in the control sequence
  uint8_t intermediates_ = 0;    // of the sequence: none, the only one, or 0xFF for more
  bool mode_parameter_ = false;  // a parameter of the sequence before the current one is 4 or 6
  uint32_t mode_changes_ = 0;
  std::array<text_run, max_write / 16> text_runs_;
  size_t text_run_count_ = 0;
  bool repeatable_ = false;
  bool alignment_ = false;
  bool erase_saved_lines_ = false;
  uint8_t old_alternate_screen_ = 0;
  bool repeat_ = false;
  bool full_reset_ = false;
  bool refused_ = false;
  bool dcs_ = false;  // the string under way is a DCS
  // The first bytes of the string under way, the C0 controls left out as the parser leaves them.
  std::array<char, 5> request_{};
  size_t request_size_ = 0;
  bool swallowing_ = false;              // the rest of a dropped sequence or string
  std::array<uint8_t, 128> sequence_{};  // what the parser took of the sequence under way
  size_t sequence_size_ = 0;             // past the array's size when it does not fit
  bool string_cut_ = false;              // a piece of the string was handed on before its end
  bool text_last_ = false;
  // G0 to G3 (bits 0 to 3) that the parser decodes with a table of its own (not UTF-8), and of
  // them those that show ASCII as other characters.
  uint8_t table_sets_ = 0;
  uint8_t translating_sets_ = 0;
  bool single_shift_ = false;               // the next character comes from G2 or G3
  size_t character_size_ = 0;               // bytes of a UTF-8 character begun, not yet handed on
  std::array<uint8_t, 6> character_{};      // its bytes
  size_t string_size_ = 0;                  // bytes of a string held back
  size_t string_handed_ = 0;                // of them, handed on by the last answer
  std::array<uint8_t, max_string> string_;  // the string's bytes
  std::array<uint8_t, max_write> scratch_;  // a write with bytes dropped or replaced
};

}  // namespace vuvurizo::detail
