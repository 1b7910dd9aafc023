/*
 * Checks that reads inside a read_session stay on one snapshot of the hive, and that
 * query_key_contents returns a key's values and sub-key names in one call. The helpers go through
 * the registry calls on this process's handles, while set_dword_elsewhere opens a second hive
 * object on the same file to play another process. Each test gets a fresh folder from
 * registry_test, so its keys do not exist until it creates them.
 */
#include "platform/registry/read_session.hpp"

#include <vector>

#include "platform/registry/detail/hive.hpp"
#include "platform/registry/key_contents.hpp"
#include "platform/registry/tests/registry_fixture.hpp"

namespace {

using tess::registry::detail::change;
using tess::registry::detail::key_node;

HKEY create(HKEY root, const char16_t* path) {
  HKEY k = nullptr;
  EXPECT_EQ(
      RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &k, nullptr),
      0);
  return k;
}

void set_dword(HKEY k, const char16_t* name, DWORD v) {
  ASSERT_EQ(RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), 0);
}

// Yields 0xDEAD on a failed query instead of asserting, so the failure shows up as a mismatch with
// the small numbers stored here.
DWORD get_dword(HKEY k, const char16_t* name) {
  DWORD v = 0, size = 4;
  return RegQueryValueExW(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size) == 0 ? v : 0xDEAD;
}

// What another process does: a change appended to the same file through a hive of its own.
void set_dword_elsewhere(const tess::registry::detail::key_path& path, const char16_t* name, DWORD v) {
  tess::registry::detail::hive other(tess::registry::user_hive_path());
  // The data goes in lowest byte first, so 2 becomes {2, 0, 0, 0}.
  change c{change::set_value, path, name, REG_DWORD,
           std::vector<BYTE>{BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}};
  ASSERT_EQ(other.write(c, [](const key_node&) -> DWORD { return 0; }), 0u);
}

}  // namespace

class RegistryReadSession : public registry_test {};

TEST_F(RegistryReadSession, AReadSessionReadsOneGenerationAndTheNextReadAfterItSeesTheNewer) {
  HKEY k = create(HKEY_CURRENT_USER, u"Session");
  set_dword(k, u"g", 1);
  {
    tess::registry::read_session session;
    EXPECT_EQ(get_dword(k, u"g"), 1u);
    // From here the file holds 2 while the snapshot holds 1; g must read as 1 until the outermost
    // session ends.
    set_dword_elsewhere({u"Session"}, u"g", 2);
    {
      tess::registry::read_session nested;
      EXPECT_EQ(get_dword(k, u"g"), 1u);
    }
    EXPECT_EQ(get_dword(k, u"g"), 1u);  // the inner session's end keeps the snapshot
    // The process's own changes are seen at once.
    set_dword(k, u"own", 3);
    EXPECT_EQ(get_dword(k, u"own"), 3u);
  }
  EXPECT_EQ(get_dword(k, u"g"), 2u);
  set_dword_elsewhere({u"Session"}, u"g", 4);
  EXPECT_EQ(get_dword(k, u"g"), 4u);  // outside a session every read catches up
  RegCloseKey(k);
}

TEST_F(RegistryReadSession, KeyContentsHoldValuesInSetOrderAndSubKeysInNameOrder) {
  HKEY k = create(HKEY_CURRENT_USER, u"Contents");
  set_dword(k, u"z", 1);
  const char16_t text[] = u"hi";
  ASSERT_EQ(RegSetValueExW(k, u"A", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), 0);
  // Created out of order and in mixed case: ignoring case gives a, b, C, while plain code unit
  // order would put C first.
  for (const char16_t* sub : {u"b", u"C", u"a"}) RegCloseKey(create(k, sub));
  tess::registry::key_contents c;
  ASSERT_EQ(tess::registry::query_key_contents(k, c), 0);
  ASSERT_EQ(c.values.size(), 2u);
  EXPECT_EQ(c.values[0].name, u"z");
  EXPECT_EQ(c.values[0].type, REG_DWORD);
  EXPECT_EQ(c.values[0].data, (std::vector<BYTE>{1, 0, 0, 0}));
  EXPECT_EQ(c.values[1].name, u"A");
  // The size includes the terminator: three UTF-16 units, 6 bytes.
  EXPECT_EQ(c.values[1].data.size(), sizeof text);
  EXPECT_EQ(c.sub_keys, (std::vector<std::u16string>{u"a", u"b", u"C"}));
  // A sub-key read through its parent, without a handle of its own.
  tess::registry::key_contents below;
  ASSERT_EQ(tess::registry::query_key_contents(HKEY_CURRENT_USER, u"contents", below), 0);
  EXPECT_EQ(below.sub_keys, c.sub_keys);
  ASSERT_EQ(below.values.size(), 2u);
  EXPECT_EQ(below.values[1].data, c.values[1].data);

  // The handle stays open over the deletion, so the first two cases below query a key that has
  // gone.
  HKEY gone = create(k, u"gone");
  ASSERT_EQ(RegDeleteTreeW(k, u"gone"), 0);
  struct {
    HKEY key;
    const char16_t* sub_key;
    LSTATUS expected;
  } const errors[] = {{gone, nullptr, ERROR_KEY_DELETED},
                      {gone, u"a", ERROR_KEY_DELETED},
                      {k, u"missing", ERROR_FILE_NOT_FOUND},
                      {k, u"a\\\\b", ERROR_BAD_PATHNAME},
                      {reinterpret_cast<HKEY>(0x1234), nullptr, ERROR_INVALID_HANDLE}};
  for (const auto& e : errors) {
    // A leftover entry goes in before each call, so the check below shows that a failing query
    // empties the result.
    c.values.push_back({});
    EXPECT_EQ(tess::registry::query_key_contents(e.key, e.sub_key, c), e.expected);
    EXPECT_TRUE(c.values.empty() && c.sub_keys.empty());
  }
  for (HKEY h : {gone, k}) RegCloseKey(h);
}
