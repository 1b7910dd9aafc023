// The RTF subset reader and the plain-text fallback of the rich edit control.
#include "platform/controls/rich_text_reader.hpp"

#include <array>
#include <cstdint>

#include "platform/base/utf.hpp"

namespace tess::controls {
namespace {

// Windows-1252 for 0x80..0x9F; the rest of the code page is Latin-1. Unassigned bytes keep
// their C1 value.
constexpr std::array<char16_t, 32> cp1252_high = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Only 0x80..0x9F goes through the table: 0x80 picks entry 0, U+20AC, while 0xE9 passes straight
// through as U+00E9.
char16_t from_ansi(unsigned char c) { return c >= 0x80 && c < 0xA0 ? cp1252_high[c - 0x80] : char16_t(c); }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Formatting in force inside one group. It is copied when a nested group opens and restored when
// that group closes, so changes made inside never leak out.
struct group_state {
  bool bold = false;
  bool italic = false;
  bool skip = false;  // a destination whose text is not shown
  int unicode_skip = 1;
};

// Single forward pass over the input: read() dispatches on each byte, control() parses what
// follows a backslash, and shown text ends in emit(). The reader keeps only a view, so the bytes
// must outlive it, and read() moves the result out, so use one reader per input.
class rtf_reader {
 public:
  explicit rtf_reader(std::string_view input) : in_(input) {}

  rich_text read() {
    std::vector<group_state> stack;
    group_state state;
    bool started = false;
    while (pos_ < in_.size()) {
      const char c = in_[pos_];
      if (c == '{') {
        ++pos_;
        // The stack leaves out the current group, hence the + 1. With a limit of 64, the 64th
        // nested group still opens and the 65th stops reading, keeping the text gathered so far.
        if (started && int(stack.size()) + 1 >= rich_text_max_depth) {
          out_.truncated = true;
          break;
        }
        // The outermost brace pushes nothing, so its closing brace finds the stack empty and ends
        // the document.
        if (started) stack.push_back(state);
        started = true;
        pending_skip_ = 0;
        // Tested after the push, so only the new group is hidden and the enclosing one is restored
        // intact.
        if (in_.substr(pos_, 2) == "\\*") state.skip = true;
      } else if (c == '}') {
        ++pos_;
        pending_skip_ = 0;
        if (stack.empty()) break;  // the document's group ended
        state = stack.back();
        stack.pop_back();
      } else if (c == '\\') {
        ++pos_;
        control(state);
      } else if (c == '\r' || c == '\n') {
        // Raw line breaks are only source layout in RTF; visible ones come from \par, \line or an
        // escaped line break.
        ++pos_;
      } else {
        ++pos_;
        character(state, from_ansi(static_cast<unsigned char>(c)));
      }
    }
    return std::move(out_);
  }

 private:
  void character(const group_state& state, char16_t c) {
    if (pending_skip_ > 0) {
      --pending_skip_;
      return;
    }
    emit(state, c);
  }

  void emit(const group_state& state, char16_t c) {
    if (state.skip) return;
    // A run is created only together with its first character, so switching bold on and off with
    // no text between leaves no empty run.
    if (out_.runs.empty() || out_.runs.back().bold != state.bold || out_.runs.back().italic != state.italic)
      out_.runs.push_back({{}, state.bold, state.italic});
    out_.runs.back().text += c;
  }

