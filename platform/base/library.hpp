// Loading libraries at run time: LoadLibraryExW opens a shared library by absolute path only
// (the loader's search path is never used). A plain name can only name a built-in module: a
// table of system functions that a platform library registers under a system library's name
// ("ntdll.dll", "user32.dll", "uxtheme.dll"), found by name or by ordinal.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

// The generic function pointer: cast it to the function's real type before calling.
using FARPROC = void (*)();

constexpr DWORD LOAD_LIBRARY_SEARCH_APPLICATION_DIR = 0x00000200;
constexpr DWORD LOAD_LIBRARY_SEARCH_USER_DIRS = 0x00000400;
constexpr DWORD LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x00000800;
constexpr DWORD LOAD_LIBRARY_SEARCH_DEFAULT_DIRS = 0x00001000;

// An absolute path: the library (a new reference; the same HMODULE as GetModuleHandleW gives);
// a plain name: the built-in module of that name (".dll" may be left out, any letter case).
// Relative paths and unknown names: null with ERROR_MOD_NOT_FOUND; other flags than the search
// flags above: ERROR_INVALID_PARAMETER. `file` must be null.
HMODULE LoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags) noexcept;
HMODULE LoadLibraryW(LPCWSTR name) noexcept;
// `name` is a function name, or an ordinal in the low word of a pointer-sized value whose high
// part is 0. Null with ERROR_PROC_NOT_FOUND when missing.
FARPROC GetProcAddress(HMODULE module, LPCSTR name) noexcept;
// Drops a reference from LoadLibraryExW; the last one unloads the library. Built-in modules
// stay. FALSE with ERROR_INVALID_HANDLE for a module not loaded through LoadLibraryExW.
BOOL FreeLibrary(HMODULE module) noexcept;

namespace tess {

struct builtin_function {
  const char* name = nullptr;  // may be null: reached by ordinal only
  WORD ordinal = 0;            // 0: reached by name only
  FARPROC function = nullptr;
};

// Adds functions to the built-in module `name` (made on first use). For static initialisers
// of the platform libraries; the table is copied.
void register_builtin_functions(std::string_view module_name,
                                std::initializer_list<builtin_function> functions);

template <class F>
FARPROC as_farproc(F* function) noexcept {
  return reinterpret_cast<FARPROC>(function);
}

}  // namespace tess

TESS_API_END
