/*
 * Picks the address for the update check, the user's registry text if there is one and otherwise
 * the one compiled in, and passes it to the site only when it is not empty.
 */
#include "valdrin/update_address.hpp"

#include "vintrop/sites/general/site.hpp"
#include "vorn/core/settings/registry_ex.hpp"

#ifndef TESS_VALDRIN_UPDATE_ADDRESS
#define TESS_VALDRIN_UPDATE_ADDRESS ""
#endif

namespace valdrin {

// The empty u"" literal joins with the macro and makes the whole text char16_t, so the macro must
// be a string literal.
std::u16string_view update_build_address() noexcept { return u"" TESS_VALDRIN_UPDATE_ADDRESS; }

std::u16string update_address_key(std::u16string_view settings_path) {
  while (!settings_path.empty() && settings_path.back() == u'\\') settings_path.remove_suffix(1);
  // For "Software\A\5\" the loop drops the final backslash, the last one left is at index 10, and
  // "Software\A" remains. A path without a backslash gives an empty key.
  const auto last = settings_path.rfind(u'\\');
  return std::u16string(settings_path.substr(0, last == std::u16string_view::npos ? 0 : last));
}

std::u16string update_manifest_address(const std::u16string& settings_key,
                                       std::u16string_view build_address) {
  vorn::registry_ex::registry_value setting(HKEY_CURRENT_USER, settings_key,
                                            std::u16string(update_address_value), true);
  return setting.get_string().value_or(std::u16string(build_address));
}

void start_update_check(ISiteUI& site) {
  const std::u16string address = update_manifest_address(update_address_key(site.registry_path_copy()));
  if (!address.empty()) site.start_update_check(address);
}

}  // namespace valdrin
