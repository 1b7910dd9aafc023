/*
 * Checks the shortcut grammar in both directions and the stored forms of the shortcut map. Texts
 * are parsed into ACCEL records and printed back; the map is written and read as JSON, as registry
 * keys and as raw bytes on a tape. Helpers reduce an ACCEL to flags and key, since the structure
 * has no comparison of its own. The flag numbers are sums of the Windows bits FVIRTKEY 1, FSHIFT
 * 4, FCONTROL 8 and FALT 16, so 0x0D is Ctrl+Shift with a virtual key.
 */
#include "vintrop/commands/shortcuts.hpp"

#include <gtest/gtest.h>

#include "platform/base/utf.hpp"
#include "platform/registry/tests/registry_fixture.hpp"
#include "vintrop/commands/host_text.hpp"
#include "vintrop/commands/shortcuts_dto.hpp"
#include "vintrop/commands/tests/raw_tape.hpp"
#include "vorn/core/settings/tests/settings_fixture.hpp"

using namespace vorn::commands;
using vorn::commands::details::shortcuts_dto;

namespace {

struct parsed {
  unsigned flags;
  unsigned key;
  friend bool operator==(const parsed&, const parsed&) = default;
};
// GoogleTest uses this operator to print a failed comparison. The numbers come out in decimal, so
// 0x0D shows as 13.
std::ostream& operator<<(std::ostream& os, const parsed& p) {
  return os << '{' << p.flags << ',' << p.key << '}';
}

std::vector<parsed> parse(std::u16string_view list) {
  std::vector<parsed> out;
  // The id passed in must come back in each entry; it is checked here once, so the case tables
  // need flags and key alone.
  for (const auto& a : parse_shortcut_list(list, 0xC001)) {
    EXPECT_EQ(a.cmd, 0xC001);
    out.push_back({a.fVirt, a.key});
  }
  return out;
}

// Leaves out the command id, so lists that differ only in cmd compare as equal.
std::vector<std::pair<unsigned, unsigned>> flat(const std::vector<ACCEL>& v) {
  std::vector<std::pair<unsigned, unsigned>> out;
  for (const auto& a : v) out.emplace_back(a.fVirt, a.key);
  return out;
}

}  // namespace

TEST(shortcut_grammar, parses_modifiers_keys_and_lists) {
  // Ctrl+Shift+Tab gives 1 + 8 + 4 = 0x0D and key 0x09, in whatever order the modifiers stand. An
  // unknown modifier is ignored and its key still counts, but an unknown key drops the whole
  // entry.
  const struct {
    std::u16string_view text;
    std::vector<parsed> expected;
  } cases[] = {
      {u"Ctrl+Shift+Tab", {{0x0D, 0x09}}},
      {u"Shift+Ctrl+Del", {{0x0D, 0x2E}}},
      {u"ctrl+O", {{0x01, 0x4F}}},  // modifiers are case-sensitive: the part is ignored
      {u"Ctrl+C,Ctrl+Ins", {{0x09, 0x43}, {0x09, 0x2D}}},
      {u"Ctrl+C, Ctrl+Ins", {{0x09, 0x43}, {0x01, 0x2D}}},  // " Ctrl" is no modifier
      {u"Alt+F4", {{0x11, 0x73}}},
      {u"Ctrl+1", {{0x09, 0x31}}},
      {u"Ctrl+Alt+Shift+F12", {{0x1D, 0x7B}}},
      {u"Ctrl++", {}},  // empty key part
      {u"", {}},        // empty text
      {u"Esc", {{0x01, 0x1B}}},
      {u"Escape", {}},                                       // no such key name
      {u"Ctrl+O,Escape,Del", {{0x09, 0x4F}, {0x01, 0x2E}}},  // an unknown key does not reuse the previous one
      {u"Ctrl+tab", {}},                                     // key names are case-sensitive
      {u"Ctrl+\u4E00", {}},                                  // outside the key range
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.expected) << tess::utf16_to_utf8(c.text);

  // Split at the plus signs alone, the first text has the parts "Ctrl", "C,Ctrl" and "Ins". The
  // middle one is no modifier and is ignored, which leaves 0x09 with key 0x2D.
  const std::u16string texts[] = {u"Ctrl+C,Ctrl+Ins", u"F5"};
  // One text per element: the comma is not a separator there, "Ins" is the key.
  EXPECT_EQ(flat(parse_shortcuts(texts, 1)),
            (std::vector<std::pair<unsigned, unsigned>>{{0x09, 0x2D}, {0x01, 0x74}}));
}

