/*
 * Reads and writes the process environment under one mutex, in UTF-8, with Win32-shaped wrappers
 * on top. The wrappers convert names and values between UTF-16 and UTF-8, call the tess helpers
 * and report failures through the last error.
 */
#include "platform/base/environment.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/base/hresult.hpp"
#include "platform/base/last_error_translation.hpp"
#include "platform/base/utf.hpp"

namespace tess {
namespace {

std::mutex& environment_mutex() {
  static std::mutex m;
  return m;
}

// The C functions take terminated strings, so an embedded NUL would silently cut the name short,
// and '=' separates name from value in the environment.
bool valid_name(std::string_view name) {
  return !name.empty() && name.find('=') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

std::optional<std::string> get_environment_variable(std::string_view name) {
  if (!valid_name(name)) return std::nullopt;
  const std::string key(name);
  std::lock_guard lock(environment_mutex());
  const char* value = ::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  // Copied while the lock is held, because a later setenv or unsetenv may invalidate the pointer
  // getenv returned.
  return std::string(value);
}

bool set_environment_variable(std::string_view name, std::optional<std::string_view> value) {
  if (!valid_name(name) || (value && value->find('\0') != std::string_view::npos)) return false;
  const std::string key(name);
  std::lock_guard lock(environment_mutex());
  if (!value) return ::unsetenv(key.c_str()) == 0;
  return ::setenv(key.c_str(), std::string(*value).c_str(), 1) == 0;
}

}  // namespace tess

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) noexcept {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto value = tess::translate_to_last_error(
      [&]() -> std::optional<std::u16string> {
        auto found = tess::get_environment_variable(tess::utf16_to_utf8(name));
        if (!found) {
          SetLastError(ERROR_ENVVAR_NOT_FOUND);
          return std::nullopt;
        }
        return tess::utf8_to_utf16(*found);
      },
      std::nullopt);
  if (!value) return 0;
  // Sizes count UTF-16 units, not UTF-8 bytes. For "abc" a size of 3 has no room for the
  // terminator, so 4 is returned and nothing is written; a size of 4 succeeds and returns 3.
  if (buffer == nullptr || value->size() >= size) return static_cast<DWORD>(value->size() + 1);
  std::memcpy(buffer, value->data(), value->size() * sizeof(WCHAR));
  buffer[value->size()] = u'\0';
  // An empty value also returns 0, so the cleared error is what tells it from a missing variable.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(value->size());
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) noexcept {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return tess::translate_to_last_error(
      [&]() -> BOOL {
        std::optional<std::string> utf8_value;
        // A null value leaves the optional empty, which removes the variable; an empty string sets
        // it to an empty value instead.
        if (value != nullptr) utf8_value = tess::utf16_to_utf8(value);
        if (!tess::set_environment_variable(tess::utf16_to_utf8(name), utf8_value)) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return FALSE;
        }
        return TRUE;
      },
      FALSE);
}
