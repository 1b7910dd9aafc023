// Registry scripts: the grammar's accepted and refused texts, registration and unregistration
// against the registry, variables, and rollback of a script's changes through the journal.
#include "setup/engine/registry_script.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>

#include "platform/base/utf.hpp"
#include "setup/engine/install_actions.hpp"
#include "setup/engine/tests/package_fixture.hpp"

namespace {

using setup::rgs_entry;
using tess::utf8_to_utf16;

// Checks registry scripts at three levels: the parser's result for a text, the expansion of
// variables, and the effect of a whole script file on the registry. The run tests write a script
// through the fixture, run it to register or unregister, and then read the registry back with
// text_value and key_exists. text_value folds each outcome into one string, so a missing key, a
// missing value, a number ("d12") and a text can all be compared the same way. The last test runs
// the script inside an action queue, whose journal undoes it.
std::u16string text_value(HKEY root, const std::u16string& path, const std::u16string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != 0) return u"<no key>";
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != 0) {
    RegCloseKey(key);
    return u"<no value>";
  }
  // The size comes back in bytes, so it is halved for UTF-16 units; a DWORD's 4 bytes fill two
  // units, which the copy below reads back. Nothing is trimmed, so a stored terminator would make
  // a comparison fail.
  std::u16string data(size / 2, u'\0');
  RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
  RegCloseKey(key);
  if (type == REG_DWORD) {
    std::uint32_t n = 0;
    std::memcpy(&n, data.data(), 4);
    return u"d" + utf8_to_utf16(std::to_string(n));
  }
  return data;
}

bool key_exists(HKEY root, const std::u16string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != 0) return false;
  RegCloseKey(key);
  return true;
}

struct parse_case {
  const char* text;
  HRESULT hr;
  const char* expected;  // expectation item, or ""
  // Zero-based offset in the text where the expected item is lacking: in "HKCU { Foo = x }" the x
  // stands at 13. An unclosed quote or block is reported at the end of the text, 22 and 14 here.
  std::size_t position;
};

TEST(RegistryScriptGrammar, AcceptsScriptsAndRefusesMalformedOnesWithTheirExpectation) {
  const parse_case cases[] = {
      {"HKCU { Software { Foo = s 'x' } }", S_OK, "", 0},
      {"  HKCR\n{\n}\n  ", S_OK, "", 0},
      {"HKCU { Foo = x }", E_INVALIDARG, "key_value", 13},
      {"HKCU { Foo = s 'open }", E_INVALIDARG, "'''", 22},
      {"HKCU { Foo { }", E_INVALIDARG, "'}'", 14},
      {"", E_INVALIDARG, "", 0},
      {"   ", E_INVALIDARG, "", 0},
      {"HKCU { } }", E_INVALIDARG, "", 0},            // text after the entries
      {"\xEF\xBB\xBFHKCU { }", E_INVALIDARG, "", 0},  // a UTF-8 mark stays and is no name
      {"val", E_INVALIDARG, "", 0},                   // a word needs a name after it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = setup::parse_registry_script(utf8_to_utf16(c.text));
    EXPECT_EQ(r.hr, c.hr);
    EXPECT_EQ(r.expected, c.expected);
    // Rows without an expectation leave the position unchecked; their 0 is only a filler.
    if (*c.expected) {
      EXPECT_EQ(r.position, c.position);
    }
    if (c.hr == S_OK) {
      EXPECT_FALSE(r.entries.empty());
    } else {
      // A refused text yields no entries at all, even when a complete one came before the error,
      // as in "HKCU { } }".
      EXPECT_TRUE(r.entries.empty());
    }
  }
}

