/*
 * Checks how settings records are laid out in the registry and what the reader makes of them. Some
 * tests write a record with to_registry, look at the raw values through the Win32 API and read the
 * key back into a fresh object; others plant raw values and step through them with a
 * reader_context. Such a walk has a fixed order: next_member(true) for the top, begin_object, then
 * next_member(false) until an end header. Members arrive in name order whatever the order of
 * writing, so tests that compare lists sort them first.
 */
#include <algorithm>

#include "platform/registry/tests/registry_fixture.hpp"
#include "vorn/core/settings/general_props.hpp"
#include "vorn/core/settings/lru_component.hpp"
#include "vorn/core/settings/tests/settings_fixture.hpp"
#include "vorn/core/settings/ui_configuration.hpp"

using namespace settings_test;
using vorn::settings::general_props;
using vorn::settings::lru_component;

namespace {

// The size passed in is the capacity of v, so a value wider than four bytes fails the query with
// ERROR_MORE_DATA instead of overrunning it. A failed check is reported but does not end the
// calling test.
DWORD dword_at(const char16_t* key, const char16_t* name) {
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &k), 0) << tess::utf16_to_utf8(key);
  DWORD v = 0, type = 0, size = 4;
  EXPECT_EQ(RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size), 0)
      << tess::utf16_to_utf8(name);
  EXPECT_EQ(type, REG_DWORD);
  RegCloseKey(k);
  return v;
}

// Names of the entries the reader delivers for a key, in order.
std::vector<std::string> delivered(const char16_t* path) {
  reader_context ctx(registry_at(path, 0), 0);
  ctx->next_member(true);
  ctx->begin_object();
  std::vector<std::string> names;
  // Just the header is used here. The value is left unread, and the next call still moves on to
  // the following member.
  for (auto h = ctx->next_member(false); !is_end(h.kind); h = ctx->next_member(false))
    names.emplace_back(h.name);
  return names;
}

struct layout_names {
  // A record whose members are map keys of arbitrary text.
  std::vector<std::pair<std::string, std::int64_t>> entries;
  void write(writer_context& ctx, std::string_view name, std::uint32_t tag) const {
    object_scope obj(ctx, name, tag | kind_object, -1);
    // stored_key escapes the text for storage and loaded_key in read() undoes it, so the two must
    // stay a pair.
    for (auto& [k, v] : entries) ctx->write_int64(stored_key(k), 0x82 | tag_hex, v);
  }
  // Appends to entries, so the result equals what was stored only if the list was empty before.
  void read(reader_context& ctx) {
    ctx->begin_object();
    for (auto h = ctx->next_member(false); !is_end(h.kind); h = ctx->next_member(false)) {
      std::int64_t v = 0;
      ctx->read_int64(v);
      entries.emplace_back(std::string(loaded_key(h.name)), v);
    }
    ctx->end_object();
  }
};

}  // namespace

TEST_F(registry_test, full_write_stores_every_member_and_reads_back_sorted) {
  general_props g;
  // Two members are changed and two keep their defaults, documentsToRemember 10 and themingMode 0.
  // A full write stores the defaults as well, which the raw values below show.
  g.cfuMode = 2;
  g.restoreWindowPosition = false;
  to_registry(g, u"Software\\T\\gp");
  EXPECT_EQ(dword_at(u"Software\\T\\gp", u"restoreWindowPosition"), 0u);
  EXPECT_EQ(dword_at(u"Software\\T\\gp", u"documentsToRemember"), 10u);
  EXPECT_EQ(dword_at(u"Software\\T\\gp", u"themingMode"), 0u);
  EXPECT_EQ(dword_at(u"Software\\T\\gp", u"cfuMode"), 2u);
  EXPECT_EQ(
      delivered(u"Software\\T\\gp"),
      (std::vector<std::string>{"cfuMode", "documentsToRemember", "restoreWindowPosition", "themingMode"}));
  general_props back;
  from_registry(back, u"Software\\T\\gp");
  EXPECT_EQ(back, g);
}

