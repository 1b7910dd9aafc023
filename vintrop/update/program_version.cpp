/*
 * Reads the module's version and turns the environment's POSIX locale into a language and region
 * name.
 */
#include "vintrop/update/program_version.hpp"

#include "platform/base/environment.hpp"
#include "platform/base/utf.hpp"
#include "vorn/core/settings/settings_init.hpp"

namespace vintrop::update {

vorn::version_parts program_version(HMODULE module) {
  const auto v = vorn::settings::get_product_version(module);
  return {v.major, v.minor, v.build, v.revision};
}

std::u16string user_locale_name() {
  // The first variable that is not empty decides. LC_ALL set to "C" gives an empty name even when
  // LANG names a language.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const auto value = tess::get_environment_variable(variable);
    if (value && !value->empty()) return locale_name_from_posix(*value);
  }
  return {};
}

std::u16string locale_name_from_posix(std::string_view posix_name) {
  // Cuts the encoding and modifier first, so "C.UTF-8" also counts as "C".
  const std::string_view name = posix_name.substr(0, posix_name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return {};
  std::u16string result = tess::utf8_to_utf16(name);
  for (auto& c : result)
    if (c == u'_') c = u'-';
  return result;
}

}  // namespace vintrop::update
