/*
 * Writes single DWORD and text values below HKEY_CURRENT_USER for the telemetry tests and returns
 * whether the write succeeded.
 */
#include "valdrin/tests/telemetry/user_values.hpp"

#include "platform/registry/registry.hpp"

namespace valdrin_test {

bool set_user_dword(const std::u16string& key, const std::u16string& name, std::uint32_t value) {
  const DWORD data = value;
  return RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), REG_DWORD, &data, sizeof data) ==
         ERROR_SUCCESS;
}

bool set_user_text(const std::u16string& key, const std::u16string& name, const std::u16string& text) {
  // The size is in bytes and includes the closing null: u"1" gives (1 + 1) * 2 = 4.
  return RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), REG_SZ, text.c_str(),
                         DWORD((text.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
}

}  // namespace valdrin_test
