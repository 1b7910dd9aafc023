// Apart from the HTTP server's headers, whose system headers define names the registry declares.
#include "user_setting.hpp"

#include <stdlib.h>

#include <optional>
#include <string>

#include "platform/registry/registry.hpp"

namespace product_tests {

// Redirects XDG_CONFIG_HOME just for the registry write, then restores it. The environment belongs
// to the whole process, so other threads must not use it meanwhile.
bool set_user_text(const std::filesystem::path& config, const std::u16string& key, const std::u16string& name,
                   const std::u16string& text) {
  const char* previous = ::getenv("XDG_CONFIG_HOME");
  // Copied because setenv may invalidate getenv's pointer; nullopt keeps unset apart from empty.
  const std::optional<std::string> kept = previous ? std::optional<std::string>(previous) : std::nullopt;
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  // The size counts bytes with the terminator: two characters give (2 + 1) * 2 = 6.
  const bool written = RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), REG_SZ, text.c_str(),
                                       DWORD((text.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
  if (kept)
    ::setenv("XDG_CONFIG_HOME", kept->c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
  return written;
}

}  // namespace product_tests
