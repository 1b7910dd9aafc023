// Execution of compiled formats: conversions of each argument kind, conditions, alignment.
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/base/utf.hpp"
#include "vorn/core/text/detail/format_integer.hpp"
#include "vorn/core/text/detail/format_state.hpp"
#include "vorn/core/text/detail/locale_info.hpp"
#include "vorn/core/text/format.hpp"

namespace ts_printf {

// Runs a compiled format against its arguments and appends the result to the output. Both execute
// overloads lead to execute_items, which takes the items in order: literal runs are copied from
// the format text, booleans steer the condition state, and other arguments are converted to a text
// that write_aligned pads or cuts. Plain decimal integers skip that path and are written straight
// into the output. A converted text is a view, of the buffer in format_state or of the string
// argument itself, so it is appended before the next conversion starts.
void throw_bad_format() { throw bad_extended_format_string{}; }

namespace {

using detail::format_state;
using detail::write_decimal;

// A separator as one character of the output; a narrow text keeps only ASCII separators.
template <class Char>
Char separator_char(char16_t sep, char fallback) {
  // A no-break space (0x00A0), for instance, stays as it is in UTF-16 but becomes the fallback in
  // narrow text.
  if constexpr (sizeof(Char) == 1)
    return sep < 0x80 ? Char(sep) : Char(fallback);
  else
    return Char(sep);
}

// A single character in either width, which write_aligned counts on when it keeps max_width - 1
// characters beside it. 0x85 is the ellipsis of Windows-1252.
template <class Char>
constexpr Char ellipsis() {
  if constexpr (sizeof(Char) == 1)
    return Char(0x85);
  else
    return Char(0x2026);
}

// Number of decimal digits of a value.
inline std::size_t decimal_length(std::uint64_t value) {
  // Four digits go per round and the comparisons count the rest: 12345 gives 1 + 4 with 1 left
  // over, so 5. Zero counts as one digit.
  std::size_t n = 1;
  for (; value >= 10000; value /= 10000) n += 4;
  return n + (value >= 10) + (value >= 100) + (value >= 1000);
}

// The common item "{}" (decimal, no options that change the text's shape): sign and digits,
// written in place at the end of the output.
template <class Char>
void append_decimal(std::basic_string<Char>& out, bool negative, bool plus, std::uint64_t magnitude) {
  const bool sign = negative || plus;
  const std::size_t old = out.size();
  const std::size_t len = std::size_t(sign) + decimal_length(magnitude);
  out.append(len, Char('0'));
  // The digits are filled in backwards from the end. As len is exact, p[-1] is the place kept for
  // the sign: -42 takes three characters, with p at the 4.
  Char* p = write_decimal(out.data() + old + len, magnitude);
  if (sign) p[-1] = Char(negative ? '-' : '+');
}

// Writes the digits of a number backwards, ending just before `end`; returns the first one.
// Bases other than 2, 8 and 10 print hexadecimal.
template <class Char>
Char* write_integer(Char* end, const format_item& item, bool negative, std::uint64_t magnitude,
                    bool is_signed) {
  Char* p = end;
  if (item.base == 10) {
    if (item.flags & flag_grouping) {
      const Char sep = separator_char<Char>(thousands_separator(), ',');
      int n = 0;
      do {
        // Tested before a digit is written, so a separator appears only when another digit
        // follows: 123456 gives "123,456" with none in front.
        if (n > 0 && n % 3 == 0) *--p = sep;
        *--p = Char('0' + magnitude % 10);
        magnitude /= 10;
        ++n;
      } while (magnitude != 0);
    } else {
      p = write_decimal(p, magnitude);
    }
  } else if (item.base == 2 || item.base == 8) {
    const unsigned shift = item.base == 2 ? 1 : 3;
    // Works as a mask because both bases are powers of two: 1 for binary, 7 for octal.
    const std::uint64_t mask = item.base - 1u;
    do {
      *--p = Char('0' + (magnitude & mask));
      magnitude >>= shift;
    } while (magnitude != 0);
  } else {
    p = detail::write_hex(p, magnitude, (item.flags & flag_hex_lower) != 0, (item.flags & flag_hex_pad) != 0);
    if (item.flags & flag_hex_prefix) {
      *--p = Char('x');
      *--p = Char('0');
    }
  }
  // Written last and so in front of any prefix. A negative number keeps its magnitude in the other
  // bases too: -31 with the prefix reads "-0x1F", not a two's complement pattern.
  if (negative)
    *--p = Char('-');
  else if (is_signed && (item.flags & flag_plus))
    *--p = Char('+');
  return p;
}

// Longest integer text: 64 binary digits, or hexadecimal with "0x", plus a sign.
constexpr std::size_t integer_room = 72;

template <class Char>
std::basic_string_view<Char> convert_integer(format_state<Char>& st, const format_item& item, bool negative,
                                             std::uint64_t magnitude, bool is_signed) {
  // The digits grow from the right end of this room, so the returned view usually starts somewhere
  // inside it.
  Char* buf = st.reserve(integer_room);
  Char* end = buf + integer_room;
  Char* begin = write_integer(end, item, negative, magnitude, is_signed);
  return {begin, std::size_t(end - begin)};
}

template <class Char>
std::basic_string_view<Char> convert_char(format_state<Char>& st, std::uint64_t value) {
  Char* buf = st.reserve(1);
  // Higher bits are dropped: 0x141 gives 0x41 in narrow text.
  buf[0] = Char(sizeof(Char) == 1 ? (value & 0xFF) : (value & 0xFFFF));
  return {buf, 1};
}

template <class Char>
std::basic_string_view<Char> write_literal(format_state<Char>& st, std::string_view ascii) {
  Char* buf = st.reserve(ascii.size());
  for (std::size_t i = 0; i < ascii.size(); ++i) buf[i] = Char(ascii[i]);
  return {buf, ascii.size()};
}

// The integer part goes through write_integer; the fraction is produced digit by digit, by
// multiplying by ten and taking off the whole part.
template <class Char>
std::basic_string_view<Char> format_float(format_state<Char>& st, const format_item& item, float value) {
  double x = value;
  if (std::isnan(x)) return write_literal(st, "nan");
  if (std::isinf(x)) return write_literal(st, x < 0 ? "-inf" : "inf");
  // A precision of 0 stands for "not given" and means 8 digits.
  const int n = item.precision ? item.precision : 8;
  bool exponent_form = false;
  int e = 0;
  if ((item.flags & flag_exponent_auto) && x != 0) {
    // The decimal exponent: 1234.5 gives 3 and 0.00012 gives -4. With a precision of 2, the 3 is
    // beyond the limit, so 1234.5 is scaled to 1.2345 and prints as "1.23e+3".
    e = int(std::floor(std::log10(std::fabs(x))));
    if (e < -n || e > n) {
      x *= std::pow(10.0, -e);
      exponent_form = true;
    }
  } else if (item.flags & flag_exponent_always) {
    exponent_form = true;
  }
  // Adds half a unit of the last digit, away from zero, so that cutting off below rounds. It must
  // come before the split, so that a carry reaches the integer part: 0.996 with two digits becomes
  // 1.001 and prints "1.00".
  x += std::copysign(0.5 * std::pow(10.0, -n), x);
  const double integer_part = std::trunc(x);
  double fraction = std::fabs(x - integer_part);
  // Integer parts beyond 64 bits are clamped; the conversion is meant for 32-bit ones.
  const double limit = 18446744073709549568.0;
  // The limit is the largest double below 2^64; converting 2^64 or more to the integer type would
  // be undefined.
  const std::uint64_t magnitude = std::uint64_t(std::fmin(std::fabs(integer_part), limit));

  // The integer part grows leftwards from p, and separator, fraction and exponent grow rightwards
  // from it, so the pieces join without a move. The last 8 places hold the "e", its sign and the
  // four places used for the exponent's digits.
  Char* buf = st.reserve(integer_room + 1 + std::size_t(n) + 8);
  Char* p = buf + integer_room;
  Char* begin = write_integer(p, item, x < 0, magnitude, true);
  // In other bases only the integer part is shown, followed by a question mark.
  if (item.base == 10) {
    char16_t sep = u'.';
    if (!(item.flags & flag_invariant_decimal)) {
      // Looked up at the first number that needs it and kept for the rest of the call; 0 means not
      // looked up yet.
      if (st.decimal == 0) st.decimal = decimal_separator();
      sep = st.decimal;
    }
    *p++ = separator_char<Char>(sep, '.');
    for (int i = 0; i < n; ++i) {
      fraction *= 10;
      int digit = int(fraction);
      // Keeps a rounding error in fraction from producing a character outside 0 to 9.
      digit = digit < 0 ? 0 : (digit > 9 ? 9 : digit);
      fraction -= digit;
      *p++ = Char('0' + digit);
    }
  } else {
    *p++ = Char('?');
  }
  if (exponent_form) {
    *p++ = Char('e');
    *p++ = Char(e < 0 ? '-' : '+');
    format_item plain;
    Char* exp_end = p + 4;
    // The exponent is written right-aligned in its four places and then moved left, to close the
    // gap after the sign.
    Char* exp_begin = write_integer(exp_end, plain, false, std::uint64_t(e < 0 ? -e : e), false);
    while (exp_begin < exp_end) *p++ = *exp_begin++;
  }
  return {begin, std::size_t(p - begin)};
}

template <class Char>
std::basic_string_view<Char> format_time(format_state<Char>& st, const format_item& item,
                                         std::basic_string_view<Char> text, std::int64_t ticks) {
  // Without a time option in the item, a time argument gives an empty text.
  if (!(item.flags & flag_time)) return {};
  const std::time_t seconds = std::time_t(ticks / 10000000);
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return {};
  const std::size_t start = std::min<std::size_t>(item.start, text.size());
  // The inner max keeps the end from falling before the start, so the length below cannot wrap
  // around.
  const std::size_t end = std::min<std::size_t>(std::max(item.end, item.start), text.size());
  const auto pattern = text.substr(start, end - start);
  // strftime_l needs a terminated narrow string, and the pattern is only a slice of the format
  // text.
  std::string narrow_pattern;
  if constexpr (sizeof(Char) == 1)
    narrow_pattern.assign(pattern);
  else
    narrow_pattern = tess::utf16_to_utf8(pattern);
  // At most 40 characters; a longer result gives an empty text.
  char out[41];
  const std::size_t len = strftime_l(out, sizeof out, narrow_pattern.c_str(), &local, detail::time_locale());
  if constexpr (sizeof(Char) == 1) {
    Char* buf = st.reserve(len);
    std::memcpy(buf, out, len);
    return {buf, len};
  } else {
    const std::u16string wide = tess::utf8_to_utf16(std::string_view(out, len));
    // wide ends with this block, so its characters move to the state's buffer, which outlives the
    // returned view.
    Char* buf = st.reserve(wide.size());
    std::memcpy(buf, wide.data(), wide.size() * sizeof(Char));
    return {buf, wide.size()};
  }
}

// The minimum is tested first, and the maximum only for a text that needs no padding. Widths count
// units of Char, so a surrogate pair counts as two.
template <class Char>
void write_aligned(std::basic_string<Char>& out, const format_item& item, std::basic_string_view<Char> s) {
  const std::size_t len = s.size();
  if ((item.min_width | item.max_width) == 0) {
    out.append(s);
    return;
  }
  const Char fill = Char(item.fill);
  if (item.min_width != 0 && len < item.min_width) {
    const std::size_t pad = item.min_width - len;
    if (item.alignment == align_right) {
      out.append(pad, fill);
      out.append(s);
    } else if (item.alignment == align_centre) {
      // An odd remainder goes to the right: three characters in a width of 6 get one fill before
      // and two after.
      out.append(pad / 2, fill);
      out.append(s);
      out.append(pad - pad / 2, fill);
    } else {
      out.append(s);
      out.append(pad, fill);
    }
  } else if (item.max_width != 0 && len > item.max_width) {
    const std::size_t keep = item.max_width;
    // Right alignment keeps the end of a text that is too long, other alignments its beginning:
    // "abcdef" cut to 4 gives "cdef" or "abcd", and with the ellipsis flag the last or first three
    // characters beside the ellipsis.
    const bool right = item.alignment == align_right;
    if (item.flags & flag_ellipsis) {
      if (right) {
        out.push_back(ellipsis<Char>());
        out.append(s.substr(len - (keep - 1)));
      } else {
        out.append(s.substr(0, keep - 1));
        out.push_back(ellipsis<Char>());
      }
    } else {
      out.append(right ? s.substr(len - keep) : s.substr(0, keep));
    }
  } else {
    out.append(s);
  }
}

template <class Char>
void append_literal(std::basic_string<Char>& out, std::basic_string_view<Char> text,
                    const format_item& item) {
  const std::size_t start = std::min<std::size_t>(item.start, text.size());
  const std::size_t end = std::min<std::size_t>(std::max(item.end, item.start), text.size());
  const auto run = text.substr(start, end - start);
  // Runs without escapes are copied in one piece; only the others need the walk below.
  if (!(item.flags & flag_literal_escaped)) {
    out.append(run);
    return;
  }
  for (std::size_t i = 0; i < run.size(); ++i) {
    out.push_back(run[i]);
    if (run[i] == Char('{')) ++i;  // "{{" gives one "{"
  }
}

// An integer argument as sign and magnitude: signed 32-bit values are signed unless the item
// has `u`; unsigned values never are. False for other kinds.
template <class Char>
bool integer_of(const format_item& item, const argument<Char>& arg, bool& negative, std::uint64_t& magnitude,
                bool& is_signed) {
  negative = false;
  is_signed = false;
  switch (arg.kind) {
    case argument_kind::int32:
      if (item.flags & flag_unsigned) {
        // Reinterprets the bits, so -1 prints as 4294967295.
        magnitude = std::uint32_t(arg.int32);
      } else {
        is_signed = true;
        negative = arg.int32 < 0;
        // Widened before the negation, because 2147483648, the magnitude of the lowest value, does
        // not fit 32 signed bits.
        magnitude = negative ? std::uint64_t(-std::int64_t(arg.int32)) : std::uint64_t(arg.int32);
      }
      return true;
    case argument_kind::uint32:
      magnitude = arg.uint32;
      return true;
    case argument_kind::uint64:
      magnitude = arg.uint64;
      return true;
    default:
      // The magnitude is left unset here, so callers may read it only after a true result.
      return false;
  }
}

template <class Char>
std::basic_string_view<Char> convert(format_state<Char>& st, const format_item& item,
                                     std::basic_string_view<Char> text, const argument<Char>& arg) {
  bool negative, is_signed;
  std::uint64_t magnitude;
  if (integer_of(item, arg, negative, magnitude, is_signed)) {
    if (item.flags & flag_char) {
      // A character takes the argument's bits, not its magnitude: -1 gives 0xFFFF in UTF-16, where
      // the magnitude would give 1.
      const std::uint64_t raw = arg.kind == argument_kind::int32 ? std::uint32_t(arg.int32) : magnitude;
      return convert_char(st, raw);
    }
    return convert_integer(st, item, negative, magnitude, is_signed);
  }
  switch (arg.kind) {
    case argument_kind::string:
      // Points into the argument without a copy, so the string's owner must keep it alive during
      // the call.
      return {arg.text, arg.text_size};
    case argument_kind::real:
      return format_float(st, item, arg.real);
    case argument_kind::time:
      return format_time(st, item, text, arg.ticks);
    default:
      return {};
  }
}

// Decimal with no width, grouping or character option: the text is just sign and digits.
inline bool is_plain_decimal(const format_item& item) {
  // The sign options may be set, since integer_of and append_decimal handle them; with any other
  // flag the item takes the general path.
  return item.base == 10 && (item.flags & ~(flag_plus | flag_unsigned)) == 0 &&
         (item.min_width | item.max_width) == 0;
}

template <class Char>
void execute_items(const basic_format_view<Char>& f, std::basic_string<Char>& out, const argument<Char>* args,
                   std::size_t count) {
  // Lives for one call, so open conditions do not carry over into the next format.
  format_state<Char> st;
  for (const format_item& item : f.items) {
    if (item.flags & flag_literal) {
      if (!st.suppressed()) append_literal(out, f.text, item);
      continue;
    }
    const bool suppressed = st.suppressed();
    // Condition items run even inside a false branch, so that nested pushes and pops stay paired.
    if (suppressed && !(item.flags & flag_condition)) continue;
    // An item without a matching argument prints nothing, not even its padding.
    if (item.argument_index >= count) continue;
    const argument<Char>& arg = args[item.argument_index];
    if (arg.kind == argument_kind::boolean) {
      if (item.flags & flag_push)
        st.push(arg.boolean);
      else if (item.flags & flag_pop)
        st.pop();
      else if (item.flags & flag_invert)
        st.invert();
      // An empty text: only a minimum width shows, also on a condition item inside a false branch.
      write_aligned(out, item, std::basic_string_view<Char>());
      continue;
    }
    // A condition option on another kind of argument is ignored: the item converts as usual,
    // also inside a false branch.
    bool negative, is_signed;
    std::uint64_t magnitude;
    // The item is tested first, so integer_of runs only for items that qualify; a non-integer
    // argument falls through to convert.
    if (is_plain_decimal(item) && integer_of(item, arg, negative, magnitude, is_signed)) {
      append_decimal(out, negative, is_signed && (item.flags & flag_plus), magnitude);
      continue;
    }
    write_aligned(out, item, convert(st, item, f.text, arg));
  }
}

}  // namespace

// The templates above are local to this source, so the two overloads from here on are their entry
// points for UTF-16 and narrow text. Both append and keep what out already holds.
void execute(const basic_format_view<char16_t>& f, std::u16string& out, const argument<char16_t>* args,
             std::size_t count) {
  execute_items(f, out, args, count);
}

void execute(const basic_format_view<char>& f, std::string& out, const argument<char>* args,
             std::size_t count) {
  execute_items(f, out, args, count);
}

}  // namespace ts_printf
