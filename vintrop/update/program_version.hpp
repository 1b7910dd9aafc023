// The program's own version and the user's locale, as the update check compares them.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/types.hpp"
#include "vorn/core/net/update_manifest.hpp"

namespace vintrop::update {

// The four parts of the module's version resource; all 0 when it has none.
vorn::version_parts program_version(HMODULE module);

// The user's locale as a language and region name ("de-DE", "pt-BR", "de"), from LC_ALL,
// LC_MESSAGES or LANG; empty for the "C" and "POSIX" locales or when none is set.
std::u16string user_locale_name();
// The same for one POSIX locale name ("de_DE.UTF-8@euro" gives "de-DE").
std::u16string locale_name_from_posix(std::string_view posix_name);

}  // namespace vintrop::update
