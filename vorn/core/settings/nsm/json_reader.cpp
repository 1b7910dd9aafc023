/*
 * Parses JSON text in place, one value at a time. next_member moves to the next value, names it
 * and tells its kind from its first characters; the caller then reads it with a matching read
 * function, or opens it with begin_object or begin_array and later closes it. These calls share
 * the cursor p_ and leave it on the next token after a value. Type ids found in keys wait in type_
 * for begin_object. fail() throws load_exception with line and column, and mark_value with
 * skip_value_at lets a caller step over a value that failed.
 */
#include "vorn/core/settings/nsm/json_reader.hpp"

#include <charconv>
#include <cstring>

#include "platform/base/utf.hpp"
#include "vorn/core/settings/detail/base64.hpp"
#include "vorn/core/settings/detail/time_text.hpp"
#include "vorn/core/settings/nsm/json.hpp"
#include "vorn/core/settings/nsm/json_writer.hpp"
#include "vorn/core/settings/nsm/load_exception.hpp"

namespace vorn::nsm::details::json {
namespace {

int hex_digit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool starts_with(const char* p, const char* end, std::string_view s) noexcept {
  return std::size_t(end - p) >= s.size() && std::memcmp(p, s.data(), s.size()) == 0;
}

// The callers' escapes have at most four hex digits, so three bytes are enough: 0xE9 becomes C3
// A9. A surrogate half has no UTF-8 form and turns into U+FFFD.
void append_utf8(std::string& out, std::uint32_t c) {
  if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// Length of a well-formed UTF-8 sequence at p (1..4), or 0 when it is malformed.
std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end, std::uint32_t& cp) {
  const unsigned char c = *p;
  std::size_t n;
  // Bytes 80..BF only continue a sequence, and C0 and C1 could only start overlong ones, so they
  // are refused as lead bytes. ASCII gives 0 too, so the caller handles it first. For E2 82 AC, cp
  // grows from 2 to 0x82 to 0x20AC.
  if (c >= 0xC2 && c < 0xE0) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c < 0xF0) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (std::size_t(end - p) < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    cp = cp << 6 | (p[i] & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are malformed too.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

}  // namespace

std::unique_ptr<reader_base> json::open_reader() { return std::make_unique<json_reader>(text_); }

std::unique_ptr<writer_base> json::open_writer() {
  if (!out_) throw std::logic_error("json collection opened for reading");
  return std::make_unique<json_writer>(*out_);
}

json_reader::json_reader(std::string_view text)
    : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

void json_reader::fail() { throw load_exception(u"bad json format", location()); }

// Returns the text between the quotes with its escapes still in place, as a view into the input,
// and leaves p_ just after the closing quote without skipping white space.
std::string_view json_reader::quoted() {
  if (p_ >= end_ || *p_ != '"') fail();
  const char* start = ++p_;
  for (;;) {
    const void* hit = std::memchr(p_, '"', std::size_t(end_ - p_));
    if (!hit) {
      p_ = end_;
      fail();
    }
    const char* q = static_cast<const char*>(hit);
    // The quote ends the string unless an odd number of backslashes escapes it.
    std::size_t backslashes = 0;
    while (q - backslashes > start && q[-1 - std::ptrdiff_t(backslashes)] == '\\') ++backslashes;
    // One backslash before the quote escapes it and the search goes on behind it; two are an
    // escaped backslash, so the quote closes the string.
    p_ = q + 1;
    if (backslashes % 2 == 0) return std::string_view(start, std::size_t(q - start));
  }
}

member_header json_reader::find_member(std::string_view) { fail(); }

member_header json_reader::next_member(bool in_array) {
  object_begun_ = false;
  null_value_ = false;
  std::string_view key;
  bool has_key = false;
  if (!reach_value(in_array, key, has_key)) return {{}, kind_end};
  std::int32_t kind = value_kind();
  if (kind == kind_end || !has_key) return {{}, kind};
  const std::string_view name = member_name(key, kind);
  return {name, kind};
}

// Expects white space before the value to be skipped already. Commas are passed over in any
// number, so 1,,2 gives two elements. Only outside arrays is a string taken as a key; the function
// returns right after its colon, so a string value is not mistaken for another key.
bool json_reader::reach_value(bool in_array, std::string_view& key, bool& has_key) {
  for (;;) {
    if (p_ >= end_) return false;
    const char c = *p_;
    if (c == ',') {
      ++p_;
      skip_ws();
      continue;
    }
    if (c == '"' && !has_key && !in_array) {
      key = quoted();
      has_key = true;
      skip_ws();
      if (p_ >= end_ || *p_ != ':') fail();
      ++p_;
      skip_ws();
      if (p_ >= end_) fail();
    }
    return true;
  }
}

std::int32_t json_reader::value_kind() {
  const char c = *p_;
  const std::size_t left = std::size_t(end_ - p_);
  // A quoted text is a hexadecimal number, or whatever may be stored as text: a string, a
  // date, bytes (base64) and, when it starts with a brace, a GUID.
  constexpr std::int32_t text_kinds = kind_present | kind_string | kind_array | kind_time;
  if (c == '"') {
    if (left > 2 && p_[1] == '0' && (p_[2] == 'x' || p_[2] == 'X')) return kind_present | kind_number;
    if (left > 1 && p_[1] == '{') return text_kinds | kind_guid;
    return text_kinds;
  }
  if (c == '-' || c == '.' || (c >= '0' && c <= '9') || starts_with(p_, end_, "inf") ||
      starts_with(p_, end_, "nan"))
    return kind_present | kind_number;
  if (c == 't' || c == 'f') return kind_present | kind_bool;
  // A null is consumed here, as there is no read function for it; null_value_ records that for
  // mark_value.
  if (starts_with(p_, end_, "null")) {
    p_ += 4;
    skip_ws();
    null_value_ = true;
    return 0;  // present, but no value
  }
  if (c == '[') return kind_present | kind_array;
  if (c == '{') return kind_present | kind_object;
  // The bracket stays unread for end_object or end_array to check.
  if (c == ']' || c == '}') return kind_end;
  fail();
}

// For size:3@{...} the colon is at 4 and the @ at 6, so digits is 3 and the name is size. With no
// colon the name ends at the @, or at the key's end.
std::string_view json_reader::member_name(std::string_view key, std::int32_t& kind) {
  // "name:version@{GUID}"; ':' and '@' inside the name itself are escaped.
  std::size_t name_end = key.find(':');
  const std::size_t at = key.find('@', name_end == key.npos ? 0 : name_end);
  if (name_end == key.npos) name_end = at == key.npos ? key.size() : at;
  if (name_end < key.size() && key[name_end] == ':') {
    std::string_view digits = key.substr(name_end + 1, at == key.npos ? key.npos : at - name_end - 1);
    std::uint32_t version = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), version);
    // A version that is no number or above 15 adds no bits to the kind and raises no error.
    if (r.ec == std::errc{} && r.ptr == digits.data() + digits.size() && version <= 15)
      kind |= std::int32_t(version << version_shift);
  }
  if (at != key.npos) type_ = parse_guid(key.substr(at + 1)).value_or(GUID{});
  const std::string_view name = key.substr(0, name_end);
  // The name is a view into the text, or into name_buffer_, where the next escaped name overwrites
  // it.
  return name.find('\\') != name.npos ? unescape_name(name) : name;
}

std::string_view json_reader::unescape_name(std::string_view name) {
  name_buffer_.clear();
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '\\' || i + 1 >= name.size()) {
      name_buffer_ += name[i];
      continue;
    }
    const char e = name[++i];
    switch (e) {
      case '"':
      case '\\':
        name_buffer_ += e;
        break;
      case 'n':
        name_buffer_ += '\n';
        break;
      case 'r':
        name_buffer_ += '\r';
        break;
      case 't':
        name_buffer_ += '\t';
        break;
      case '0':
        name_buffer_ += '\0';
        break;
      case 'u':
      case 'x': {
        const std::size_t n = e == 'u' ? 4 : 2;
        std::uint32_t v = 0;
        for (std::size_t k = 1; k <= n; ++k) {
          if (i + k >= name.size()) fail();
          const int d = hex_digit(name[i + k]);
          if (d < 0) fail();
          v = v << 4 | std::uint32_t(d);
        }
        i += n;
        append_utf8(name_buffer_, v);
        break;
      }
      default:
        fail();
    }
  }
  return name_buffer_;
}