TEST_F(registry_test, arrays_are_sub_keys_with_a_count_and_numbered_elements) {
  lru_component lru;
  // The third file has index 2, so its key is 00002, padded to five digits. The second has flags
  // 0, yet its key still delivers "flags", since a full write keeps zeros too.
  lru.recentFiles = {{u"/a", u"", 1}, {u"/b", u"in", 0}, {u"/c", u"", 7}};
  lru.icons = {1, 2, 3, 4, 5};
  to_registry(lru, u"Software\\T\\lru");
  EXPECT_EQ(dword_at(u"Software\\T\\lru\\recentFiles", u"@count"), 3u);
  EXPECT_EQ(dword_at(u"Software\\T\\lru\\recentFiles\\00002", u"flags"), 7u);
  EXPECT_EQ(delivered(u"Software\\T\\lru\\recentFiles\\00001"),
            (std::vector<std::string>{"flags", "internalPath", "path"}));
  lru_component back;
  from_registry(back, u"Software\\T\\lru");
  EXPECT_EQ(back, lru);
}

TEST_F(registry_test, names_with_special_characters_round_trip_in_both_backends) {
  layout_names names;
  // "^^^" and "caret^^40" already look like the escapes the registry form uses for a backslash and
  // for "@". Stored as they are, they would come back as "\" and "caret@", so the escape character
  // needs escaping too. The empty name must also survive, although a registry value without a name
  // is the key's default value.
  names.entries = {{"a\\b", 1}, {"x@2", -31}, {"@lead", 3},    {"c:d", 4},
                   {"", 5},     {"^^^", 6},   {"caret^^40", 7}};
  to_registry(names, u"Software\\T\\names");
  layout_names from_reg;
  from_registry(from_reg, u"Software\\T\\names");
  // The registry gives members back in the order of their stored names, which need not be the
  // order of writing, so both sides are sorted.
  auto sorted = names.entries;
  std::sort(sorted.begin(), sorted.end());
  std::sort(from_reg.entries.begin(), from_reg.entries.end());
  EXPECT_EQ(from_reg.entries, sorted);

  // JSON text keeps the order of writing, so this comparison needs no sorting and checks the order
  // as well.
  layout_names from_text;
  from_json(to_json(names), from_text);
  EXPECT_EQ(from_text.entries, names.entries);
}

TEST_F(registry_test, versions_kinds_and_reserved_values) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\T\\raw", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &k, nullptr),
            0);
  DWORD one = 1;
  const char16_t text[] = u"yes";
  // The part after "@" is a version: the reader delivers this value as "schemes" with version 2.
  RegSetValueExW(k, u"schemes@2", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4);
  // Neither "@count" nor the unnamed default value set next is delivered as a member: the walk
  // below meets just the four other entries and then the end.
  RegSetValueExW(k, u"@count", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4);
  RegSetValueExW(k, nullptr, 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4);
  // A string where general_props has a boolean. The plain walk below delivers it without
  // complaint; the mismatch shows up when the record is read at the end of the test.
  RegSetValueExW(k, u"restoreWindowPosition", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
  RegSetValueExW(k, u"z", 0, REG_NONE, nullptr, 0);
  HKEY sub = nullptr;
  RegCreateKeyExW(k, u"a", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr);
  RegCloseKey(sub);
  RegCloseKey(k);

  reader_context ctx(registry_at(u"Software\\T\\raw", 0), 0);
  ctx->next_member(true);
  ctx->begin_object();
  auto h = ctx->next_member(false);
  EXPECT_EQ(h.name, "a");  // the sub-key sorts among the values
  EXPECT_EQ(h.kind, 0x98);
  h = ctx->next_member(false);
  EXPECT_EQ(h.name, "restoreWindowPosition");
  EXPECT_EQ(h.kind, 0x1A6);
  h = ctx->next_member(false);
  EXPECT_EQ(h.name, "schemes");
  EXPECT_EQ(version_of(h.kind), 2u);
  h = ctx->next_member(false);
  EXPECT_EQ(h.kind, 0x1B);
  EXPECT_TRUE(is_end(ctx->next_member(false).kind));

  // The sub-key "a" sorts first and general_props has no such member, so an error located at
  // restoreWindowPosition shows that the unknown entry was passed over.
  general_props g;
  auto [message, location] = load_error([&] { from_registry(g, u"Software\\T\\raw"); });
  EXPECT_EQ(message, "Boolean expected");
  EXPECT_EQ(location, "restoreWindowPosition");
}

