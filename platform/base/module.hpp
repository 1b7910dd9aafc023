// Modules (the program and its shared libraries) as HMODULE values: the address where each one
// is loaded, found through the dynamic loader.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_PIN = 0x1;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;

// null: the program. A name matches a loaded module's file name, with or without its folder.
HMODULE GetModuleHandleW(LPCWSTR module_name) noexcept;
// Only GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS lookups and names; no reference is taken.
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR module_name_or_address, HMODULE* module) noexcept;
// Copies the module's path; when it does not fit, the truncated path (terminated) and
// ERROR_INSUFFICIENT_BUFFER, returning size.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) noexcept;

namespace tess {

// The module that holds the given code or data address; null when none does.
HMODULE module_from_address(const void* address) noexcept;

namespace {
// The module this source file is linked into (each program or shared library gets its own).
[[maybe_unused]] HMODULE this_module() noexcept {
  static const char anchor = 0;
  return module_from_address(&anchor);
}
}  // namespace

}  // namespace tess

TESS_API_END