TEST(RegistryScriptGrammar, WordsArePrefixesAndBareNamesKeepBracesAndQuotes) {
  const auto r = setup::parse_registry_script(u"HKCU { validate NoRemove a{b'c = d 12ab ForceRemove 'q r' }");
  ASSERT_EQ(r.hr, S_OK);
  ASSERT_EQ(r.entries.size(), 1u);
  const auto& children = r.entries[0].children;
  ASSERT_EQ(children.size(), 3u);
  // The word needs no space after it: "validate" is read as val followed by the name "idate".
  EXPECT_EQ(children[0].prefix, rgs_entry::word::val);
  EXPECT_EQ(children[0].name, u"idate");
  EXPECT_EQ(children[1].prefix, rgs_entry::word::no_remove);
  EXPECT_EQ(children[1].name, u"a{b'c");
  ASSERT_TRUE(children[1].value);
  EXPECT_EQ(children[1].value->kind, rgs_entry::value_kind::number);
  // The parser keeps the number's text as written; conversion comes when the script runs, where
  // 12ab is stored as 12.
  EXPECT_EQ(children[1].value->text, u"12ab");
  EXPECT_EQ(children[2].prefix, rgs_entry::word::force_remove);
  EXPECT_EQ(children[2].name, u"q r");
}

TEST(RegistryScriptGrammar, NestingDeeperThanTheLimitIsRefused) {
  std::string deep = "HKCU";
  // Opens one block more than the limit, and the next line closes them all, so depth is the only
  // thing wrong with the text.
  for (std::size_t i = 0; i < setup::rgs_max_depth + 1; ++i) deep += " { k";
  deep += std::string(setup::rgs_max_depth + 1, '}');
  EXPECT_EQ(setup::parse_registry_script(utf8_to_utf16(deep)).hr, E_INVALIDARG);
}

TEST(RegistryScriptText, VariablesExpandAndPercentSignsFollowTheirRules) {
  setup::rgs_context context;
  // Names match without regard to case and the first duplicate wins. The value of dir shows a
  // second step: %dir% gives $(module), which is expanded in turn to /opt/x/lib.so.
  context.variables = {
      {u"Module", u"/opt/x/lib.so"}, {u"module", u"second wins not"}, {u"dir", u"$(module)"}};
  // A doubled percent sign becomes one, a lone one stays, and an unknown name expands to nothing.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"%MODULE%", u"/opt/x/lib.so"}, {u"100%%", u"100%"},          {u"a % b", u"a % b"},
      {u"%unknown%x", u"x"},           {u"%dir%", u"/opt/x/lib.so"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(setup::expand_script_text(in, context), out);
}

class RegistryScriptRun : public package_fixture {
 protected:
  std::filesystem::path script(const std::string& text) {
    const auto file = root_ / "script.rgs";
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // run reads it. Binary mode keeps UTF-16 bytes as given. Each call overwrites the same
    // script.rgs.
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
};

TEST_F(RegistryScriptRun, RegistersKeysAndValuesAndUnregistersByTheirWords) {
  const auto file = script(
      "HKCR { NoRemove Tess.Doc = s 'Doc %name%' { val Count = d 12ab\n ForceRemove Shell { open = s 'x' }\n"
      " Keep { } } }\nHKLM { Software { Tess { val Path = s '%dir%' } } }\n");
  setup::rgs_context context;
  context.variables = {{u"name", u"One"}, {u"dir", u"/opt/t"}};
  // Sends HKCR entries to Software\Classes under HKEY_CURRENT_USER; the HKLM entry still goes to
  // the machine root.
  context.per_user = true;
  ASSERT_EQ(setup::run_registry_script_file(file, true, context), S_OK);
  EXPECT_EQ(text_value(HKEY_CURRENT_USER, u"Software\\Classes\\Tess.Doc", u""), u"Doc One");
  EXPECT_EQ(text_value(HKEY_CURRENT_USER, u"Software\\Classes\\Tess.Doc", u"Count"), u"d12");
  EXPECT_EQ(text_value(HKEY_CURRENT_USER, u"Software\\Classes\\Tess.Doc\\Shell\\open", u""), u"x");
  EXPECT_EQ(text_value(HKEY_LOCAL_MACHINE, u"Software\\Tess", u"Path"), u"/opt/t");

  // A key the script does not know keeps its parent.
  HKEY other = nullptr;
  RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Classes\\Tess.Doc\\Keep\\Foreign", 0, nullptr, 0,
                  KEY_ALL_ACCESS, nullptr, &other, nullptr);
  RegCloseKey(other);
  ASSERT_EQ(setup::run_registry_script_file(file, false, context), S_OK);
  EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, u"Software\\Classes\\Tess.Doc"));  // NoRemove
  // NoRemove guards the key, not the val entries in it: Count goes while Tess.Doc stays.
  EXPECT_EQ(text_value(HKEY_CURRENT_USER, u"Software\\Classes\\Tess.Doc", u"Count"), u"<no value>");
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, u"Software\\Classes\\Tess.Doc\\Shell"));  // ForceRemove
  EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, u"Software\\Classes\\Tess.Doc\\Keep\\Foreign"));
  EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, u"Software\\Tess"));
  EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, u"Software"));  // no word, and empty: removed too
}