void json_reader::read_bool(bool& value) {
  if (starts_with(p_, end_, "true")) {
    value = true;
    p_ += 4;
  } else if (starts_with(p_, end_, "false")) {
    value = false;
    p_ += 5;
  } else {
    fail();
  }
  skip_ws();
}

void json_reader::read_string(std::u16string& value) {
  const std::string_view raw = quoted();
  value.clear();
  // One byte of text never gives more than one UTF-16 unit, so this is room enough for the whole.
  value.reserve(raw.size());
  const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
  const auto* end = p + raw.size();
  while (p < end) {
    // A run of plain ASCII is widened in one go.
    const unsigned char* run = p;
    while (run < end && *run < 0x80 && *run != '\\') ++run;
    if (run != p) {
      const std::size_t at = value.size();
      value.resize(at + std::size_t(run - p));
      char16_t* o = value.data() + at;
      for (; p < run; ++p) *o++ = char16_t(*p);
      if (p >= end) break;
    }
    const unsigned char c = *p;
    if (c == '\\') {
      if (end - p < 2) fail();
      const char e = char(p[1]);
      p += 2;
      switch (e) {
        case '"':
        case '\\':
          value += char16_t(e);
          break;
        case 'n':
          value += u'\n';
          break;
        case 'r':
          value += u'\r';
          break;
        case 't':
          value += u'\t';
          break;
        case '0':
          value += u'\0';
          break;
        case 'u':
        case 'x': {
          const int n = e == 'u' ? 4 : 2;
          if (end - p < n) fail();
          std::uint32_t v = 0;
          for (int k = 0; k < n; ++k) {
            const int d = hex_digit(char(p[k]));
            if (d < 0) fail();
            v = v << 4 | std::uint32_t(d);
          }
          p += n;
          // Each escape adds one unit, so the pair D83D DE00, written as two escapes, joins into
          // U+1F600.
          value += char16_t(v);
          break;
        }
        default:
          fail();
      }
      continue;
    }
    std::uint32_t cp;
    const std::size_t n = utf8_sequence(p, end, cp);
    if (n == 0) {
      // A malformed byte costs one question mark, and decoding resumes at the next byte.
      value += u'?';
      ++p;
      continue;
    }
    p += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      value += char16_t(0xD800 + (cp >> 10));
      value += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      value += char16_t(cp);
    }
  }
  skip_ws();
}