TEST(shortcut_grammar, every_table_name_parses_and_prints_back) {
  ASSERT_EQ(key_names().size(), 32u);
  EXPECT_EQ(key_names().front().name, u"F1");
  EXPECT_EQ(key_names().back().name, u"Esc");
  for (const auto& k : key_names()) {
    const auto a = parse_shortcut(std::u16string(u"Alt+") + std::u16string(k.name), 7);
    // This has to be an ASSERT: the checks below dereference the optional, which is undefined when
    // it is empty.
    ASSERT_TRUE(a) << tess::utf16_to_utf8(k.name);
    EXPECT_EQ(a->key, k.key);
    EXPECT_EQ(accel_to_text(*a), std::u16string(u"Alt+") + std::u16string(k.name));
  }
}

TEST(shortcut_printing, modifier_order_names_and_single_characters) {
  // Modifiers print as Ctrl, Alt, Shift whatever the flags: 0x1D is 1 + 4 + 8 + 16 and has all
  // three. The entry with flags 0x08 shows that printing does not need FVIRTKEY.
  const struct {
    BYTE flags;
    WORD key;
    std::u16string_view text;
  } cases[] = {
      {0x0D, 0x09, u"Ctrl+Shift+Tab"}, {0x1D, 0x2E, u"Ctrl+Alt+Shift+Del"}, {0x01, 0x41, u"A"},
      {0x09, 0x31, u"Ctrl+1"},         {0x08, 0x6B, u"Ctrl+Plus"},          {0x15, 0x70, u"Alt+Shift+F1"},
      {0x01, 0x03, u"Break"},          {0x09, 0x1B, u"Ctrl+Esc"},
  };
  for (const auto& c : cases) EXPECT_EQ(accel_to_text({c.flags, c.key, 0}), c.text) << int(c.key);
}

TEST(host_text, prints_each_parsed_entry_and_accelerator_texts) {
  // Each line holds flags, key and the text printed anew, so Shift+Ctrl+O comes back with its
  // modifiers in the fixed order.
  EXPECT_EQ(shortcut_lines("Shift+Ctrl+O,Alt+F4"), "0x0D 0x4F Ctrl+Shift+O\n0x11 0x73 Alt+F4\n");
  EXPECT_EQ(shortcut_lines("Esc"), "0x01 0x1B Esc\n");
  EXPECT_EQ(shortcut_lines("Escape"), "");
  EXPECT_EQ(accel_text_line(0x0D, 0x09), "Ctrl+Shift+Tab\n");
  EXPECT_EQ(accel_text_line(0x01, 0x41), "A\n");
}

namespace {

shortcuts_dto sample_dto() {
  shortcuts_dto dto;
  dto.accels["FileOpen"] = {{0x09, 0x4F, 0}};
  dto.accels[""] = {{0x0D, 0x09, 0}, {0x01, 0x70, 0}};
  return dto;
}

void expect_same(const shortcuts_dto& a, const shortcuts_dto& b) {
  // Equal sizes together with each name of a being present in b mean that the names are the same.
  // The ASSERT in the loop also keeps at() from throwing on a missing name.
  ASSERT_EQ(a.accels.size(), b.accels.size());
  for (const auto& [name, list] : a.accels) {
    ASSERT_TRUE(b.accels.count(name)) << name;
    EXPECT_EQ(flat(list), flat(b.accels.at(name))) << name;
  }
}

}  // namespace

TEST(shortcuts_dto_json, writes_the_stored_form_and_reads_it_back) {
  shortcuts_dto one;
  // The command id 0xC123 does not appear in the text; flags and key are written in decimal, 0x09
  // as 9 and 0x4F as 79.
  one.accels["FileOpen"] = {{0x09, 0x4F, 0xC123}};
  EXPECT_EQ(settings_test::to_json(one), R"({"accels":{"FileOpen":[{"fVirt":9,"key":79}]}})");
  EXPECT_EQ(settings_test::to_json(shortcuts_dto{}), "");  // the writer drops empty objects

  const auto dto = sample_dto();
  shortcuts_dto back;
  back.accels["FileOpen"] = {{0x01, 0x41, 0}, {0x01, 0x42, 0}};  // replaced, not appended to
  back.accels["Other"] = {{0x01, 0x43, 0}};
  settings_test::from_json(settings_test::to_json(dto), back);
  // Two names come from the text and Other was there before: reading replaces the list under a
  // name it finds and leaves other names alone. Other is then erased so that the maps can be
  // compared.
  EXPECT_EQ(back.accels.size(), 3u);
  back.accels.erase("Other");
  expect_same(dto, back);
  EXPECT_NE(settings_test::to_json(dto).find(R"("$${empty-value}$$":[)"), std::string::npos);
}

