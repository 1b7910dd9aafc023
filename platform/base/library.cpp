/*
 * Hands out two kinds of HMODULE from one table behind a mutex: the address of a built-in entry,
 * or the base address of a library opened with dlopen. Lookups and releases try the handle as a
 * built-in first, then as an opened library. Built-ins are filled by registration and stay for
 * good, while opened libraries are counted and leave the table with their last reference.
 */
#include "platform/base/library.hpp"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/hresult.hpp"
#include "platform/base/module.hpp"
#include "platform/base/utf.hpp"

namespace {

struct builtin_module {
  std::string name;  // lower case, with ".dll"
  std::vector<tess::builtin_function> functions;
};

struct opened_library {
  void* handle = nullptr;
  // Counts loads not yet freed; however high it is, `handle` stands for a single dlopen reference.
  std::size_t references = 0;
};

struct library_state {
  std::mutex lock;
  std::list<builtin_module> builtins;           // stable addresses: HMODULE of a built-in
  std::map<HMODULE, opened_library> libraries;  // by base address
};

// Built on the first call, so static initialisers in other source files can register functions
// whatever order they run in.
library_state& state() {
  static library_state s;
  return s;
}

// Both "NTDLL" and "ntdll.dll" become "ntdll.dll". Only ASCII letters are folded, and the length
// test keeps size() - 4 from wrapping on short names.
std::string normalised_name(std::string_view name) {
  std::string lower;
  for (char c : name) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".dll") != 0) lower += ".dll";
  return lower;
}

// The caller holds s.lock. The handle is only compared, not dereferenced, so a stale or foreign
// value is simply not found.
builtin_module* find_builtin_locked(library_state& s, HMODULE module) {
  for (auto& b : s.builtins)
    if (reinterpret_cast<HMODULE>(&b) == module) return &b;
  return nullptr;
}

HMODULE fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

}  // namespace

namespace tess {

void register_builtin_functions(std::string_view module_name,
                                std::initializer_list<builtin_function> functions) {
  auto& s = state();
  const std::string name = normalised_name(module_name);
  std::lock_guard lock(s.lock);
  builtin_module* module = nullptr;
  for (auto& b : s.builtins)
    if (b.name == name) module = &b;
  if (module == nullptr) module = &s.builtins.emplace_back(builtin_module{name, {}});
  // Later calls append, and GetProcAddress takes the first match, so the earlier of two equal
  // names wins. Only the name pointers are copied; their text must stay alive.
  module->functions.insert(module->functions.end(), functions.begin(), functions.end());
}

}  // namespace tess

HMODULE LoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags) noexcept {
  constexpr DWORD search_flags = LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS |
                                 LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
  // The search flags are accepted but don't affect the lookup. Refusing an empty name here lets
  // path.front() be read below.
  if (name == nullptr || *name == 0 || file != nullptr || (flags & ~search_flags) != 0)
    return fail(ERROR_INVALID_PARAMETER);
  try {
    const std::string path = tess::utf16_to_utf8(name);
    auto& s = state();
    if (path.front() != '/') {
      // Only a plain name can name a built-in module; relative paths are refused.
      if (path.find_first_of("/\\") != std::string::npos) return fail(ERROR_MOD_NOT_FOUND);
      const std::string wanted = normalised_name(path);
      std::lock_guard lock(s.lock);
      for (auto& b : s.builtins)
        if (b.name == wanted) return reinterpret_cast<HMODULE>(&b);
      return fail(ERROR_MOD_NOT_FOUND);
    }
    // Runs without the lock, because the library's static initialisers may call
    // register_builtin_functions, which takes the same non-recursive mutex. RTLD_NOW makes missing
    // symbols fail here and not at a later call.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return fail(ERROR_MOD_NOT_FOUND);
    // The base address, as GetModuleHandleW reports it: where the library's dynamic section is.
    Dl_info info{};
    link_map* map = nullptr;
    HMODULE base = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && ::dladdr(map->l_ld, &info) != 0)
      base = static_cast<HMODULE>(info.dli_fbase);
    if (base == nullptr) {
      ::dlclose(handle);
      return fail(ERROR_MOD_NOT_FOUND);
    }
    std::lock_guard lock(s.lock);
    auto& entry = s.libraries[base];
    if (entry.references++ == 0) {
      entry.handle = handle;
    } else {
      ::dlclose(handle);  // the loader counts too; keep one reference per entry
    }
    return base;
  } catch (...) {
    return fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

HMODULE LoadLibraryW(LPCWSTR name) noexcept { return LoadLibraryExW(name, nullptr, 0); }

FARPROC GetProcAddress(HMODULE module, LPCSTR name) noexcept {
  const auto value = reinterpret_cast<std::uintptr_t>(name);
  const bool by_ordinal = value <= 0xFFFF;
  auto& s = state();
  std::lock_guard lock(s.lock);
  if (builtin_module* b = find_builtin_locked(s, module)) {
    for (const auto& f : b->functions) {
      // A value up to 0xFFFF is an ordinal and must not reach strcmp as a pointer. A null name
      // counts as ordinal 0, which matches nothing.
      if (by_ordinal ? f.ordinal != 0 && f.ordinal == value
                     : f.name != nullptr && std::strcmp(f.name, name) == 0)
        return f.function;
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  auto it = s.libraries.find(module);
  // Opened libraries have no ordinals to search, but an unknown module is reported first.
  if (it == s.libraries.end() || by_ordinal) {
    SetLastError(it == s.libraries.end() ? ERROR_INVALID_HANDLE : ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  // The lock is still held, so FreeLibrary can't drop the entry and close its handle during the
  // lookup.
  if (void* symbol = ::dlsym(it->second.handle, name)) return reinterpret_cast<FARPROC>(symbol);
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

BOOL FreeLibrary(HMODULE module) noexcept {
  auto& s = state();
  void* to_close = nullptr;
  {
    std::lock_guard lock(s.lock);
    if (find_builtin_locked(s, module) != nullptr) return TRUE;
    auto it = s.libraries.find(module);
    if (it == s.libraries.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (--it->second.references == 0) {
      to_close = it->second.handle;
      s.libraries.erase(it);
    }
  }
  // Closed after the lock is released, since the library's destructors run here and may call back
  // into these functions.
  if (to_close != nullptr) ::dlclose(to_close);
  return TRUE;
}