void json_reader::read_guid(GUID& value) {
  const std::string_view raw = quoted();
  auto g = parse_guid(raw);
  if (!g) fail();
  value = *g;
  skip_ws();
}

void json_reader::read_time(time_point& value) {
  const std::string_view raw = quoted();
  parse_time(raw, value, false);
  skip_ws();
}

// Reads plain decimal digits or quoted hexadecimal. The negative flag goes in true when the caller
// has already passed a minus, so a second one inside the quotes fails; it comes out true for a
// quoted 0x-1f.
std::uint64_t json_reader::read_magnitude(bool allow_negative_hex, bool& negative) {
  std::uint64_t v = 0;
  if (p_ < end_ && *p_ == '"') {
    if (end_ - p_ < 4 || p_[1] != '0' || (p_[2] != 'x' && p_[2] != 'X')) fail();
    p_ += 3;
    if (allow_negative_hex && p_ < end_ && *p_ == '-') {
      if (negative) fail();
      negative = true;
      ++p_;
    }
    const char* start = p_;
    while (p_ < end_ && hex_digit(*p_) >= 0) {
      // With any of the top four bits set, another shift would lose them, so sixteen significant
      // digits fit and a seventeenth fails.
      if (v >> 60) fail();
      v = v << 4 | std::uint64_t(hex_digit(*p_++));
    }
    if (p_ == start || p_ >= end_ || *p_ != '"') fail();
    ++p_;
  } else {
    const char* start = p_;
    auto r = std::from_chars(p_, end_, v);
    if (r.ec != std::errc{} || r.ptr == start) fail();
    p_ = r.ptr;
  }
  skip_ws();
  return v;
}

void json_reader::read_uint64(std::uint64_t& value) {
  bool negative = false;
  if (p_ < end_ && *p_ == '-') fail();
  value = read_magnitude(false, negative);
}

void json_reader::read_int64(std::int64_t& value) {
  bool negative = false;
  if (p_ < end_ && *p_ == '-') {
    negative = true;
    ++p_;
  }
  const std::uint64_t m = read_magnitude(true, negative);
  if (m > (std::uint64_t(1) << 63) - (negative ? 0 : 1)) fail();  // beyond the range of int64
  // The subtraction is done unsigned, so it cannot overflow for 2^63, the magnitude of the lowest
  // int64 and allowed only with a minus.
  value = negative ? std::int64_t(0 - m) : std::int64_t(m);
}