TEST_F(RegistryScriptRun, UnregisteringAScriptNeverMakesKeys) {
  const auto file = script("HKCU { Software { Missing { val X = s 'y' } } }");
  ASSERT_EQ(setup::run_registry_script_file(file, false, {}), S_OK);
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, u"Software\\Missing"));
}

TEST_F(RegistryScriptRun, ATopLevelEntryThatIsNoRootFailsAfterTheRootsBeforeIt) {
  const auto file = script("HKCU { First } Elsewhere { Second }");
  EXPECT_EQ(setup::run_registry_script_file(file, true, {}), E_INVALIDARG);
  // Entries are applied in order and a direct run undoes nothing on failure, so First stays;
  // undoing takes the journal of an action queue.
  EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, u"First"));
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, u"Second"));
}

TEST_F(RegistryScriptRun, Utf16FilesAreReadAndOversizedOnesRefused) {
  const std::u16string text = u"HKCU { Wide\u00e9 }";
  std::string bytes = "\xFF\xFE";
  // Writes the low byte first, matching the FF FE mark: U+00E9 becomes E9 00.
  for (char16_t c : text) bytes += {char(c & 0xFF), char(c >> 8)};
  const auto wide = script(bytes);
  ASSERT_EQ(setup::run_registry_script_file(wide, true, {}), S_OK);
  EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, u"Wide\u00e9"));
  // A unit >= 256 ends a bare name and starts none: the block then lacks its "}".
  const std::u16string beyond = u"HKCU { Wide\u0416 }";
  EXPECT_EQ(setup::parse_registry_script(beyond).expected, "'}'");

  // Apart from its size the script is well formed: 7 characters, rgs_max_bytes spaces and a brace
  // make it 8 bytes too long.
  const auto big = script("HKCU { " + std::string(setup::rgs_max_bytes, ' ') + "}");
  EXPECT_EQ(setup::run_registry_script_file(big, true, {}), E_INVALIDARG);
}

TEST_F(RegistryScriptRun, RollingBackAScriptRestoresValuesAndRemovesKeysItMade) {
  HKEY key = nullptr;
  RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Tess", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                  nullptr);
  const std::u16string before = u"before";
  // Stores 12 bytes without a terminator, the form text_value needs to return exactly "before".
  RegSetValueExW(key, u"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(before.data()),
                 DWORD(before.size() * 2));
  RegCloseKey(key);
  const auto file = script(
      "HKCU { Software { Tess { val Path = s 'after'\n New { Deep { val X = d 1 } } }\n"
      " ForceRemove Gone } }");
  HKEY gone = nullptr;
  RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Gone\\Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &gone,
                  nullptr);
  RegCloseKey(gone);

  // Both directions must end in the same starting state. The second pass also relies on the first
  // having been rolled back completely, since the keys are set up only once.
  for (bool do_register : {true, false}) {
    SCOPED_TRACE(do_register);
    setup::action_queue queue;
    queue.add(setup::register_script_action(file, do_register, false, {}));
    // Fails after the script action has succeeded, which forces the queue to roll that action
    // back.
    queue.add(setup::generic_action("fails", [](setup::install_journal&) { return E_FAIL; }));
    std::string log;
    ASSERT_EQ(setup::run_install_queue(queue, root_ / "journals", "Tess", log), E_FAIL);
    EXPECT_EQ(text_value(HKEY_CURRENT_USER, u"Software\\Tess", u"Path"), u"before");
    EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, u"Software\\Tess\\New"));
    EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, u"Software\\Gone\\Child"));
  }
}

}  // namespace
