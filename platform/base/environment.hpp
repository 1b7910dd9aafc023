// The process environment, Win32-shaped and as plain UTF-8 helpers. All access through these
// functions is serialised.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

// Length without the terminator when it fits; otherwise the size needed including it. 0 with
// ERROR_ENVVAR_NOT_FOUND when the variable is not set (and 0 with ERROR_SUCCESS when it is empty).
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) noexcept;
// A null value removes the variable.
BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) noexcept;

namespace tess {

std::optional<std::string> get_environment_variable(std::string_view name);
// Nothing removes the variable. False for a name that is empty or holds '='.
bool set_environment_variable(std::string_view name, std::optional<std::string_view> value);

}  // namespace tess

TESS_API_END
