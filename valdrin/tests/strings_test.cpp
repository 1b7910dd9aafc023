/*
 * Looks texts up through chained catalogs to pin down which source wins: the pack block, then the
 * module's own table, then the parent, with an exception when none has the id. Each test builds a
 * fresh shell catalog, binds a module or common catalog and asks for texts by id or by key.
 * Binding has to come before the lookups, as it fills the catalog and sets its parent.
 */
#include "valdrin/strings.hpp"

#include <gtest/gtest.h>

#include "platform/base/module.hpp"
#include "platform/base/mutex.hpp"
#include "valdrin/module.hpp"
#include "vorn/core/text/string_catalog.hpp"
#include "vorn/core/text/tests/block_builder.hpp"

namespace {

using text_test::entry;

// Used for the shell's text alone, so finding it shows that the lookup went on to the parent.
constexpr std::uint32_t shell_only = 0x12345678u;

// The shell's catalog: one table with a text of its own.
struct shell_catalog {
  // `block` is declared before `catalog`, so its bytes exist before they are installed and outlive
  // the catalog.
  shell_catalog() { vorn::install_string_table(catalog, block, true); }
  text_test::bytes block = text_test::make_block({{shell_only, 0, u"From the shell"}}, true);
  vorn::string_catalog catalog;
};

TEST(ExtensionStrings, PackBlockWinsOverTheModuleTableWhichWinsOverTheShell) {
  shell_catalog shell;
  // The pack carries this one id, so the other module texts below must come from the module's own
  // table.
  const auto pack = text_test::make_block({{valdrin::text_ids::product_name, 0, u"Tessaline (pack)"}}, false);
  vorn::string_catalog module;
  valdrin::bind_module_catalog(module, &shell.catalog, pack, nullptr, valdrin::module_handle());
  EXPECT_EQ(module.parent_catalog, &shell.catalog);
  EXPECT_EQ(valdrin::text_of(module, valdrin::text_ids::product_name), u"Tessaline (pack)");
  EXPECT_EQ(valdrin::text_of(module, valdrin::text_ids::pattern_not_found), u"The pattern was not found.");
  EXPECT_EQ(valdrin::text_of(module, 0xBE5B278Du, 1), u"Device");
  EXPECT_EQ(valdrin::text_of_key(module, u"EditFind", 1), u"Find pattern or all pattern occurrences");
  EXPECT_EQ(valdrin::text_of(module, shell_only), u"From the shell");
  EXPECT_THROW(valdrin::text_of(module, 0x0BADF00Du), vorn::no_string_exception);
}

TEST(ExtensionStrings, WithoutItsResourceTheModuleFallsThroughToTheShell) {
  shell_catalog shell;
  const auto pack = text_test::make_block({{valdrin::text_ids::product_name, 0, u"ignored"}}, false);
  vorn::string_catalog module;
  // A module without the table (here the platform's library): nothing of its own, not even the
  // pack block.
  HMODULE platform = tess::module_from_address(reinterpret_cast<const void*>(&CreateMutexW));
  // With equal handles the module's table would be found and the case under test would not arise.
  ASSERT_NE(platform, valdrin::module_handle());
  valdrin::bind_module_catalog(module, &shell.catalog, pack, nullptr, platform);
  EXPECT_EQ(valdrin::text_of(module, shell_only), u"From the shell");
  EXPECT_THROW(valdrin::text_of(module, valdrin::text_ids::product_name), vorn::no_string_exception);
}

TEST(ExtensionStrings, CommonWordsAreOfferedToTheShellsChain) {
  shell_catalog shell;
  vorn::string_catalog common;
  valdrin::bind_common_catalog(common, nullptr, valdrin::module_handle());
  EXPECT_TRUE(common.builtin_table_installed);
  EXPECT_EQ(common.parent_catalog, nullptr);
  // Must fail before the append, or the success after it would not show that the appended table
  // supplied the text.
  EXPECT_THROW(valdrin::text_of_key(shell.catalog, u"Flow control", 0), vorn::no_string_exception);
  EXPECT_TRUE(shell.catalog.append_chain(common.current_table()));
  EXPECT_EQ(valdrin::text_of_key(shell.catalog, u"Flow control", 0), u"Flow control");
  EXPECT_EQ(valdrin::text_of_key(shell.catalog, u"All Files|*.*|", 0), u"All Files|*.*|");
}

}  // namespace
