/*
 * Creates and removes uninstall entries of companion tools below HKEY_LOCAL_MACHINE, in a registry
 * root the test picks. Call use_machine_root() first, so that the other functions work in that
 * folder.
 */
#include "valdrin/tests/tool_entries.hpp"

#include "platform/base/utf.hpp"
#include "platform/registry/hive_location.hpp"
#include "platform/registry/registry.hpp"

namespace valdrin_test {
namespace {

std::u16string uninstall_key(const valdrin::companion_tool& tool) {
  return u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + std::u16string(tool.product_code);
}

}  // namespace

void use_machine_root(const std::string& folder) { tess::registry::set_machine_root(folder); }

bool set_install_location(const valdrin::companion_tool& tool, const std::string& location) {
  const std::u16string value = tess::utf8_to_utf16(location);
  // The byte count includes the closing null.
  return RegSetKeyValueW(HKEY_LOCAL_MACHINE, uninstall_key(tool).c_str(), u"InstallLocation", REG_SZ,
                         value.c_str(), DWORD((value.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
}

void remove_entry(const valdrin::companion_tool& tool) {
  // RegDeleteKeyW refuses a key that has subkeys, so the tree below goes first. Results are
  // ignored, so a missing entry is no error.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, uninstall_key(tool).c_str());
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, uninstall_key(tool).c_str());
}

}  // namespace valdrin_test