TEST_F(registry_test, signed_and_wide_numbers_pick_their_value_types) {
  struct numbers {
    std::int64_t minus_one = -1;
    std::uint64_t big = 1ull << 32;
    void write(writer_context& ctx, std::string_view name, std::uint32_t tag) const {
      object_scope obj(ctx, name, tag | kind_object, 2);
      ctx->write_int64("m", 0x82, minus_one);
      ctx->write_uint64("b", 0x82, big);
    }
    // The members are read by position and the headers are ignored. "b" sorts before "m", so big
    // has to be read first although write() stores it second; a new member or a renamed one
    // changes this order.
    void read(reader_context& ctx) {
      ctx->begin_object();
      ctx->next_member(false);
      ctx->read_uint64(big);
      ctx->next_member(false);
      ctx->read_int64(minus_one);
      ctx->end_object();
    }
  };
  to_registry(numbers{}, u"Software\\T\\n");
  // -1 fits in 32 bits and is stored as a DWORD with all bits set. Reading it back as -1 below
  // shows that the sign is extended to 64 bits rather than giving 4294967295.
  EXPECT_EQ(dword_at(u"Software\\T\\n", u"m"), 0xFFFFFFFFu);
  HKEY k = nullptr;
  RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\T\\n", 0, KEY_READ, &k);
  DWORD type = 0;
  // With no data buffer the query returns just the type. 1 << 32 is 4294967296, one more than a
  // DWORD can hold, hence the QWORD.
  RegQueryValueExW(k, u"b", nullptr, &type, nullptr, nullptr);
  EXPECT_EQ(type, REG_QWORD);
  RegCloseKey(k);
  // Starts from zeros rather than the member defaults, which equal the expected values and would
  // hide a read that did nothing.
  numbers back{0, 0};
  from_registry(back, u"Software\\T\\n");
  EXPECT_EQ(back.minus_one, -1);
  EXPECT_EQ(back.big, 1ull << 32);
}

TEST_F(registry_test, object_versions_are_stored_and_a_versioned_record_reads_nothing) {
  struct versioned {
    void write(writer_context& ctx, std::string_view name, std::uint32_t tag) const {
      object_scope obj(ctx, name, tag | kind_object, 1, 3);
      // The value 2 differs from the default 1 of general_props::cfuMode, so a read that ignored
      // the version would be noticed at the end of the test.
      ctx->write_int64("cfuMode", 0x82, 2);
    }
  };
  to_registry(versioned{}, u"Software\\T\\v");
  EXPECT_EQ(dword_at(u"Software\\T\\v", u"@version"), 3u);
  {
    reader_context ctx(registry_at(u"Software\\T\\v", 0), 0);
    ctx->next_member(true);
    EXPECT_EQ(ctx->begin_object().version, 3u);
  }
  general_props g;
  from_registry(g, u"Software\\T\\v");
  EXPECT_EQ(g.cfuMode, 1);  // a record of another version is not read
}

