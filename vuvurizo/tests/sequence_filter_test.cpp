// The filter in front of libvterm's parser: what it drops, and that it drops the same bytes however
// the input is split.
#include "vuvurizo/terminal/detail/sequence_filter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vuvurizo::detail {
namespace {
using namespace std::string_literals;

std::string repeat(const std::string& part, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += part;
  return out;
}

// Everything the filter hands on for `pieces` fed one after the other.
std::string filtered(sequence_filter& filter, const std::vector<std::string>& pieces) {
  // next() takes what it has dealt with off the front of `input`, so the loop ends when the piece
  // is used up and not at an empty run: a run is empty while the filter holds bytes back for a
  // later call.
  std::string out;
  for (const std::string& piece : pieces) {
    std::span<const uint8_t> input(reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
    while (!input.empty()) {
      std::span<const uint8_t> run = filter.next(input);
      EXPECT_LE(run.size(), sequence_filter::max_write);
      out.append(reinterpret_cast<const char*>(run.data()), run.size());
    }
  }
  return out;
}

// One input and what must come out of it. As an empty `output` stands for the input unchanged, a
// case whose whole input is dropped cannot be written this way.
struct filter_case {
  const char* what;
  std::string input;
  std::string output;  // empty: the input unchanged
};

const std::string csi = "\x1b[";
// It ends right after a separator, so each case adds the sixteenth parameter itself: kept_15 +
// "1m" is full, and one more separator would start a seventeenth.
const std::string kept_15 = repeat("1;", 15);  // fifteen separators: sixteen parameters

// Two cases traced. repeat("1:2;", 8) has sixteen separators: seven groups and "1:" hold the first
// fifteen, the 2 is the sixteenth parameter, and the last semicolon and the 3 are dropped while
// the final m passes. In "2147483646" the digits pass up to 21474, because an 8 after them would
// make 214748, above the largest value of 65535; no later digit can fit either. 65535 itself
// passes whole, and 65536 loses its last digit.
const filter_case cases[] = {
    {"sixteen parameters pass", csi + kept_15 + "1m", ""},
    {"the separator of a 17th parameter and all after it are dropped", csi + kept_15 + "2;3;4:5m",
     csi + kept_15 + "2m"},
    {"colons count as separators", csi + "?" + repeat("1:", 15) + "2:3l",
     csi + "?" + repeat("1:", 15) + "2l"},
    {"both separators mixed", csi + repeat("1:2;", 8) + "3m", csi + repeat("1:2;", 7) + "1:2m"},
    {"intermediates and the final byte after dropped parameters pass", csi + kept_15 + "1;2;3 q",
     csi + kept_15 + "1 q"},
    {"controls inside a sequence pass and count for nothing",
     csi + repeat("1;\r", 16) + "1" + "\0\x7f"s + "m", csi + repeat("1;\r", 15) + "1\r" + "\0\x7f"s + "m"},
    {"CAN abandons a sequence and the next one counts afresh",
     csi + repeat("1;", 10) + "\x18" + csi + kept_15 + "1m", ""},
    {"SUB abandons a sequence while dropping", csi + repeat("1;", 20) + "\032x" + csi + kept_15 + "1m",
     csi + kept_15 + "1\032x" + csi + kept_15 + "1m"},
    {"ESC abandons a sequence", csi + repeat("1;", 10) + "\x1b" + csi + kept_15 + "1m", ""},
    {"separators in an OSC string are text", "\x1b]0;" + repeat(";", 40) + "\a", ""},
    {"separators in a DCS string are text", "\x1bP" + repeat(";", 40) + "\x1b\\", ""},
    {"a CSI after an ESC in a string is a CSI", "\x1b]0;t\x1b[" + kept_15 + ";m",
     "\x1b]0;t\x1b[" + kept_15 + "m"},
    {"controls between an ESC and the end of a string are dropped", "\x1b]0;a\x1b\x01\0\x7f\\x"s,
     "\x1b]0;a\x1b\\x"},
    {"BEL ends a string, and a CSI follows", "\x1b]0;t\a" + csi + kept_15 + ";m",
     "\x1b]0;t\a" + csi + kept_15 + "m"},
    {"8-bit CSI is text in UTF-8", "\x9b" + repeat("1;", 20) + "m", ""},
    {"a byte past the parameters abandons the sequence", csi + "1 " + repeat(";", 20) + "m", ""},
    {"a parameter stops growing at the largest value", csi + "2147483646X", csi + "21474X"},
    {"leading zeros add nothing to a value", csi + "0000065535;65536m", csi + "0000065535;6553m"},
    {"whole UTF-8 characters pass", "a\u00E9\u4E2D\U0001F600b", ""},
    {"a broken character becomes U+FFFD, but passes where printable ASCII ends it",
     "\xE4\xB8"s + "a\xC3\xC3\xA9\xE4\x7F\xF0\x9F\xFE", "\xE4\xB8"s + "a\uFFFD\u00E9\uFFFD\x7F\uFFFD\xFE"},
    {"a control breaks a character", "\xC3\r\xA9", "\uFFFD\r\xA9"},
    {"characters of two to six bytes pass with text after them",
     "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xF8\x88\x80\x80\x80\xFC\x84\x80\x80\x80\x80"s + "abcdefgh", ""},
    {"characters broken before their last byte, with text after them",
     "\xF0\x9F\x98"s + "abcdefgh" + "\xFC\x84\x80\x80\x80" + "12345678" + "\xE4\xE4\xB8\xAD" + "abcdefgh",
     "\xF0\x9F\x98"s + "abcdefgh" + "\xFC\x84\x80\x80\x80" + "12345678" + "\uFFFD\u4E2D" + "abcdefgh"},
    {"continuation bytes past a whole character pass", "\xC3\xA9\xA9\xA9\xA9\xA9\xA9\xA9\xA9"s + "abcdefgh",
     ""},
    {"bytes no character starts with pass", "\x80\xBF\xFE\xFF", ""},
    {"ESC, an intermediate and [ make a CSI", "\x1b([" + kept_15 + ";m", "\x1b([" + kept_15 + "m"},
    {"a C1 control written as UTF-8 becomes U+FFFD", "a\xC2\x85\xC2\x9F\xC2\xA0", "a\uFFFD\uFFFD\u00A0"},
    {"a C1 control before text becomes U+FFFD", "\xC2\x85"s + "abcdefgh", "\uFFFD"s + "abcdefgh"},
    {"REP with nothing to repeat becomes CAN", "x" + csi + "5b" + csi + "b",
     "x" + csi + "5\x18" + csi + "\x18"},
    {"REP with a leader or an intermediate is another sequence", csi + "?5b" + csi + "5 b", ""},
    {"REP after an escape's intermediate is REP", "\x1b#[b", "\x1b#[\x18"},
    {"DECALN passes", "\x1b#8\x1b(8", ""},
};

TEST(SequenceFilter, DropsWhatTheParserCannotHold) {
  for (const filter_case& c : cases) {
    // A new filter for each case, since a sequence or string left open by one input would change
    // how the next is read. Until set_repeatable(true) is called, a filter treats REP as having
    // nothing to repeat, even after the x in its case.
    sequence_filter filter;
    EXPECT_EQ(filtered(filter, {c.input}), c.output.empty() ? c.input : c.output) << c.what;
  }
}

TEST(SequenceFilter, InputSplitAnywhereGivesTheSameBytes) {
  for (const filter_case& c : cases) {
    const std::string whole = c.output.empty() ? c.input : c.output;
    // Each cut inside an escape, a parameter list or a character makes the filter carry its state
    // from one call to the next. The cuts at 0 and at the end give an empty piece, for which
    // filtered() makes no call.
    for (size_t at = 0; at <= c.input.size(); ++at) {
      sequence_filter filter;
      EXPECT_EQ(filtered(filter, {c.input.substr(0, at), c.input.substr(at)}), whole)
          << c.what << " at " << at;
    }
    // One byte to a piece cuts at all places at once, so the state has to last over many calls and
    // not just one. Building each string from a count and a byte keeps NUL bytes.
    std::vector<std::string> bytes;
    for (char byte : c.input) bytes.emplace_back(1, byte);
    sequence_filter filter;
    EXPECT_EQ(filtered(filter, bytes), whole) << c.what << " byte by byte";
  }
}

TEST(SequenceFilter, HandsOnACharacterSplitAcrossInputsInOneWrite) {
  const std::string character = "\U0001F600";
  for (size_t at = 1; at < character.size(); ++at) {
    sequence_filter filter;
    std::vector<std::string> writes;
    // For a cut at 2 the pieces are "a\xF0\x9F" and "\x98\x80b". Neither input holds the whole
    // character, so the filter hands on "a", keeps two bytes, and later gives all four in a write
    // of their own.
    for (const std::string& piece : {"a" + character.substr(0, at), character.substr(at) + "b"}) {
      std::span<const uint8_t> input(reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
      while (!input.empty())
        if (std::span<const uint8_t> run = filter.next(input); !run.empty())
          writes.emplace_back(reinterpret_cast<const char*>(run.data()), run.size());
    }
    EXPECT_EQ(writes, (std::vector<std::string>{"a", character, "b"})) << at;
  }
}

// The writes the filter hands on for `pieces` fed one after the other.
std::vector<std::string> writes_of(sequence_filter& filter, const std::vector<std::string>& pieces) {
  // Unlike filtered(), this keeps the borders between writes, for the tests where it matters which
  // bytes reach the parser together. Empty runs are left out: they only mean that the filter is
  // holding bytes.
  std::vector<std::string> writes;
  for (const std::string& piece : pieces) {
    std::span<const uint8_t> rest(reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
    while (!rest.empty())
      if (std::span<const uint8_t> run = filter.next(rest); !run.empty())
        writes.emplace_back(reinterpret_cast<const char*>(run.data()), run.size());
  }
  return writes;
}

std::vector<std::string> writes_of(sequence_filter& filter, const std::string& input) {
  // Naming the vector type sends the call to the overload above; a bare {input} could be read as a
  // string and call this one again.
  return writes_of(filter, std::vector<std::string>{input});
}

TEST(SequenceFilter, HandsOnRepAlignmentAndSoftResetAloneAfterTheBytesBeforeThem) {
  sequence_filter filter;
  // Without this the first REP below would become CAN. The byte that completes REP, the alignment
  // or the soft reset is a write by itself, and the start of its sequence goes out with the text
  // before it: "ab" and CSI 3 first, then b.
  filter.set_repeatable(true);
  EXPECT_EQ(writes_of(filter, "ab" + csi + "3b" + "c\x1b#8d"),
            (std::vector<std::string>{"ab" + csi + "3", "b", "c\x1b#", "8", "d"}));
  // With a soft reset before it, REP has nothing to repeat any more. Its final b is replaced by
  // CAN, which makes the parser abandon the sequence, and that byte still goes alone.
  EXPECT_EQ(writes_of(filter, "x" + csi + "!p" + csi + "b"),
            (std::vector<std::string>{"x" + csi + "!", "p", csi, "\x18"}));
}

TEST(SequenceFilter, HandsOnAStringInOneWriteOrInPiecesCutAtTheSamePlacesHoweverItIsRead) {
  const size_t piece = sequence_filter::max_string;
  const std::string a(piece, 'a');
  // The introducer goes out by itself, and a string that fits in a piece follows whole with its
  // end. Since a.substr(1) is one byte short of a piece, the ESC after it falls on the piece's
  // last place. Whether it begins ST, a reset or a control sequence shows only with the next byte,
  // so the piece goes out without it and the ESC is dealt with in the next write.
  const struct {
    const char* what;
    std::string input;
    std::vector<std::string> writes;
  } cases[] = {
      {"a status request", "\x1bP$qm\x1b\\x", {"\x1bP", "$qm\x1b\\", "x"}},
      {"a title ended by BEL", "\x1b]0;t\ax", {"\x1b]", "0;t\a", "x"}},
      {"controls inside", "\x1bP$q\r\0m\x1b\x01\\"s, {"\x1bP", "$q\r\0m\x1b\\"s}},
      {"ended by CAN", "\x1bPab\x18x", {"\x1bP", "ab\x18", "x"}},
      {"ended by another string", "\x1b]0;t\x1bP$qm\a", {"\x1b]", "0;t\x1bP$qm\a"}},
      {"ended by a control sequence", "\x1b]0;t\x1b[m", {"\x1b]", "0;t\x1b[", "m"}},
      // The parser would take its last piece for all of it: a CAN ends it in place of BEL or ST.
      {"longer than a piece", "\x1b]" + a + a + "bc\ax", {"\x1b]", a, a, "bc\x18", "x"}},
      {"an ESC at the end of a piece waits for the byte after it",
       "\x1b]" + a.substr(1) + "\x1b\\x",
       {"\x1b]", a.substr(1), "\x18", "x"}},
      {"longer than a piece, ended by a full reset",
       "\x1bP" + a +
           "\x1b"
           "cx",
       {"\x1bP", a,
        "\x1b"
        "c",
        "x"}},
      {"an ESC at the end of a piece before a control sequence",
       "\x1b]" + a.substr(1) + "\x1b[m",
       {"\x1b]", a.substr(1), "\x1b[", "m"}},
  };
  for (const auto& c : cases) {
    // Cut anywhere after the string's introducer (the parser takes one cut before it alike).
    for (size_t at = 2; at <= c.input.size(); ++at) {
      sequence_filter filter;
      ASSERT_EQ(writes_of(filter, {c.input.substr(0, at), c.input.substr(at)}), c.writes)
          << c.what << " at " << at;
    }
    // The introducer stays whole here too, as in the loop above.
    std::vector<std::string> bytes{c.input.substr(0, 2)};
    for (char byte : c.input.substr(2)) bytes.emplace_back(1, byte);
    sequence_filter filter;
    EXPECT_EQ(writes_of(filter, bytes), c.writes) << c.what << " byte by byte";
    // No case ends inside a string or a sequence, so nothing may be held back, even where a CAN
    // was put in place of the string's end.
    EXPECT_TRUE(filter.at_rest()) << c.what;
  }
}

TEST(SequenceFilter, CutsTextBetweenSetsOnlyWhereTheParserDecodesItApart) {
  // "é" then ASCII, then a combining mark: only a set shown otherwise than ASCII cuts before the
  // ASCII, and only a set decoded with a table before the mark.
  const std::string text = "\u00E9ab\u0301";
  // ESC ) designates a set into G1, which plain text does not use until it is shifted in, yet the
  // line drawing case is cut all the same: designating is enough. Putting ASCII back in its place
  // leaves only the cut before the mark. A soft reset keeps both cuts, and a full reset removes
  // both, so the text goes out in one write as if no set had been designated.
  const struct {
    const char* what;
    std::string input;
    std::vector<std::string> writes;
  } cases[] = {
      {"no set designated", text, {text}},
      {"a set the parser does not know", "\x1b(Z" + text, {"\x1b(Z" + text}},
      {"ASCII", "\x1b(B" + text, {"\x1b(B\u00E9ab", "\u0301"}},
      {"line drawing", "\x1b)0" + text, {"\x1b)0\u00E9", "ab", "\u0301"}},
      {"line drawing, then ASCII in its place", "\x1b(0\x1b(B" + text, {"\x1b(0\x1b(B\u00E9ab", "\u0301"}},
      {"line drawing, then a soft reset",
       "\x1b(0\x1b[!p" + text,
       {"\x1b(0\x1b[!", "p", "\u00E9", "ab", "\u0301"}},
      {"line drawing, then a full reset", "\x1b(0\033c" + text, {"\x1b(0\x1b", "c", text}},
  };
  for (const auto& c : cases) {
    sequence_filter filter;
    filter.set_repeatable(true);
    EXPECT_EQ(writes_of(filter, c.input), c.writes) << c.what;
  }
}

TEST(SequenceFilter, EndsAWriteAfterAMarkThatStartsTextButNotAfterABrokenCharacter) {
  // After a control, a mark may find no character to join: the screen moves the cursor past it
  // before the next write. A broken character is no mark: libvterm shows U+FFFD for it.
  const struct {
    std::string input;
    std::vector<std::string> writes;
  } cases[] = {
      {"\r\u0301x", {"\r\u0301", "x"}},
      {"\r\u20D0x", {"\r\u20D0", "x"}},
      {"\r\xCC"s + "ax", {"\r\xCC"s + "ax"}},
      {"\r\xE2\x83"s + "x\r\xF0\x9D\x85\r", {"\r\xE2\x83"s + "x\r\uFFFD\r"}},
  };
  // The broken inputs are marks cut short: U+0301 is CC 81 and U+20D0 is E2 83 90, so their first
  // bytes alone look like the start of a mark. Only a finished mark may end the write. Broken by
  // printable ASCII the bytes pass as they are, and broken by CR they become U+FFFD.
  for (const auto& c : cases) {
    sequence_filter filter;
    EXPECT_EQ(writes_of(filter, c.input), c.writes) << testing::PrintToString(c.input);
  }
}

TEST(SequenceFilter, TellsWhetherTheLastWriteEndedWithText) {
  const struct {
    std::string input;
    // Whether the last thing handed on is printed. DEL prints nothing and so is no text, and
    // neither is the end of a sequence or a string, whatever text came before it.
    bool text;
  } cases[] = {{"ab", true},
               {"a\r", false},
               {"a" + csi + "1m", false},
               {"\u00E9", true},
               {"\xC3"
                "a",
                true},
               {"\x1b]0;t\a", false},
               {"a\x7f", false}};
  for (const auto& c : cases) {
    sequence_filter filter;
    writes_of(filter, c.input);
    EXPECT_EQ(filter.ended_in_text(), c.text) << testing::PrintToString(c.input);
  }
}

TEST(SequenceFilter, PutsBrokenInputTogetherInFewBoundedWrites) {
  // Each broken character grows from one byte to three; whole text after them still fits.
  const std::string broken = "\xC3\t"s, text(sequence_filter::max_write, 'b');
  // Taking a max_write that divides by 8, the broken part is a quarter of it long and doubles to
  // half when each \xC3 becomes the three bytes of U+FFFD. With the text, one round gives one and
  // a half times max_write, and two rounds give three times.
  const std::string input = repeat(repeat(broken, sequence_filter::max_write / 8) + text, 2);
  sequence_filter filter;
  std::span<const uint8_t> rest(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  std::string out;
  size_t writes = 0;
  while (!rest.empty()) {
    std::span<const uint8_t> run = filter.next(rest);
    ASSERT_LE(run.size(), sequence_filter::max_write);
    out.append(reinterpret_cast<const char*>(run.data()), run.size());
    writes += run.empty() ? 0 : 1;
  }
  const std::string replaced = "\uFFFD\t"s;
  EXPECT_TRUE(out == repeat(repeat(replaced, sequence_filter::max_write / 8) + text, 2));
  // For three times max_write of output the limit is seven writes. A write for each replaced
  // character would take at least max_write / 4 of them.
  EXPECT_LE(writes, 2 * out.size() / sequence_filter::max_write + 1);
}

TEST(SequenceFilter, HandsOnTextAsSpansOfTheInputInBoundedWrites) {
  const std::string text(3 * sequence_filter::max_write + 5, 'a');
  sequence_filter filter;
  std::span<const uint8_t> input(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  const uint8_t* expected = input.data();
  while (!input.empty()) {
    // Taken before next(), which shortens `input`.
    const size_t remaining = input.size();
    std::span<const uint8_t> run = filter.next(input);
    // Text that needs no change is not copied: the run points into the input itself. As `expected`
    // moves on by each run's size, a gap or an overlap between runs fails here too.
    ASSERT_EQ(run.data(), expected);
    ASSERT_EQ(run.size(), std::min(sequence_filter::max_write, remaining));
    expected += run.size();
  }
}

TEST(SequenceFilter, TellsTheRunsOfAsciiTheParserPrintsOneForOneAndTheModeChangesBeforeThem) {
  // A run is named by its text and the mode changes counted before it.
  const struct {
    const char* what;
    std::string input;
    // Seven characters in a row are too few for a run and eight are enough. In the last case CSI
    // 4h gives the second run a count of 1, and CSI ?25;6h raises it by only one, though it names
    // two modes, so the third has 2. After ESC N the shift takes the a, and the run starts at b.
    std::vector<std::pair<std::string, uint32_t>> runs;
    uint32_t mode_changes;
  } cases[] = {
      {"runs between controls and sequences, short ones left out",
       "1234567\r12345678\x7f" + csi + "1mabcdefghij\tshort",
       {{"12345678", 0}, {"abcdefghij", 0}},
       0},
      {"none in strings or sequences", "\x1b]0;window title\a" + csi + "?1234567890123h", {}, 0},
      {"where a broken character was replaced",
       "\xC3"
       "abcdefghij",
       {{"abcdefghij", 0}},
       0},
      {"between continuation bytes no character takes",
       "abcdefg\x80hijklmnop\xBF\xA0qrstuvwxyz1234\xFE"s + "12345678\xA0\x1f" + "ABCDEFGHIJ\xFF",
       {{"hijklmnop", 0}, {"qrstuvwxyz1234", 0}, {"12345678", 0}, {"ABCDEFGHIJ", 0}},
       0},
      {"none while a set shows ASCII as other characters", "\x1b(0lqqqqqqqqk\x1b(Babcdefghij", {}, 0},
      {"not the character a single shift takes", "\x1bNabcdefghij", {{"bcdefghij", 0}}, 0},
      {"insert, origin and resets count, other modes do not",
       "abcdefgh" + csi + "4habcdefgh" + csi + "?25;6habcdefgh" + csi + "?1049h" + csi + "6:1labcdefgh" +
           csi + "20;4l",
       {{"abcdefgh", 0}, {"abcdefgh", 1}, {"abcdefgh", 2}, {"abcdefgh", 3}},
       4},
  };
  for (const auto& c : cases) {
    sequence_filter filter;
    std::span<const uint8_t> input(reinterpret_cast<const uint8_t*>(c.input.data()), c.input.size());
    std::vector<std::pair<std::string, uint32_t>> runs;
    while (!input.empty()) {
      std::span<const uint8_t> run = filter.next(input);
      // text_runs() speaks of the run just returned: its offsets count from run.data() and not
      // from the start of the input, so it has to be asked after each call of next().
      for (const sequence_filter::text_run& text : filter.text_runs())
        runs.emplace_back(std::string(reinterpret_cast<const char*>(run.data()) + text.offset, text.length),
                          text.mode_changes);
    }
    EXPECT_EQ(runs, c.runs) << c.what;
    // The total also holds changes after the last run, which no run carries: CSI 20;4l ends its
    // input and makes the 3 a 4.
    EXPECT_EQ(filter.mode_changes(), c.mode_changes) << c.what;
  }
  // A soft and a full reset go alone, and count.
  sequence_filter filter;
  // ESC and c are separate literals because a hex escape takes all the hex digits that follow:
  // "\x1bc" would be read as one number.
  EXPECT_EQ(filtered(filter, {csi + "!p",
                              "\x1b"
                              "c"}),
            csi +
                "!p\x1b"
                "c");
  EXPECT_EQ(filter.mode_changes(), 2u);
}

}  // namespace
}  // namespace vuvurizo::detail