  void control(group_state& state) {
    if (pos_ >= in_.size()) return;
    const char c = in_[pos_];
    if (!is_letter(c)) {
      ++pos_;
      symbol(state, c);
      return;
    }
    // At most 32 letters form the word to look up; further letters are consumed so they don't show
    // up as text.
    const std::size_t start = pos_;
    while (pos_ < in_.size() && is_letter(in_[pos_]) && pos_ - start < 32) ++pos_;
    const std::string_view word = in_.substr(start, pos_ - start);
    while (pos_ < in_.size() && is_letter(in_[pos_])) ++pos_;  // an over-long word is dropped
    bool negative = false, has_number = false;
    std::int64_t number = 0;
    if (pos_ < in_.size() && in_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    for (int digits = 0; pos_ < in_.size() && is_digit(in_[pos_]); ++pos_, ++digits) {
      // Ten digits fit easily in 64 bits. Later digits are consumed but ignored, so a long number
      // can't overflow.
      if (digits < 10) number = number * 10 + (in_[pos_] - '0');
      has_number = true;
    }
    if (negative) number = -number;
    // One space ends the control word and belongs to it: "\b text" shows "text", and a second
    // space would be shown.
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
    word_control(state, word, has_number, number);
  }

  void symbol(group_state& state, char c) {
    switch (c) {
      case '\\':
      case '{':
      case '}':
        character(state, char16_t(c));
        break;
      case '~':
        character(state, u'\u00A0');
        break;
      case '_':
        character(state, u'\u2011');
        break;
      case '\'': {
        const int hi = pos_ < in_.size() ? hex_value(in_[pos_]) : -1;
        const int lo = pos_ + 1 < in_.size() ? hex_value(in_[pos_ + 1]) : -1;
        // Without two hex digits nothing more is consumed, and what follows is read as ordinary
        // input. For \'e9 the value is 14 * 16 + 9 = 233, U+00E9.
        if (hi < 0 || lo < 0) return;
        pos_ += 2;
        character(state, from_ansi(static_cast<unsigned char>(hi * 16 + lo)));
        break;
      }
      case '\r':
      case '\n':
        // For an escaped CR LF the CR gives the break and read() then drops the LF, so only one
        // break appears.
        character(state, u'\n');
        break;
      case '*':
        state.skip = true;
        break;
      default:
        break;  // "\-" and other symbols show nothing
    }
  }

  void word_control(group_state& state, std::string_view word, bool has_number, std::int64_t number) {
    static constexpr std::string_view skipped[] = {
        "fonttbl", "colortbl",  "stylesheet",        "info",     "pict", "object", "header",
        "footer",  "listtable", "listoverridetable", "themedata"};
    for (std::string_view s : skipped)
      if (word == s) {
        // Stays set until the group's closing brace restores the outer state; nested groups
        // inherit it through the copy.
        state.skip = true;
        return;
      }
    if (word == "par" || word == "line") {
      character(state, u'\n');
    } else if (word == "tab") {
      character(state, u'\t');
    } else if (word == "b") {
      // "\b" and "\b1" switch bold on, "\b0" switches it off; italic works the same way.
      state.bold = !has_number || number != 0;
    } else if (word == "i") {
      state.italic = !has_number || number != 0;
    } else if (word == "plain") {
      state.bold = state.italic = false;
    } else if (word == "uc") {
      if (has_number && number >= 0 && number <= 16) state.unicode_skip = int(number);
    } else if (word == "u") {
      if (!has_number) return;
      pending_skip_ = 0;
      // RTF writes units above 32767 as negative numbers: -10179 becomes 0xD83D and -8704 becomes
      // 0xDE00, which together form one surrogate pair.
      emit(state, char16_t(std::uint16_t(std::int16_t(number))));
      pending_skip_ = state.unicode_skip;
    } else if (word == "emdash") {
      character(state, u'\u2014');
    } else if (word == "endash") {
      character(state, u'\u2013');
    } else if (word == "bullet") {
      character(state, u'\u2022');
    } else if (word == "lquote") {
      character(state, u'\u2018');
    } else if (word == "rquote") {
      character(state, u'\u2019');
    } else if (word == "ldblquote") {
      character(state, u'\u201C');
    } else if (word == "rdblquote") {
      character(state, u'\u201D');
    }
  }

  std::string_view in_;
  std::size_t pos_ = 0;
  int pending_skip_ = 0;
  rich_text out_;
};

// Lone surrogates (from "\u" values or a UTF-16 text) become U+FFFD.
void repair_surrogates(rich_text& text) {
  // Each run is checked on its own, so a pair is recognised only when both halves lie in the same
  // run.
  for (auto& run : text.runs) {
    auto& s = run.text;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const bool high = s[i] >= 0xD800 && s[i] <= 0xDBFF;
      const bool low = s[i] >= 0xDC00 && s[i] <= 0xDFFF;
      if (high && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        ++i;
      } else if (high || low) {
        s[i] = u'\uFFFD';
      }
    }
  }
}

}  // namespace

std::u16string rich_text::plain() const {
  std::u16string all;
  for (const auto& run : runs) all += run.text;
  return all;
}

bool is_rtf(std::string_view bytes) noexcept { return bytes.starts_with("{\\rtf"); }

rich_text read_rich_text(std::string_view bytes) {
  rich_text out;
  // The byte-order mark is tested before the NUL cut, because UTF-16 text holds zero bytes in
  // ordinary characters and would be cut short.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::u16string text;
    std::size_t i = 2;
    // An odd last byte is ignored. The cap applies to the text gathered, not counting the mark.
    for (; i + 1 < bytes.size() && text.size() * 2 < rich_text_max_bytes; i += 2) {
      const auto lo = static_cast<unsigned char>(bytes[i]), hi = static_cast<unsigned char>(bytes[i + 1]);
      const char16_t c = char16_t(lo | hi << 8);
      if (c == 0) break;
      text += c;
    }
    out.truncated = text.size() * 2 >= rich_text_max_bytes && i + 1 < bytes.size();
    if (!text.empty()) out.runs.push_back({std::move(text)});
    repair_surrogates(out);
    return out;
  }
  // Cutting at the NUL comes before the size check, so bytes after the terminator never count as
  // truncation.
  if (const auto nul = bytes.find('\0'); nul != std::string_view::npos) bytes = bytes.substr(0, nul);
  const bool capped = bytes.size() > rich_text_max_bytes;
  if (capped) bytes = bytes.substr(0, rich_text_max_bytes);
  if (is_rtf(bytes)) {
    out = rtf_reader(bytes).read();
  } else if (!bytes.empty()) {
    out.runs.push_back({tess::utf8_to_utf16(bytes, u'\uFFFD')});
  }
  out.truncated = out.truncated || capped;
  repair_surrogates(out);
  return out;
}

}  // namespace tess::controls
