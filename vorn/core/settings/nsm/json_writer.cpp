/*
 * Builds compact JSON by appending straight to the caller's string. A value goes through prefix,
 * which adds the comma and the key, and is then appended itself. levels_ is the stack of open
 * objects and arrays; its member counts decide where commas go and whether end_object keeps an
 * object or cuts it off the end of the text. Begin and end calls have to pair up, and set_type_id
 * has to come right before the call whose key is to carry the type, because the next prefix uses
 * it up.
 */
#include "vorn/core/settings/nsm/json_writer.hpp"

#include <charconv>
#include <cstring>

#include "vorn/core/settings/detail/base64.hpp"
#include "vorn/core/settings/detail/time_text.hpp"

namespace vorn::nsm::details::json {
namespace {

// Which bytes need an escape: in values control characters, '"' and '\\'; in names also ':'
// and '@', which would otherwise end the name part of the key.
struct escape_table {
  bool value[256]{};
  bool name[256]{};
  constexpr escape_table() {
    for (int c = 0; c < 0x20; ++c) value[c] = name[c] = true;
    for (unsigned char c : {'"', '\\'}) value[c] = name[c] = true;
    name[std::uint8_t(':')] = name[std::uint8_t('@')] = true;
  }
};
constexpr escape_table escapes;

// The longest escape: "\u00XX".
constexpr std::size_t max_escape = 6;

// Writes the escape of `c` at `o`; returns the end.
char* write_escape(char* o, unsigned char c) {
  static constexpr char hex[] = "0123456789abcdef";
  *o++ = '\\';
  switch (c) {
    case '\t':
      *o++ = 't';
      break;
    case '\n':
      *o++ = 'n';
      break;
    case '\r':
      *o++ = 'r';
      break;
    case '"':
    case '\\':
      *o++ = char(c);
      break;
    default:  // other control characters, ':' and '@'
      *o++ = 'u';
      *o++ = '0';
      *o++ = '0';
      *o++ = hex[c >> 4];
      *o++ = hex[c & 15];
      break;
  }
  return o;
}

void append_escaped(std::string& out, std::string_view s, const bool (&table)[256]) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The cast keeps bytes from 0x80 up, negative where char is signed, inside the table; they are
    // copied as they are.
    if (table[std::uint8_t(s[i])]) {
      out.append(s.data() + run, i - run);
      char buf[max_escape];
      out.append(buf, std::size_t(write_escape(buf, std::uint8_t(s[i])) - buf));
      run = i + 1;
    }
  }
  out.append(s.data() + run, s.size() - run);
}

// UTF-16 to escaped UTF-8; an unpaired surrogate becomes U+FFFD. Output is gathered in a
// small buffer and appended in pieces.
void append_utf16(std::string& out, std::u16string_view s) {
  char buf[512];
  char* o = buf;
  char* const end = buf + sizeof buf;
  const char16_t* p = s.data();
  const char16_t* const stop = p + s.size();
  while (p < stop) {
    // A run of plain ASCII, narrowed in a tight loop.
    while (p < stop && o < end && *p < 0x80 && !escapes.value[*p]) *o++ = char(*p++);
    // From here on max_escape bytes must be free: the rest of the turn writes an escape of up to
    // six bytes or a UTF-8 sequence of up to four without checking again.
    if (std::size_t(end - o) < max_escape) {
      out.append(buf, std::size_t(o - buf));
      o = buf;
    }
    if (p >= stop) break;
    std::uint32_t c = *p;
    if (c < 0x80) {
      // A plain character here means the run stopped because the buffer was full. It has just been
      // emptied, so the run resumes at the same p.
      if (!escapes.value[c]) continue;
      ++p;
      o = write_escape(o, std::uint8_t(c));
      continue;
    }
    ++p;
    if (c >= 0xD800 && c <= 0xDFFF) {
      // For the pair D83D DE00 the sum is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high
      // surrogate without a partner leaves the next unit unread, to be handled on its own.
      if (c <= 0xDBFF && p < stop && *p >= 0xDC00 && *p <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
      } else {
        c = 0xFFFD;
      }
    }
    if (c < 0x800) {
      *o++ = char(0xC0 | (c >> 6));
      *o++ = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *o++ = char(0xE0 | (c >> 12));
      *o++ = char(0x80 | ((c >> 6) & 0x3F));
      *o++ = char(0x80 | (c & 0x3F));
    } else {
      *o++ = char(0xF0 | (c >> 18));
      *o++ = char(0x80 | ((c >> 12) & 0x3F));
      *o++ = char(0x80 | ((c >> 6) & 0x3F));
      *o++ = char(0x80 | (c & 0x3F));
    }
  }
  out.append(buf, std::size_t(o - buf));
}

// For reals this to_chars form gives the shortest text that reads back as the same T, independent
// of the locale: 0.1f is written as 0.1.
template <class T>
void append_number(std::string& out, T v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, std::size_t(r.ptr - buf));
}

