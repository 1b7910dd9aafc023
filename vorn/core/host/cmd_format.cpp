// vornhost format FORMAT [ARG...]: formats with ts_printf. Each ARG is typed by a prefix:
// i: signed 32-bit, u: unsigned 32-bit, U: unsigned 64-bit, f: float, s: text, b: true/false,
// t: Unix seconds (a time). Output uses "," and "." as separators and UTC, on every machine.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "platform/base/environment.hpp"
#include "platform/base/utf.hpp"
#include "vorn/core/base/error_boundary.hpp"
#include "vorn/core/host/command.hpp"
#include "vorn/core/text/format.hpp"

namespace {

using ts_printf::argument;

// Succeeds only if the whole text is the number: "12x" fails because parsing stops before the x.
// For integers, from_chars also refuses a leading blank or plus sign, a value outside T's range,
// and a minus sign when T is unsigned, so "u:-1" is a bad argument.
template <class T>
bool parse_number(std::string_view text, T& out) {
  if constexpr (std::is_floating_point_v<T>) {
    // strtof: from_chars for floats needs a newer library.
    std::string s(text);
    char* end = nullptr;
    out = std::strtof(s.c_str(), &end);
    // For an empty text strtof leaves end at the start, which is also the end, so emptiness needs
    // its own test.
    return !s.empty() && end == s.c_str() + s.size();
  } else {
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && p == text.data() + text.size();
  }
}

// One typed argument; `texts` keeps the converted strings alive.
bool parse_argument(const std::string& arg, std::vector<std::u16string>& texts, argument<char16_t>& out) {
  // The prefix is one letter and a colon, and the value may be empty: "s:" is a valid empty text,
  // while "i:" then fails in parse_number.
  if (arg.size() < 2 || arg[1] != ':') return false;
  const std::string_view value = std::string_view(arg).substr(2);
  switch (arg[0]) {
    case 'i': {
      std::int32_t v;
      if (!parse_number(value, v)) return false;
      out = ts_printf::make_argument<char16_t>(v);
      return true;
    }
    case 'u': {
      std::uint32_t v;
      if (!parse_number(value, v)) return false;
      out = ts_printf::make_argument<char16_t>(v);
      return true;
    }
    case 'U': {
      std::uint64_t v;
      if (!parse_number(value, v)) return false;
      out = ts_printf::make_argument<char16_t>(v);
      return true;
    }
    case 'f': {
      float v;
      if (!parse_number(value, v)) return false;
      out = ts_printf::make_argument<char16_t>(v);
      return true;
    }
    case 's':
      // The argument is made from a view into the new element of texts, so that element must
      // neither move nor go away before formatting is done.
      out = ts_printf::make_argument<char16_t>(
          std::u16string_view(texts.emplace_back(tess::utf8_to_utf16(value))));
      return true;
    case 'b':
      if (value != "true" && value != "false") return false;
      out = ts_printf::make_argument<char16_t>(value == "true");
      return true;
    case 't': {
      std::int64_t seconds;
      // A time is counted in units of 1/10,000,000 second, so "t:1" becomes 10,000,000 ticks. The
      // limit is 922,337,203,685 seconds either way; testing it before the multiplication keeps
      // the product within 64 bits.
      constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 10000000;
      if (!parse_number(value, seconds) || seconds > limit || seconds < -limit) return false;
      out = ts_printf::make_argument<char16_t>(ts_printf::time_ticks{seconds * 10000000});
      return true;
    }
    default:
      return false;
  }
}

int run(const vornhost::args_t& args) {
  if (args.empty()) {
    std::fprintf(stderr, "vornhost format: missing FORMAT\n");
    return 2;
  }
  // tzset() reads TZ, so the variable has to be set first, and both must come before any time is
  // formatted.
  tess::set_environment_variable("TZ", "UTC");
  tzset();
  ts_printf::use_locale("C");

  std::vector<std::u16string> texts;
  // Reserving one slot per argument keeps emplace_back from reallocating. A reallocation would
  // move the strings, and short ones store their characters inside the object, so views taken
  // earlier would dangle.
  texts.reserve(args.size());
  // args is not empty here, so the subtraction cannot wrap. args[0] is FORMAT, hence args[i] lands
  // in list[i - 1].
  std::vector<argument<char16_t>> list(args.size() - 1);
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (!parse_argument(args[i], texts, list[i - 1])) {
      std::fprintf(stderr, "vornhost format: bad argument '%s' (expected i:, u:, U:, f:, s:, b: or t:)\n",
                   args[i].c_str());
      return 2;
    }
  }
  const std::u16string text = tess::utf8_to_utf16(args[0]);
  std::u16string out;
  // Compiling and executing the format may both throw; either way the error is reported, nothing
  // reaches standard output and the exit code is 2.
  const bool formatted = vorn::report_boundary(
      [&] {
        const ts_printf::compiled_format f{text};
        ts_printf::execute(f, out, list.data(), list.size());
        return true;
      },
      vornhost::reporter("vornhost format"), false);
  if (!formatted) return 2;
  const std::string utf8 = tess::utf16_to_utf8(out);
  // Writing by length keeps null characters inside the result, where "%s" would stop at the first
  // one.
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

vornhost::command_registration reg{{"format", "format FORMAT [i:|u:|U:|f:|s:|b:|t:ARG...]", &run}};

}  // namespace