TEST(shortcuts_dto_json, checks_kinds_and_keeps_only_usable_accelerators) {
  shortcuts_dto dto;
  // Two of the seven entries survive. The first has its fields in reverse order, which does not
  // matter, and 255 is cut to 0x1D; key 254 is the largest accepted, so 255 and 300 go.
  settings_test::from_json(
      R"({"accels":{"A":[{"key":79,"fVirt":255},{"fVirt":8,"key":79},{"fVirt":1,"key":0},{"fVirt":1,"key":255},)"
      R"({"fVirt":1,"key":300},{"fVirt":9},{"fVirt":1,"key":254}]}})",
      dto);
  // 0xFF keeps its modifier bits; no FVIRTKEY, key 0, keys past 0xFE and a missing key are dropped.
  EXPECT_EQ(flat(dto.accels["A"]), (std::vector<std::pair<unsigned, unsigned>>{{0x1D, 79}, {0x01, 254}}));

  // Wrong kinds and an unknown member are errors that stop the load, unlike the unusable
  // accelerators above, which are dropped in silence.
  const struct {
    std::string_view json;
    std::string message;
  } errors[] = {
      {R"({"accels":{"A":{"fVirt":1}}})", "Array expected"},
      {R"({"accels":{"A":[3]}})", "Object expected"},
      {R"({"accels":{"A":[{"fVirt":"x"}]}})", "Number expected"},
      {R"({"accels":{},"other":1})", "bad json format"},
  };
  for (const auto& e : errors) {
    const auto error = settings_test::load_error([&] {
      shortcuts_dto d;
      settings_test::from_json(e.json, d);
    });
    EXPECT_EQ(error.first, e.message) << e.json;
  }
}

TEST_F(registry_test, shortcuts_dto_registry_round_trips_in_every_mode) {
  using vorn::nsm::details::registry::option_full_write;
  const auto dto = sample_dto();
  for (std::uint32_t options : {0u, option_full_write}) {
    SCOPED_TRACE(options);
    // Each mode gets a key of its own, so neither can read back what the other has written.
    const std::u16string path = u"Software\\T\\sc" + std::u16string(1, char16_t(u'0' + options));
    {
      // The writer context ends with this block, before the reader opens the same key.
      vorn::nsm::details::writer_context ctx(settings_test::registry_at(path.c_str(), options));
      dto.write(ctx, {}, 0x80);
    }
    shortcuts_dto back;
    {
      vorn::nsm::details::reader_context ctx(settings_test::registry_at(path.c_str(), options), 0);
      // The dto reads from a member already announced by next_member, so this call must come
      // before read.
      ctx->next_member(true);
      back.read(ctx);
    }
    expect_same(dto, back);
  }
  // An empty map leaves an empty "accels" key.
  settings_test::to_registry(shortcuts_dto{}, u"Software\\T\\empty", 0);
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\T\\empty\\accels", 0, KEY_READ, &k), 0);
  // EXPECT lets the test go on after a failed open, in which case k is still null and must not be
  // closed.
  if (k) RegCloseKey(k);
}

TEST(shortcuts_dto_raw, a_shortcut_is_the_six_bytes_of_its_accelerator) {
  auto tape = std::make_shared<commands_test::raw_tape>();
  shortcuts_dto dto;
  // The key 0x014F fills both of its bytes, so the byte order shows: 4F 01, and 23 C1 for the
  // command id. The second of the six bytes is padding between the flags and the 16-bit key and is
  // expected as 0.
  dto.accels["Open"] = {{0x09, 0x014F, 0xC123}};
  {
    vorn::nsm::details::writer_context ctx(tape);
    dto.write(ctx, {}, 0x80);
  }
  const auto raw = std::find_if(tape->events.begin(), tape->events.end(),
                                [](const auto& e) { return e.what == commands_test::tape_event::raw; });
  ASSERT_NE(raw, tape->events.end());
  EXPECT_EQ(raw->bytes, (std::vector<std::uint8_t>{0x09, 0x00, 0x4F, 0x01, 0x23, 0xC1}));

  // Changes the recorded event in place; 0x89 is 0x80 + 0x09. The length must stay at six bytes,
  // because read_raw throws on any other size.
  raw->bytes = {0x89, 0x00, 0x4F, 0x00, 0x00, 0x00};  // a stray flag bit is dropped on reading
  shortcuts_dto back;
  vorn::nsm::details::reader_context ctx(tape, 0);
  ctx->next_member(true);
  back.read(ctx);
  EXPECT_EQ(flat(back.accels["Open"]), (std::vector<std::pair<unsigned, unsigned>>{{0x09, 0x4F}}));
}
