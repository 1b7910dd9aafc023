/*
 * Checks the JSON writer and reader of the settings, both call by call and through whole records.
 * The writer tests compare exact text. The reader tests step through text with next_member, which
 * announces a value, and then read that value or open it with begin_object or begin_array. Inside
 * an object next_member is passed false; at the top level and inside an array it is passed true.
 * Tests of bad input go through load_error, which gives the message and the "line,column" of the
 * failure, or "no error" as the message.
 */
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "vorn/core/settings/general_props.hpp"
#include "vorn/core/settings/nsm/json_reader.hpp"
#include "vorn/core/settings/nsm/json_writer.hpp"
#include "vorn/core/settings/root_component.hpp"
#include "vorn/core/settings/tests/settings_fixture.hpp"

using namespace settings_test;
using vorn::settings::general_props;
using vorn::settings::notification_props;

TEST(json_writer, records_write_only_changed_members_and_defaults_leave_no_text) {
  EXPECT_EQ(to_json(general_props{}), "");
  EXPECT_EQ(to_json(notification_props{}), "");
  general_props g;
  g.cfuMode = 2;
  EXPECT_EQ(to_json(g), R"({"cfuMode":2})");
  // Members come out in the record's own order, not in the order of assignment: cfuMode was set
  // first but is written second.
  g.restoreWindowPosition = false;
  EXPECT_EQ(to_json(g), R"({"restoreWindowPosition":false,"cfuMode":2})");
}

TEST(json_writer, empty_objects_nulls_versions_type_ids_and_hex) {
  std::string out;
  json::json_writer w(out);
  w.begin_object({}, 0x90, -1, 0);
  // Inside an object, a null member and an object closed without members leave no text, so neither
  // "dropped" nor "empty" appears in `out`. Inside an array both are kept, as null and {}, since
  // leaving one out would shift the elements after it.
  w.write_null("dropped", 0x80);
  w.begin_object("empty", 0x90, 0, 0);
  w.end_object();
  w.begin_array("list", 0x88, 3);
  w.begin_object({}, 0x90, 0, 0);
  w.end_object();
  w.write_null({}, 0x80);
  w.write_int64({}, 0x82 | tag_hex, -31);
  w.end_array();
  w.write_int64("documentsToRemember", with_version(0x82, 1), 5);
  // The type id is set before the object it belongs to is begun, and lands in that object's key
  // after the version: name, ":1", then "@" and the id.
  w.set_type_id(make_guid("{DE2C1464-805F-4523-9801-131FFA76C07B}"));
  w.begin_object("commands", with_version(0x90, 1), 0, 0);
  w.write_uint64("mask", 0x82 | tag_hex, 0x1f);
  w.write_string("s", 0x84, u"tab\t\"q\"\\\f\u00e9");
  w.end_object();
  w.end_object();
  EXPECT_EQ(out,
            "{\"list\":[{},null,\"0x-1f\"],\"documentsToRemember:1\":5,"
            "\"commands:1@{DE2C1464-805F-4523-9801-131FFA76C07B}\":{\"mask\":\"0x1f\","
            "\"s\":\"tab\\t\\\"q\\\"\\\\\\u000c\xc3\xa9\"}}");
}

