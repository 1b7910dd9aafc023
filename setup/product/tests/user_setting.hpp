// A setting of the scratch user that the installed program's tests start it as.
#pragma once

#include <filesystem>
#include <string>

namespace product_tests {

// Writes a text value below HKEY_CURRENT_USER of the user whose configuration folder is `config`.
bool set_user_text(const std::filesystem::path& config, const std::u16string& key, const std::u16string& name,
                   const std::u16string& text);

}  // namespace product_tests
