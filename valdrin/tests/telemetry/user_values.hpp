// Values below HKEY_CURRENT_USER for the telemetry tests (kept apart from the HTTP server's
// headers, whose system headers define names the registry declares).
#pragma once

#include <cstdint>
#include <string>

namespace valdrin_test {

bool set_user_dword(const std::u16string& key, const std::u16string& name, std::uint32_t value);
bool set_user_text(const std::u16string& key, const std::u16string& name, const std::u16string& text);

}  // namespace valdrin_test