TEST(json_reader, reads_back_keys_versions_type_ids_and_values) {
  // The commas are deliberately irregular: one doubled, one trailing, none after the first list,
  // and only a space between 3 and 4. The reader must still deliver 1, 2, 3, 4.
  const std::string text =
      "{\"list\":[1,,2,]\"x\":[3 4],\"documentsToRemember:1\":\"0x1f\",\"neg\":\"0x-1f\","
      "\"commands@{DE2C1464-805F-4523-9801-131FFA76C07B}\":{},\"s\":\"\\u0041\\x42\xff\\0\f\","
      "\"d\":-1.5e3,\"inf\":-inf,\"b\":true}";
  json::json_reader r(text);
  ASSERT_EQ(r.next_member(true).kind, 0x90);
  r.begin_object();
  auto h = r.next_member(false);
  EXPECT_EQ(h.name, "list");
  EXPECT_EQ(h.kind, 0x88);
  r.begin_array();
  std::vector<std::int64_t> got;
  for (auto e = r.next_member(true); !is_end(e.kind); e = r.next_member(true))
    r.read_int64(got.emplace_back());
  r.end_array();
  r.next_member(false);
  r.begin_array();
  for (auto e = r.next_member(true); !is_end(e.kind); e = r.next_member(true))
    r.read_int64(got.emplace_back());
  r.end_array();
  EXPECT_EQ(got, (std::vector<std::int64_t>{1, 2, 3, 4}));
  h = r.next_member(false);
  EXPECT_EQ(h.name, "documentsToRemember");
  EXPECT_EQ(version_of(h.kind), 1u);
  // The kind carries the version besides the type, so the type is compared on the low byte alone.
  // The quoted "0x1f" is announced as a number, not as a string.
  EXPECT_EQ(h.kind & 0xFF, 0x82);
  std::uint64_t u = 0;
  r.read_uint64(u);
  EXPECT_EQ(u, 31u);
  r.next_member(false);
  std::int64_t i = 0;
  r.read_int64(i);
  EXPECT_EQ(i, -31);
  h = r.next_member(false);
  EXPECT_EQ(h.name, "commands");
  EXPECT_EQ(r.begin_object().type, make_guid("{DE2C1464-805F-4523-9801-131FFA76C07B}"));
  r.end_object();
  r.next_member(false);
  std::u16string s;
  r.read_string(s);
  // The length is given because the string holds a NUL, which would otherwise end it after three
  // characters.
  EXPECT_EQ(s, std::u16string(u"AB?\0\f", 5));
  r.next_member(false);
  double d = 0;
  r.read_double(d);
  EXPECT_EQ(d, -1500.0);
  EXPECT_EQ(r.next_member(false).kind, 0x82);
  r.read_double(d);
  EXPECT_TRUE(std::isinf(d) && d < 0);
  r.next_member(false);
  bool b = false;
  r.read_bool(b);
  EXPECT_TRUE(b);
  EXPECT_TRUE(is_end(r.next_member(false).kind));
  r.end_object();
}

TEST(json_reader, members_in_any_order_and_unknown_members_fail) {
  general_props g;
  from_json(R"({"cfuMode":2,"themingMode":1,"documentsToRemember":40,"restoreWindowPosition":false})", g);
  EXPECT_EQ(g.cfuMode, 2);
  EXPECT_EQ(g.themingMode, 1);
  // A number outside the member's range of 0 to 16 is moved to the nearer bound instead of
  // failing: 40 gives 16, and -3 below gives 0.
  EXPECT_EQ(g.documentsToRemember, 16);
  EXPECT_FALSE(g.restoreWindowPosition);
  from_json(R"({"documentsToRemember":-3})", g);
  EXPECT_EQ(g.documentsToRemember, 0);
  EXPECT_EQ(load_error([&] { from_json(R"({"cfuMode":1,"bogus":1})", g); }).first, "bad json format");
  EXPECT_EQ(load_error([&] { from_json(R"({"themingMode":"1"})", g); }).first, "Number expected");
  EXPECT_EQ(load_error([&] { from_json(R"({"restoreWindowPosition":"yes"})", g); }),
            (std::pair<std::string, std::string>{"Boolean expected", "1,26"}));
}

TEST(json_reader, malformed_text_fails_with_its_line_and_column) {
  struct bad_case {
    std::string text;
    std::string location;
  };
  // The column counts from 1 and points at what could not be accepted. In "0x1g" the opening quote
  // is column 12, so the g is 16. A bad word or an oversized number is reported at its start, and
  // text that stops early one past its end: 12 characters give column 13.
  const bad_case cases[] = {
      {"{\n  /* note */ \"cfuMode\":1}", "2,3"},
      {"\xEF\xBB\xBF{}", "1,1"},
      {" {}", "1,1"},
      {"{\"cfuMode\"1}", "1,11"},
      {"{\"restoreWindowPosition\":tru}", "1,26"},
      {"{\"cfuMode\":99999999999999999999}", "1,12"},
      {"{\"cfuMode\":\"0x1g\"}", "1,16"},
      {"{\"cfuMode\":1", "1,13"},
      {"{\"cfuMode", "1,10"},
  };
  for (const auto& c : cases) {
    general_props g;
    auto [message, location] = load_error([&] { from_json(c.text, g); });
    EXPECT_EQ(message, "bad json format") << c.text;
    EXPECT_EQ(location, c.location) << c.text;
  }
}

