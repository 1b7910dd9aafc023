// Fuzzes a terminal screen with operations rather than bytes. The input is a list of four-byte
// records, each one operation: text (wide characters, combining marks, broken UTF-8, C0
// controls), a control sequence, a mode switch, an escape, a control string, graphic attributes,
// a few raw bytes, a read boundary, a resize (down to one column, and back), or (a kind byte from
// 0xF0) a switch of screens or a line made double size with text on it. A custom mutator inserts, drops,
// copies and changes whole records, so that what libFuzzer tries stays a list of operations. Two screens take
// the same device bytes and resizes: one in a single read between resizes, the other in the reads that the
// boundaries cut, each fed under a budget that is spent at once. Each passes its self-check after every
// operation that reaches it, a line that kept its stamp through a read holds what it held before it, and at
// every resize and at the end both show the same lines and cursor and have answered the device alike.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vuvurizo/fuzz/same_outcome.hpp"
#include "vuvurizo/terminal/terminal_screen.hpp"

namespace {
using namespace std::string_view_literals;

constexpr size_t record_size = 4;
// Bytes one input may make: enough to cross the filter's write bound, little enough for thousands
// of runs.
constexpr size_t max_bytes = 32 * 1024;

struct operation {
  uint8_t kind;
  uint8_t a, b, c;
};

enum kind : uint8_t {
  text,
  raw,
  control_sequence,
  mode,
  escape,
  control_string,
  attributes,
  boundary,
  resize,
  kinds
};

constexpr std::string_view texts[] = {
    "x"sv, "ab "sv,
    "\xE4\xB8\xAD"sv,                         // a wide character
    "\xF0\x9F\x98\x80"sv,                     // a wide one outside the first plane
    "\xEF\xBC\xA1"sv,                         // a full-width letter
    "\xCC\x81"sv,                             // a combining mark
    "e\xCC\x81"sv, "\xE4\xB8\xAD\xCC\x81"sv,  // with the character before it
    "\xE2\x83\x97"sv,                         // a three-byte mark
    "\xE2\x80\x8B"sv,                         // a zero-width space
    "\xC3\xA9"sv, "\xE2\x94\x80"sv,
    // Overlong forms, surrogates, code points above U+10FFFF, five- and six-byte forms.
    "\xC0\x8A"sv, "\xC0\x8B"sv, "\xC0\x8C"sv, "\xE0\x80\x8A"sv, "\xF0\x80\x80\x8A"sv, "\xC1\xBF"sv,
    "\xC0\x9B"sv, "\xED\xA0\x80"sv, "\xED\xBF\xBF"sv, "\xF4\x90\x80\x80"sv, "\xF8\x88\x80\x80\x80"sv,
    "\xFC\x84\x80\x80\x80\x80"sv,
    // C1 controls written as UTF-8 (NEL, CSI, DCS, ST, OSC).
    "\xC2\x85"sv, "\xC2\x9B"sv, "\xC2\x90"sv, "\xC2\x9C"sv, "\xC2\x9D"sv,
    // Broken characters.
    "\x80"sv, "\xC3"sv, "\xE4\xB8"sv, "\xF0\x9F\x98"sv, "\xFE"sv, "\xFF"sv,
    // C0 controls.
    "\r"sv, "\n"sv, "\r\n"sv, "\b"sv, "\t"sv, "\v"sv, "\f"sv, "\x0e"sv, "\x0f"sv, "\a"sv, "\0"sv, "\x7f"sv,
    "\x18"sv, "\x1a"sv, "\x1b"sv};

struct sequence_form {
  std::string_view leader;
  std::string_view final;
};
constexpr sequence_form sequences[] = {
    {"", "A"},  {"", "B"},  {"", "C"},  {"", "D"},  {"", "E"},   {"", "F"},  {"", "G"},   {"", "H"},
    {"", "I"},  {"", "J"},  {"", "K"},  {"", "L"},  {"", "M"},   {"", "P"},  {"", "S"},   {"", "T"},
    {"", "X"},  {"", "Z"},  {"", "@"},  {"", "`"},  {"", "a"},   {"", "b"},  {"", "c"},   {"", "d"},
    {"", "e"},  {"", "f"},  {"", "g"},  {"", "h"},  {"", "l"},   {"", "m"},  {"", "n"},   {"", "r"},
    {"", "s"},  {"", "u"},  {"", "t"},  {"?", "J"}, {"?", "K"},  {"?", "h"}, {"?", "l"},  {"?", "n"},
    {">", "c"}, {"=", "c"}, {"", "!p"}, {"", "$p"}, {"?", "$p"}, {"", " q"}, {"", "\"q"}, {"", " @"},
    {"", " A"}, {"", "'}"}, {"", "'~"}, {"", "*x"}, {"", "$x"},  {"?", "r"}, {"", "i"},   {"", "y"},
};

// Private (leader "?") and ANSI modes.
constexpr std::string_view modes[] = {"?1",    "?3",    "?5",    "?6",    "?7",    "?12",   "?25",
                                      "?47",   "?69",   "?1000", "?1002", "?1004", "?1006", "?1047",
                                      "?1048", "?1049", "?2004", "?9999", "4",     "20"};

// What follows an ESC.
constexpr std::string_view escapes[] = {"7",  "8",  "D",  "E",  "M",  "H",  "c",  "=",  ">", "#3", "#4",
                                        "#5", "#6", "#8", "(0", "(B", ")0", "*0", "+0", "n", "o",  "N",
                                        "O",  "~",  " F", " G", "\\", "6",  "9",  "Z",  "#", "(",  "%G"};

// How control strings start, and how they end.
constexpr std::string_view string_starts[] = {
    "\x1bP$qm"sv,  "\x1bP$qr"sv,   "\x1bP$qs"sv, "\x1bP$q q"sv, "\x1bP$q\"q"sv, "\x1bP$qx"sv,
    "\x1bP$q"sv,   "\x1bP+q"sv,    "\x1bP1$r"sv, "\x1b]0;"sv,   "\x1b]2;"sv,    "\x1b]4;1;?"sv,
    "\x1b]10;?"sv, "\x1b]52;c;"sv, "\x1b_"sv,    "\x1b^"sv,     "\x1bX"sv,      "\xC2\x90$qm"sv};
constexpr std::string_view string_ends[] = {"\x1b\\"sv, "\a"sv, "\xC2\x9C"sv, "\x18"sv, ""sv, "\x1b"sv};

constexpr std::string_view attribute_forms[] = {
    "0",  "1",  "2",  "3",  "4",  "4:3", "5",  "7",  "8",   "9",     "21",    "22",    "24",
    "27", "30", "37", "39", "40", "47",  "49", "90", "107", "38;5;", "48;5;", "38;2;", "48:2::"};

// Operations with a kind byte from here on switch screens or make lines double size.
constexpr uint8_t first_screen_kind = 0xF0;
constexpr std::string_view screen_switches[] = {
    "\x1b[?1049h"sv, "\x1b[?1049l"sv, "\x1b[?1047h"sv, "\x1b[?1047l"sv, "\x1b[?47h"sv, "\x1b[?47l"sv,
    "\x1b[?1048h"sv, "\x1b[?1048l"sv, "\x1b#3"sv,      "\x1b#4"sv,      "\x1b#5"sv,    "\x1b#6"sv};

// A parameter: small numbers as they are, the largest bytes as numbers at the edges.
std::string parameter(uint8_t byte) {
  static constexpr std::string_view edges[] = {
      "255",   "256",   "299",   "300",        "500", "501", "1000", "32767",
      "32768", "65535", "65536", "4294967296", "",    "0",   "1:2",  "18446744073709551617"};
  return byte < 0xF0 ? std::to_string(byte) : std::string(edges[byte - 0xF0]);
}

// How many times text repeats: 1 to 256, or up to 32768 when the last byte says so.
size_t count_of(uint8_t b, uint8_t c) { return size_t(1u + b) << (c >= 0xF9 ? c - 0xF8 : 0); }

template <typename T, size_t n>
const T& pick(const T (&table)[n], uint8_t byte) {
  return table[byte % n];
}

// Appends the device bytes of every operation but a boundary and a resize.
void append_bytes(std::string& out, const operation& op) {
  if (op.kind >= first_screen_kind) {
    out += pick(screen_switches, op.a);
    // Text on the line, as long as the screen is wide or longer, a wide character in it.
    for (size_t i = op.b % 64; i > 0 && out.size() < max_bytes; --i) out += i == 7 ? "\xE4\xB8\xAD"sv : "w"sv;
    if (op.c & 1) out += "\r\n";
    return;
  }
  switch (op.kind % kinds) {
    case text:
      for (size_t i = count_of(op.b, op.c), size = pick(texts, op.a).size();
           i > 0 && out.size() + size <= max_bytes; --i)
        out += pick(texts, op.a);
      break;
    case raw: {
      const char raw_bytes[] = {static_cast<char>(op.a), static_cast<char>(op.b), static_cast<char>(op.c)};
      out.append(raw_bytes, 1u + op.kind / kinds % 3);
    } break;
    case control_sequence: {
      const sequence_form& form = pick(sequences, op.a);
      out += "\x1b[";
      out += form.leader;
      const unsigned count = op.a / std::size(sequences) % 3;
      if (count >= 1) out += parameter(op.b);
      if (count >= 2) (out += ';') += parameter(op.c);
      out += form.final;
    } break;
    case mode: {
      out += "\x1b[";
      out += pick(modes, op.a);
      // A second mode in the same sequence, without a leader of its own.
      const std::string_view second = pick(modes, op.c);
      if (op.b & 2) (out += ';') += second.substr(second[0] == '?' ? 1 : 0);
      out += op.b & 1 ? 'h' : 'l';
    } break;
    case escape:
      out += '\x1b';
      out += pick(escapes, op.a);
      break;
    case control_string:
      out += pick(string_starts, op.a);
      out.append(std::min(count_of(op.b, op.c) - 1, max_bytes - std::min(out.size(), max_bytes)), 'a');
      out += string_ends[op.a / std::size(string_starts) % std::size(string_ends)];
      break;
    case attributes: {
      const std::string_view form = pick(attribute_forms, op.a);
      out += "\x1b[";
      out += form;
      // A colour: its index, or red, green and blue.
      if (form.back() == ';' || form.back() == ':')
        for (const uint8_t value : {op.b, op.c, op.a}) (out += std::to_string(value)) += ';';
      out += 'm';
    } break;
    default:
      break;
  }
}

// What the last lines of a screen held, by their stamps: a line that kept its stamp through a
// read must hold the same, or a view would not draw what changed.
class stamped_lines {
 public:
  explicit stamped_lines(const vuvurizo::terminal_screen& screen) {
    for (size_t index = first(screen); index < screen.line_count(); ++index)
      held_.emplace(screen.line_stamp(index),
                    held_line{screen.line(index), screen.continues(index), screen.size_of_line(index)});
  }
  bool kept_by(const vuvurizo::terminal_screen& screen) const {
    for (size_t index = first(screen); index < screen.line_count(); ++index) {
      const auto found = held_.find(screen.line_stamp(index));
      if (found == held_.end()) continue;
      const held_line& held = found->second;
      if (held.cells != screen.line(index) || held.continues != screen.continues(index) ||
          held.size != screen.size_of_line(index))
        return false;
    }
    return true;
  }