// JSON has no hex numbers, so the value is a quoted string, with the sign after the 0x: magnitude
// 255 and negative give "0x-ff".
void append_hex(std::string& out, std::uint64_t magnitude, bool negative) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, magnitude, 16);
  out += negative ? "\"0x-" : "\"0x";
  out.append(buf, std::size_t(r.ptr - buf));
  out += '"';
}

}  // namespace

// The bottom level stands for the text itself. Both end calls leave it on the stack, so
// levels_.back() is valid in prefix.
json_writer::json_writer(std::string& out) : out_(out) { levels_.push_back({0, 0, false}); }

// Version 2 of a member named size gets the key "size:2". A pending type follows after '@'.
// Version 0 is left out.
void json_writer::prefix(std::string_view name, std::uint32_t tag) {
  if (levels_.back().count++ != 0) out_ += ',';
  // An element without a name gets no key, unless a type is pending, which needs a key to be
  // stored in.
  if (name.empty() && !pending_type_) return;
  out_ += '"';
  append_escaped(out_, name, escapes.name);
  if (const std::uint32_t version = version_of(tag)) {
    out_ += ':';
    append_number(out_, version);
  }
  if (pending_type_) {
    out_ += '@';
    out_ += format_guid(*pending_type_);
    pending_type_.reset();
  }
  out_ += "\":";
}

void json_writer::write_time(std::string_view name, std::uint32_t tag, time_point value) {
  prefix(name, tag);
  out_ += '"';
  out_ += format_time(value);
  out_ += '"';
}

void json_writer::write_string(std::string_view name, std::uint32_t tag, std::u16string_view value) {
  prefix(name, tag);
  out_ += '"';
  append_utf16(out_, value);
  out_ += '"';
}

void json_writer::write_guid(std::string_view name, std::uint32_t tag, const GUID& value) {
  prefix(name, tag);
  out_ += '"';
  out_ += format_guid(value);
  out_ += '"';
}

void json_writer::write_uint64(std::string_view name, std::uint32_t tag, std::uint64_t value) {
  prefix(name, tag);
  if (tag & tag_hex)
    append_hex(out_, value, false);
  else
    append_number(out_, value);
}

void json_writer::write_int64(std::string_view name, std::uint32_t tag, std::int64_t value) {
  prefix(name, tag);
  if (tag & tag_hex) {
    const bool negative = value < 0;
    // Subtracting in unsigned arithmetic gives the magnitude of INT64_MIN too, which negating the
    // signed value could not.
    append_hex(out_, negative ? 0 - std::uint64_t(value) : std::uint64_t(value), negative);
  } else {
    append_number(out_, value);
  }
}

void json_writer::write_double(std::string_view name, std::uint32_t tag, double value) {
  prefix(name, tag);
  append_number(out_, value);
}

void json_writer::write_float(std::string_view name, std::uint32_t tag, float value) {
  prefix(name, tag);
  append_number(out_, value);
}

void json_writer::write_bool(std::string_view name, std::uint32_t tag, bool value) {
  prefix(name, tag);
  out_ += value ? "true" : "false";
}

void json_writer::write_null(std::string_view name, std::uint32_t tag) {
  // Outside arrays a null is expressed by leaving the member out, and the pending type goes with
  // it so that it cannot stick to the next key. Inside an array, at whatever depth below it, null
  // is written; for an element this keeps the positions of those after it.
  if (array_depth_ == 0) {
    pending_type_.reset();
    return;
  }
  prefix(name, tag);
  out_ += "null";
}

void json_writer::begin_array(std::string_view name, std::uint32_t tag, std::int32_t) {
  prefix(name, tag);
  out_ += '[';
  levels_.push_back({out_.size(), 0, true});
  ++array_depth_;
}

void json_writer::end_array() {
  out_ += ']';
  if (levels_.size() > 1) levels_.pop_back();
  if (array_depth_) --array_depth_;
}

void json_writer::begin_object(std::string_view name, std::uint32_t tag, std::int32_t, std::uint32_t) {
  // Taken before prefix, so that cutting back to it removes the comma and key as well.
  const std::size_t start = out_.size();
  prefix(name, tag);
  out_ += '{';
  levels_.push_back({start, 0, false});
}

void json_writer::end_object() {
  if (levels_.size() < 2) return;
  const level done = levels_.back();
  levels_.pop_back();
  level& below = levels_.back();
  // With {"a":1,"b":{ the text is cut back to {"a":1 and the count below returns from 2 to 1. An
  // object whose members were all cut ends with count 0 and is cut in its turn, so a record
  // without content leaves no text. Empty objects directly in an array stay as {}, which keeps
  // their place.
  if (done.count == 0 && (!below.array || levels_.size() == 1)) {
    out_.resize(done.start);
    --below.count;
  } else {
    out_ += '}';
  }
}

void json_writer::write_raw(std::string_view, std::uint32_t, std::span<const std::uint8_t>) {}

void json_writer::write_binary(std::string_view name, std::uint32_t tag,
                               std::span<const std::uint8_t> bytes) {
  prefix(name, tag);
  out_ += '"';
  base64_append(out_, bytes);
  out_ += '"';
}

void json_writer::set_type_id(const GUID& type) { pending_type_ = type; }

}  // namespace vorn::nsm::details::json