TEST(json_reader, nesting_is_bounded) {
  std::string deep = "{\"items\":";
  // With the outer object this makes 1001 opening braces, one more than the loop below enters, so
  // the exception comes from the depth and not from running out of text.
  for (int i = 0; i < 1000; ++i) deep += "{\"a\":";
  json::json_reader r(deep);
  r.next_member(true);
  EXPECT_THROW(
      {
        for (int i = 0; i < 1000; ++i) {
          r.begin_object();
          r.next_member(false);
        }
      },
      load_exception);
}

TEST(json_reader, time_written_east_of_utc_reads_back_as_the_same_instant) {
  const char* old = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer that getenv returned; `old` itself is later
  // only tested for null.
  std::string saved = old ? old : "";
  // POSIX zone strings count hours west of Greenwich, so "EET-2" lies two hours east, and
  // 13:45:10Z is written as 15:45:10+0200.
  setenv("TZ", "EET-2", 1);
  tzset();
  const time_point t = 17145711100000000LL;  // 2024-05-01T13:45:10Z
  std::string out;
  {
    json::json_writer w(out);
    w.write_time({}, 0x180, t);
  }
  EXPECT_EQ(out, "\"2024-05-01T15:45:10+0200\"");
  json::json_reader r(out);
  r.next_member(true);
  time_point back = 0;
  r.read_time(back);
  EXPECT_EQ(back, t);
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(json_writer, strings_of_any_length_and_surrogates_read_back) {
  std::u16string long_text;
  for (int i = 0; i < 300; ++i) long_text += u"ab\"\\\u00e9\U0001F600\n";
  const std::u16string cases[] = {long_text, std::u16string(1000, u'x'), u"lone \xD800 high",
                                  u"lone \xDC00 low"};
  for (const auto& text : cases) {
    std::string out;
    {
      json::json_writer w(out);
      w.write_string({}, 0x84, text);
    }
    json::json_reader r(out);
    r.next_member(true);
    std::u16string back;
    r.read_string(back);
    std::u16string expected = text;
    for (auto& c : expected)
      if (c >= 0xD800 && c <= 0xDFFF && text.size() < 20) c = 0xFFFD;  // unpaired surrogates
    EXPECT_EQ(back, expected);
  }
}

TEST(json_writer, control_characters_are_escaped_and_read_back) {
  std::string out;
  json::json_writer w(out);
  w.begin_object({}, 0x90, -1, 0);
  const std::u16string controls(u"\u0000\u0007\b\u001f\u007f", 5);
  w.write_string("a\x01:b", 0x84, controls);
  w.end_object();
  EXPECT_EQ(out, R"({"a\u0001\u003ab":"\u0000\u0007\u0008\u001f)"
                 "\x7f\"}");
  json::json_reader r(out);
  r.next_member(true);
  r.begin_object();
  EXPECT_EQ(r.next_member(false).name, "a\x01:b");
  std::u16string back;
  r.read_string(back);
  EXPECT_EQ(back, controls);
}

TEST(json_reader, numbers_beyond_their_member_are_refused_not_wrapped) {
  // The rows sit at the edges of 32 bits: cfuMode is signed and ends at 2147483647, version is
  // unsigned and ends at 4294967295. 9223372036854775808 is 2^63, too large even for a signed
  // 64-bit number, and so fails as bad format rather than as out of range.
  struct cases {
    const char* text;
    const char* error;
  } const table[] = {
      {R"({"cfuMode":2147483648})", "Number out of range"},
      {R"({"cfuMode":-2147483649})", "Number out of range"},
      {R"({"cfuMode":"0x100000000"})", "Number out of range"},
      {R"({"cfuMode":9223372036854775808})", "bad json format"},
      {R"({"cfuMode":-2147483648,"documentsToRemember":2147483647})", "no error"},
      {R"({"version":4294967296})", "Number out of range"},
      {R"({"version":-1})", "bad json format"},
      {R"({"version":4294967295})", "no error"},
  };
  for (const auto& c : table) {
    general_props g;
    vorn::settings::root_component root;
    const bool of_root = std::string_view(c.text).find("version") != std::string_view::npos;
    EXPECT_EQ(load_error([&] {
                if (of_root)
                  vorn::settings::load_settings_from_json(c.text, root, 0);
                else
                  from_json(c.text, g);
              }).first,
              c.error)
        << c.text;
  }
}