TEST_F(registry_test, time_and_guid_of_another_value_type_are_a_bad_format) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\T\\typed", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &k, nullptr),
            0);
  const DWORD number = 7;
  const BYTE bytes[] = {1, 2};
  const char16_t text[] = u"{DE2C1464-805F-4523-9801-131FFA76C07B}";
  RegSetValueExW(k, u"dword", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
  RegSetValueExW(k, u"binary", 0, REG_BINARY, bytes, 2);
  RegSetValueExW(k, u"text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
  RegCloseKey(k);
  struct cases {
    const char* value;
    bool time;
    // The expected message; "no error" is what load_error returns when nothing is thrown. A GUID
    // is accepted from a string value, while a number or two raw bytes are refused both as a time
    // and as a GUID.
    const char* error;
  } const table[] = {
      {"dword", true, "Bad format"},   {"dword", false, "Bad format"}, {"binary", true, "Bad format"},
      {"binary", false, "Bad format"}, {"text", false, "no error"},
  };
  for (const auto& c : table) {
    auto [message, location] = load_error([&] {
      reader_context ctx(registry_at(u"Software\\T\\typed", 0), 0);
      ctx->next_member(true);
      ctx->begin_object();
      for (auto h = ctx->next_member(false); !is_end(h.kind); h = ctx->next_member(false)) {
        // The other members are skipped without reading their values, so an error can come only
        // from the pair under test.
        if (h.name != c.value) continue;
        time_point t = 0;
        GUID g{};
        if (c.time)
          ctx->read_time(t);
        else
          ctx->read_guid(g);
      }
    });
    EXPECT_EQ(message, c.error) << c.value << (c.time ? " as time" : " as GUID");
    // The std::string on the right makes this compare the text and not two pointers. Without an
    // exception the location is empty, so it is checked for failures alone.
    if (c.error != std::string("no error")) {
      EXPECT_EQ(location, c.value);
    }
  }
}

TEST_F(registry_test, names_the_registry_cannot_keep_are_refused_and_the_rest_is_written) {
  using entries = std::vector<std::pair<std::string, std::int64_t>>;
  // One character more than the registry allows in a value name, so the writer has to refuse it
  // for its length.
  const std::string too_long(REG_MAX_VALUE_NAME + 1, 'n');
  // Among a few names, and among more than the writer compares one by one.
  entries many;
  for (int i = 0; i < 40; ++i) many.push_back({"name" + std::to_string(i), i});
  entries many_with_clash = many;
  // "NAME7" goes in at index 30, long after "name7" at index 7. Registry names ignore case, so the
  // two clash: the earlier one keeps its value 7, and the later one with 99 is refused.
  many_with_clash.insert(many_with_clash.begin() + 30, {"NAME7", 99});
  struct refusal_case {
    entries written;
    std::vector<std::u16string> refused;
    entries read;
  };
  const refusal_case cases[] = {
      {{{"Layout", 1}, {"layout", 2}, {too_long, 3}, {"other", 4}},
       {u"layout", tess::utf8_to_utf16(too_long)},
       {{"Layout", 1}, {"other", 4}}},
      {many_with_clash, {u"NAME7"}, many},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written.size());
    // The index of the case makes the key, refuse0 or refuse1, so entries of one case cannot turn
    // up in the next.
    const std::u16string key = u"Software\\T\\refuse" + tess::utf8_to_utf16(std::to_string(&c - cases));
    layout_names names;
    names.entries = c.written;
    std::vector<std::u16string> refused;
    {
      // The last field points to the list that collects refused names. Refusing a name throws
      // nothing, so this list is how the caller learns of it. The inner block ends the writer
      // before the list is checked.
      writer_context ctx(registry::make_registry_collection(
          {HKEY_CURRENT_USER, key, nullptr, nullptr, false, &refused}, registry::option_full_write));
      names.write(ctx, {}, 0x80);
    }
    EXPECT_EQ(refused, c.refused);
    layout_names back;
    from_registry(back, key.c_str());
    entries expected = c.read;
    // Sorted as text, "name10" comes before "name2", so the expected entries need the same sorting
    // as the ones read.
    std::sort(expected.begin(), expected.end());
    entries got = back.entries;
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
  }
}

TEST_F(registry_test, a_list_refuses_a_named_member_that_has_the_name_of_one_of_its_elements) {
  // "" is an element, which takes its index as its name ("00000", "00001", ...).
  struct clash_case {
    std::vector<std::string> members;
    std::vector<std::u16string> refused;
  };
  // In the first two cases the elements take 00000 and 00001, so the member named "00001" is
  // refused whether it comes after the second element or before it. In the third there are just
  // two elements, so "00002" is free, even though begin_array is told of four members.
  const clash_case cases[] = {
      {{"", "", "00001"}, {u"00001"}},
      {{"", "00001", ""}, {u"00001"}},
      {{"", "", "1st", "00002"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    const std::u16string key = u"Software\\T\\list" + tess::utf8_to_utf16(std::to_string(&c - cases));
    std::vector<std::u16string> refused;
    {
      writer_context ctx(registry::make_registry_collection(
          {HKEY_CURRENT_USER, key, nullptr, nullptr, false, &refused}, registry::option_full_write));
      object_scope obj(ctx, "", 0x80 | kind_object, -1);
      ctx->begin_array("list", 0x80, std::int32_t(c.members.size()));
      for (const auto& name : c.members) ctx->write_int64(name, 0x82, 1);
      ctx->end_array();
    }
    EXPECT_EQ(refused, c.refused);
  }
}