 private:
  struct held_line {
    vuvurizo::terminal_line cells;
    bool continues;
    vuvurizo::line_size size;
  };
  // The screen's rows and a few scrollback lines above them, as a view shows them.
  static size_t first(const vuvurizo::terminal_screen& screen) {
    const size_t shown = static_cast<size_t>(screen.rows()) + 8;
    return screen.line_count() > shown ? screen.line_count() - shown : 0;
  }
  std::unordered_map<uint64_t, held_line> held_;
};

struct device_screen {
  std::string replies;
  vuvurizo::terminal_screen screen{24, 80, [this](std::string_view bytes) { replies += bytes; }};
  // Fed as a view feeds under a budget that is spent whenever it is asked.
  bool budgeted = false;

  void feed(std::string_view bytes) {
    // A copy of exactly the read, so that reading past it shows under the sanitizers.
    const std::vector<uint8_t> read(bytes.begin(), bytes.end());
    if (!budgeted) feed_checked(read, {});
    for (size_t done = 0; budgeted && done < read.size();) {
      const size_t taken = feed_checked(std::span(read).subspan(done), [] { return true; });
      if (taken == 0) std::abort();
      done += taken;
    }
    if (!screen.self_check()) std::abort();
  }
  size_t feed_checked(std::span<const uint8_t> bytes, const std::function<bool()>& enough) {
    const stamped_lines before(screen);
    const size_t taken = screen.feed(bytes, enough);
    if (!before.kept_by(screen)) std::abort();
    return taken;
  }
};

bool same(const device_screen& a, const device_screen& b) {
  return vuvurizo::fuzz::same_outcome(a.screen, a.replies, b.screen, b.replies);
}

operation operation_at(const uint8_t* record) { return {record[0], record[1], record[2], record[3]}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  device_screen whole, split;
  split.budgeted = true;
  std::string bytes;    // since the last resize: the whole screen's next read
  size_t split_to = 0;  // how much of them the split screen has read
  size_t made = 0;
  auto catch_up = [&] {
    whole.feed(bytes);
    split.feed(std::string_view(bytes).substr(split_to));
    made += bytes.size();
    bytes.clear();
    split_to = 0;
    if (!same(whole, split)) std::abort();
  };
  for (size_t at = 0; at + record_size <= size && made + bytes.size() < max_bytes; at += record_size) {
    const operation op = operation_at(data + at);
    if (op.kind < first_screen_kind && op.kind % kinds == resize) {
      catch_up();
      const int old_rows = whole.screen.rows(), old_columns = whole.screen.columns();
      const int rows = 1 + (op.a | (op.c & 1) << 8) % 300;
      // A few columns more or fewer, so that wrapped lines wrap anew often; or any width.
      // Or down to one column.
      const int columns = (op.c & 0x30) == 0x30 ? 1 + op.b % 3
                          : op.c & 8            ? std::max(1, old_columns + op.b % 17 - 8)
                                                : 1 + (op.b | (op.c & 2) << 7) % 500;
      for (device_screen* screen : {&whole, &split}) {
        screen->screen.resize(rows, columns);
        if (!screen->screen.self_check()) std::abort();
        // And back, as a window dragged narrower and wider again.
        if (op.c & 4) screen->screen.resize(old_rows, old_columns);
        if (!screen->screen.self_check()) std::abort();
      }
      if (!same(whole, split)) std::abort();
    } else if (op.kind < first_screen_kind && op.kind % kinds == boundary) {
      // The read ends `a` bytes before the end of what came so far.
      const size_t end = bytes.size() - std::min<size_t>(op.a, bytes.size() - split_to);
      if (end > split_to) split.feed(std::string_view(bytes).substr(split_to, end - split_to));
      split_to = end;
    } else {
      append_bytes(bytes, op);
    }
  }
  catch_up();
  return 0;
}

// libFuzzer's own byte mutation, where the program has it.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size) __attribute__((weak));

// Mutates whole records: inserts, drops, copies, swaps or changes one.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned seed) {
  std::minstd_rand random(seed);
  auto below = [&random](size_t n) { return n == 0 ? size_t{0} : size_t(random() % n); };
  // The minimiser asks for inputs shorter than the one it hands: the records past the room go.
  const size_t room = max_size / record_size;
  size_t count = std::min(size / record_size, room);
  uint8_t* const records = data;
  auto record = [records](size_t index) { return records + index * record_size; };
  switch (count == 0 ? 0 : below(6)) {
    case 0:  // a new record
      if (count < room) {
        const size_t at = below(count + 1);
        std::memmove(record(at + 1), record(at), (count - at) * record_size);
        for (size_t i = 0; i < record_size; ++i) record(at)[i] = static_cast<uint8_t>(random());
        ++count;
      }
      break;
    case 1: {  // records dropped
      const size_t at = below(count), dropped = 1 + below(std::min<size_t>(count - at, 4));
      std::memmove(record(at), record(at + dropped), (count - at - dropped) * record_size);
      count -= dropped;
    } break;
    case 2: {  // a run of records copied elsewhere
      const size_t from = below(count),
                   length = std::min(1 + below(std::min<size_t>(count - from, 8)), room - count);
      const size_t to = below(count + 1);
      std::vector<uint8_t> run(record(from), record(from + length));
      std::memmove(record(to + length), record(to), (count - to) * record_size);
      std::memcpy(record(to), run.data(), run.size());
      count += length;
    } break;
    case 3: {  // two records swapped
      uint8_t* const one = record(below(count));
      std::swap_ranges(one, one + record_size, record(below(count)));
    } break;
    case 4:  // one record changed as bytes
      if (LLVMFuzzerMutate) {
        uint8_t* changed = record(below(count));
        std::array<uint8_t, record_size> copy;
        std::memcpy(copy.data(), changed, record_size);
        const size_t kept = LLVMFuzzerMutate(copy.data(), record_size, record_size);
        std::memcpy(changed, copy.data(), kept);
        break;
      }
      [[fallthrough]];
    default:  // one byte of a record changed
      record(below(count))[below(record_size)] = static_cast<uint8_t>(random());
      break;
  }
  return count * record_size;
}

// Crosses two inputs at record boundaries: the first's front, the second's back.
extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* data1, size_t size1, const uint8_t* data2,
                                            size_t size2, uint8_t* out, size_t max_out_size, unsigned seed) {
  std::minstd_rand random(seed);
  const size_t front = random() % (size1 / record_size + 1) * record_size;
  const size_t back = random() % (size2 / record_size + 1) * record_size;
  const size_t first = std::min(front, max_out_size / record_size * record_size);
  const size_t second = std::min(back, (max_out_size - first) / record_size * record_size);
  std::memcpy(out, data1, first);
  std::memcpy(out + first, data2 + size2 / record_size * record_size - second, second);
  return first + second;
}
