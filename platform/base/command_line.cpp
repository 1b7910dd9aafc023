/*
 * Keeps the process's arguments together with the quoted text joined from them, and converts
 * between the two forms. set_command_line fills both at once; otherwise ensure_built reads them
 * from /proc on first use, and one mutex guards this shared state. quote_argument and
 * split_command_line undo each other, so what build_command_line joins, split_command_line takes
 * apart into the same arguments.
 */
#include "platform/base/command_line.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/base/utf.hpp"

namespace {

struct command_line_state {
  std::mutex lock;
  bool built = false;
  std::vector<std::u16string> arguments;
  std::u16string text;
};

command_line_state& state() {
  static command_line_state s;
  return s;
}

std::vector<std::u16string> arguments_of_this_process() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::u16string> arguments;
  std::size_t start = 0;
  // Each argument in the file ends with a NUL, so two NULs in a row give an empty argument and the
  // final one adds nothing. Text without a final NUL still counts as an argument.
  while (start < bytes.size()) {
    const std::size_t end = bytes.find('\0', start);
    const std::size_t stop = end == std::string::npos ? bytes.size() : end;
    arguments.push_back(tess::utf8_to_utf16(std::string_view(bytes).substr(start, stop - start)));
    start = stop + 1;
  }
  return arguments;
}

// Builds the text on first use; call with the lock held.
void ensure_built(command_line_state& s) {
  if (s.built) return;
  s.arguments = arguments_of_this_process();
  s.text = tess::build_command_line(s.arguments);
  // Set last, so an exception in either step above leaves the build to be tried again by the next
  // call.
  s.built = true;
}

bool needs_quotes(std::u16string_view argument) {
  return argument.empty() || argument.find_first_of(u" \t\n\v\"") != std::u16string_view::npos;
}

}  // namespace

LPWSTR GetCommandLineW() noexcept {
  auto& s = state();
  std::lock_guard lock(s.lock);
  try {
    ensure_built(s);
  } catch (...) {
    s.text.clear();  // out of memory: an empty command line rather than none
  }
  return s.text.data();
}

namespace tess {

void set_command_line(int argc, const char* const* argv) {
  std::vector<std::u16string> arguments;
  // A null entry ends the list even when argc promises more.
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) arguments.push_back(utf8_to_utf16(argv[i]));
  set_command_line(arguments);
}

void set_command_line(const std::vector<std::u16string>& arguments) {
  auto& s = state();
  // The quoting is done before the lock is taken, so readers do not wait for it.
  std::u16string text = build_command_line(arguments);
  std::lock_guard lock(s.lock);
  s.arguments = arguments;
  s.text = std::move(text);
  s.built = true;
}

std::vector<std::u16string> command_line_arguments() {
  auto& s = state();
  std::lock_guard lock(s.lock);
  ensure_built(s);
  return s.arguments;
}

std::u16string quote_argument(std::u16string_view argument) {
  if (!needs_quotes(argument)) return std::u16string(argument);
  std::u16string out = u"\"";
  std::size_t backslashes = 0;
  // A run of backslashes is held back until the next character shows whether it stands before a
  // quote. One backslash and a quote come out as three backslashes and the quote; one backslash
  // before a letter stays single.
  for (char16_t c : argument) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote itself is escaped.
    out.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, u'\\');  // they come before the closing quote
  out.push_back(u'"');
  return out;
}

std::u16string build_command_line(const std::vector<std::u16string>& arguments) {
  std::u16string text;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i != 0) text.push_back(u' ');
    text += quote_argument(arguments[i]);
  }
  return text;
}

std::vector<std::u16string> split_command_line(std::u16string_view text) {
  std::vector<std::u16string> arguments;
  std::size_t i = 0;
  const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
  while (true) {
    while (i < text.size() && blank(text[i])) ++i;
    if (i >= text.size()) break;
    std::u16string argument;
    bool quoted = false;
    // A blank ends the argument only outside quotes. Quotes may open and close in mid-argument, so
    // a" b"c gives the one argument a bc, and an unclosed quote runs to the end of the text.
    while (i < text.size() && (quoted || !blank(text[i]))) {
      if (text[i] == u'\\') {
        std::size_t backslashes = 0;
        while (i < text.size() && text[i] == u'\\') ++backslashes, ++i;
        if (i < text.size() && text[i] == u'"') {
          // Three backslashes and a quote give one backslash and a literal quote; two backslashes
          // and a quote give one backslash, and the quote then opens or closes quoting.
          argument.append(backslashes / 2, u'\\');
          if (backslashes % 2 == 1) {
            argument.push_back(u'"');
            ++i;
          }
          // An even count leaves the quote to the next round, which toggles quoting.
        } else {
          argument.append(backslashes, u'\\');
        }
      } else if (text[i] == u'"') {
        if (quoted && i + 1 < text.size() && text[i + 1] == u'"') {
          argument.push_back(u'"');
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        argument.push_back(text[i++]);
      }
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

std::vector<std::u16string> split_program_command_line(std::u16string_view text) {
  const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
  std::size_t i = 0;
  while (i < text.size() && blank(text[i])) ++i;
  if (i >= text.size()) return {};
  std::size_t end;
  std::u16string program;
  if (text[i] == u'"') {
    // Without a closing quote, find returns npos and min turns it into the text's end: the program
    // name takes all that is left and no arguments follow.
    end = std::min(text.find(u'"', i + 1), text.size());
    program = text.substr(i + 1, end - i - 1);
    if (end < text.size()) ++end;
  } else {
    end = i;
    while (end < text.size() && !blank(text[end])) ++end;
    program = text.substr(i, end - i);
  }
  // The rest is split from right behind the program name, so text that touches its closing quote
  // starts a new argument: "a"b gives a and b.
  std::vector<std::u16string> arguments = split_command_line(text.substr(end));
  arguments.insert(arguments.begin(), std::move(program));
  return arguments;
}

}  // namespace tess