void json_reader::read_double(double& value) {
  const char* start = p_;
  auto r = std::from_chars(p_, end_, value);
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond the range of a double: keep what from_chars rounded to.
  } else if (r.ec != std::errc{} || r.ptr == start) {
    fail();
  }
  p_ = r.ptr;
  skip_ws();
}

void json_reader::read_float(float& value) {
  double d = 0;
  read_double(d);
  value = float(d);
}

std::int32_t json_reader::begin_array() {
  if (p_ >= end_ || *p_ != '[' || depth_ >= max_depth) fail();
  ++depth_;
  ++p_;
  skip_ws();
  // The number of elements is unknown before they are read, so callers loop until next_member
  // gives kind_end.
  return -1;
}

// Closes the container p_ is inside, passing over members the caller left unread. Strings are
// skipped whole, so a bracket inside one does not count. Inner containers raise nesting, not
// depth_, and only the bracket that ends the container itself is compared with close.
void json_reader::skip_to_close(char close) {
  int nesting = 0;
  while (p_ < end_) {
    const char c = *p_;
    if (c == '"') {
      quoted();
      continue;
    }
    if (c == '{' || c == '[') {
      ++nesting;
    } else if (c == '}' || c == ']') {
      if (nesting == 0) {
        if (c != close) fail();
        ++p_;
        if (depth_ > 0) --depth_;
        skip_ws();
        return;
      }
      --nesting;
    }
    ++p_;
  }
  fail();
}

void json_reader::end_array() { skip_to_close(']'); }

object_header json_reader::begin_object() {
  // Another call before the next member is read or the object is closed only returns the header
  // again, without consuming a second brace.
  if (!object_begun_) {
    if (p_ >= end_ || *p_ != '{' || depth_ >= max_depth) fail();
    ++depth_;
    ++p_;
    skip_ws();
    object_begun_ = true;
  }
  return {-1, 0, type_};
}

void json_reader::end_object() {
  object_begun_ = false;
  skip_to_close('}');
}

std::size_t json_reader::binary_size() {
  const char* save = p_;
  const std::string_view raw = quoted();
  // Puts the cursor back so that read_binary can read the same string once the caller has a buffer
  // of this size.
  p_ = save;
  auto n = base64_size(raw);
  if (!n) fail();
  return *n;
}

void json_reader::read_binary(std::span<std::uint8_t> bytes) {
  const std::string_view raw = quoted();
  if (!base64_decode(raw, bytes)) fail();
  skip_ws();
}

void json_reader::read_raw(std::span<std::uint8_t>) { fail(); }

void json_reader::skip_unknown() { fail(); }

// Meant to be taken right after next_member, with p_ on the value; null_value_ goes along because
// a null has been consumed by then.
value_mark json_reader::mark_value() { return {std::size_t(p_ - begin_), depth_, true, null_value_}; }

// A failed read may have stopped anywhere inside the value, so cursor and depth go back to the
// mark before the value is skipped from its start.
void json_reader::skip_value_at(const value_mark& mark) {
  p_ = begin_ + mark.offset;
  depth_ = mark.depth;
  object_begun_ = false;
  if (mark.consumed) return;
  if (p_ >= end_) fail();
  const char c = *p_;
  if (c == '{' || c == '[') {
    if (depth_ >= max_depth) fail();
    ++depth_;
    ++p_;
    skip_to_close(c == '{' ? '}' : ']');
    return;
  }
  if (c == '"') {
    quoted();
  } else {
    while (p_ < end_ && *p_ != ',' && *p_ != '}' && *p_ != ']' && *p_ != ' ' && *p_ != '\t' && *p_ != '\n' &&
           *p_ != '\r')
      ++p_;
  }
  skip_ws();
}

// Counts from the start of the text on each call, so parsing need not track lines. Both numbers
// start at 1 and columns are bytes: after one newline and two spaces the place is 2,3.
std::u16string json_reader::location() {
  std::size_t line = 1, column = 1;
  for (const char* q = begin_; q < p_ && q < end_; ++q) {
    if (*q == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return tess::utf8_to_utf16(std::to_string(line) + "," + std::to_string(column));
}

}  // namespace vorn::nsm::details::json
