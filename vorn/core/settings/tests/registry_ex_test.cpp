/*
 * Checks the small key and value wrappers against raw registry data: which value types each getter
 * accepts, how string terminators are handled, and when using a path creates the key. Raw calls
 * plant data that the wrappers are then asked to read.
 */
#include "vorn/core/settings/registry_ex.hpp"

#include "platform/registry/tests/registry_fixture.hpp"

using vorn::registry_ex::registry_key;
using vorn::registry_ex::registry_value;

TEST_F(registry_test, registry_value_reads_strings_of_either_termination_and_nothing_else) {
  registry_key key(HKEY_CURRENT_USER, u"Software\\Browser");
  HKEY k = key.open_for_write();
  // Four characters and no terminator, so the stored size is 8 bytes. The literal below holds
  // "blue", the written zero and the implicit one, 12 bytes in all. Both have to read as "blue".
  const char16_t bare[] = {u'b', u'l', u'u', u'e'};
  const char16_t doubled[] = u"blue\0";
  RegSetValueExW(k, u"bare", 0, REG_SZ, reinterpret_cast<const BYTE*>(bare), sizeof bare);
  RegSetValueExW(k, u"doubled", 0, REG_SZ, reinterpret_cast<const BYTE*>(doubled), sizeof doubled);
  RegSetValueExW(k, u"expand", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(doubled), sizeof doubled);
  EXPECT_EQ(key.value(u"bare").set_dword(7), 0);  // same name replaced below
  RegSetValueExW(k, u"bare", 0, REG_SZ, reinterpret_cast<const BYTE*>(bare), sizeof bare);
  key.value(u"number").set_dword(5);

  EXPECT_EQ(registry_value(HKEY_CURRENT_USER, u"Software\\Browser", u"bare").get_string(), u"blue");
  EXPECT_EQ(registry_value(HKEY_CURRENT_USER, u"Software\\Browser", u"doubled").get_string(), u"blue");
  EXPECT_FALSE(registry_value(HKEY_CURRENT_USER, u"Software\\Browser", u"expand").get_string());
  EXPECT_FALSE(registry_value(HKEY_CURRENT_USER, u"Software\\Browser", u"number").get_string());
  // get_qword accepts a DWORD and widens it, and get_bool below takes the non-zero 5 as true.
  EXPECT_EQ(registry_value(HKEY_CURRENT_USER, u"Software\\Browser", u"number").get_qword(), 5u);
  EXPECT_EQ(key.value(u"number").get_bool(), true);
}

TEST_F(registry_test, reading_below_a_missing_key_creates_it_unless_open_only) {
  // The last argument means open only. The exists() check that follows must not create the key
  // either, or it would spoil its own answer.
  EXPECT_FALSE(registry_value(HKEY_CURRENT_USER, u"Software\\Gone", u"x", true).get_string());
  EXPECT_FALSE(registry_key(HKEY_CURRENT_USER, u"Software\\Gone").exists());
  EXPECT_FALSE(registry_value(HKEY_CURRENT_USER, u"Software\\Made", u"x").get_string());
  registry_key made(HKEY_CURRENT_USER, u"Software\\Made");
  EXPECT_TRUE(made.exists());
  // For a missing key, open() in open-only mode throws, while get_string above just returns an
  // empty result.
  EXPECT_THROW(registry_key(HKEY_CURRENT_USER, u"Software\\Gone", true).open(),
               vorn::registry_ex::error_creating_key);
}
