/*
 * Splits marked-up text into plain text and a list of runs that say which stretch each command
 * covers. One forward pass copies text between markers; an opening marker saves the current state
 * on a stack, and a closing one records a run and restores the state. Runs therefore appear in
 * closing order, inner before outer: "[[[ba[[[ic]]]d]]]" gives "acd" with i at 1, length 1, then b
 * at 0, length 3. Run arguments are views into the source, which must outlive them.
 */
#include "vorn/ui/text/markup.hpp"

#include <deque>
#include <stdexcept>

namespace vorn {
namespace {

constexpr std::u16string_view open_marker = u"[[[";
constexpr std::u16string_view close_marker = u"]]]";
constexpr std::u16string_view argument_open = u"#[";
constexpr std::u16string_view argument_close = u"]#";

// The command being read and what its nested commands inherit.
struct command_state {
  std::size_t start = 0;
  std::u16string_view argument;
  std::uint64_t first_number = 0;
  std::uint64_t second_number = 0;
  char16_t letter = 0;
};

// Walks the text once. The next "[[[", "]]]" and "]#" are searched only when the previous
// match has been consumed, so hostile texts cannot make the parse quadratic.
class markup_parser {
 public:
  markup_parser(std::u16string_view text, std::u16string& plain, std::vector<markup_run>& runs)
      : text_(text), plain_(plain), runs_(runs) {}

  // Equal positions mean that neither marker is left, so the tail is copied as it is. A command
  // still open at the end keeps its text but gets no run.
  void run(bool throw_on_dangling_open) {
    while (pos_ < text_.size()) {
      const std::size_t open = next(open_marker, next_open_);
      const std::size_t close = next(close_marker, next_close_);
      if (open < close) {
        plain_.append(text_.substr(pos_, open - pos_));
        // An opening marker needs a letter after it: "ab[[[" has 5 units where 6 are needed. Text
        // before the marker is already in plain when this throws.
        if (text_.size() < open + 4) {
          if (throw_on_dangling_open) throw std::out_of_range("invalid string_view position");
          plain_.append(text_.substr(open));
          pos_ = text_.size();
          return;
        }
        open_command(open);
      } else if (close < open) {
        close_command(close);
      } else {
        plain_.append(text_.substr(pos_));
        pos_ = text_.size();
      }
    }
  }

 private:
  // Position of the next `marker` at or after pos_, or the text length; `cache` keeps the last
  // match while it lies ahead.
  std::size_t next(std::u16string_view marker, std::size_t& cache) const {
    // A cache equal to the text length means no match is left; pos_ only moves forward, so that
    // stays true and no new search is made.
    if (cache == unsearched || (cache != text_.size() && cache < pos_)) {
      const std::size_t found = text_.find(marker, pos_);
      cache = found == std::u16string_view::npos ? text_.size() : found;
    }
    return cache;
  }

  std::u16string_view rest() const { return text_.substr(pos_); }

  bool at_number() const {
    const auto r = rest();
    // A doubled colon does not start a number and stays in the text.
    return r.size() >= 2 && r[0] == u':' && r[1] != u':';
  }

  // ":" [ "-" ] digits terminator; wraps in 64 bits; stops at the end of the text.
  std::uint64_t read_number() {
    ++pos_;
    if (pos_ < text_.size() && text_[pos_] == u'-') ++pos_;
    std::uint64_t value = 0;
    while (pos_ < text_.size() && text_[pos_] >= u'0' && text_[pos_] <= u'9') {
      value = value * 10 + std::uint64_t(text_[pos_] - u'0');
      ++pos_;
    }
    // Skips the terminator, whichever character it is: ":12;x" gives 12 and leaves "x".
    if (pos_ < text_.size()) ++pos_;
    return value;
  }

  void open_command(std::size_t open) {
    stack_.push_back(current_);
    current_.start = plain_.size();
    current_.letter = text_[open + 3];
    // Only the first number is cleared; the argument and second number stay inherited unless this
    // command gives its own.
    current_.first_number = 0;
    pos_ = open + 4;
    if (at_number()) {
      current_.first_number = read_number();
    } else if (rest().starts_with(argument_open)) {
      // In "[[[c#[red]#:5;Hi]]]" the argument is "red", the second number 5 and the text "Hi".
      // Markers inside an argument are jumped over, and without a closing "]#" the "#[" stays as
      // text.
      const std::size_t end = next(argument_close, next_argument_close_);
      if (end != text_.size()) {
        current_.argument = text_.substr(pos_ + 2, end - pos_ - 2);
        pos_ = end + 2;
      }
    }
    if (at_number()) current_.second_number = read_number();
  }

  void close_command(std::size_t close) {
    // A closing marker with no open command is ordinary text and is copied, marker included.
    if (stack_.empty()) {
      plain_.append(text_.substr(pos_, close + 3 - pos_));
      pos_ = close + 3;
      return;
    }
    // Where plain will end once the text below is appended.
    const std::size_t end = plain_.size() + (close - pos_);
    runs_.push_back(markup_run{std::uint32_t(current_.start), std::uint32_t(end - current_.start),
                               current_.argument, current_.first_number, current_.second_number,
                               current_.letter});
    plain_.append(text_.substr(pos_, close - pos_));
    pos_ = close + 3;
    current_ = stack_.back();
    stack_.pop_back();
  }

  static constexpr std::size_t unsearched = std::size_t(-1);

  std::u16string_view text_;
  std::u16string& plain_;
  std::vector<markup_run>& runs_;
  std::size_t pos_ = 0;
  std::size_t next_open_ = unsearched;
  std::size_t next_close_ = unsearched;
  std::size_t next_argument_close_ = unsearched;
  command_state current_;
  std::deque<command_state> stack_;
};

}  // namespace

void parse_markup(std::u16string_view& text, std::u16string& plain, std::vector<markup_run>& runs) {
  markup_parser(text, plain, runs).run(true);
  // Reached only if parsing did not throw; after an exception the caller's view is unchanged.
  text = {};
}

void parse_markup_lenient(std::u16string_view& text, std::u16string& plain, std::vector<markup_run>& runs) {
  markup_parser(text, plain, runs).run(false);
  text = {};
}

}  // namespace vorn
