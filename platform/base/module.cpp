/*
 * Finds modules by address or by name and reports their file paths. Address lookups ask the
 * dynamic loader through dladdr; name lookups walk the loaded modules and compare file names only.
 * Exceptions thrown on the way become a last error and a null, FALSE or 0 result.
 */
#include "platform/base/module.hpp"

#include <dlfcn.h>

#include <cstring>

#include "platform/base/detail/modules.hpp"
#include "platform/base/hresult.hpp"
#include "platform/base/last_error_translation.hpp"
#include "platform/base/utf.hpp"

namespace tess {

// Leaves the last error alone on failure; GetModuleHandleExW sets it for its callers.
HMODULE module_from_address(const void* address) noexcept {
  Dl_info info{};
  if (address == nullptr || ::dladdr(address, &info) == 0 || info.dli_fbase == nullptr) return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}

}  // namespace tess

namespace {

// The result is a view into `path`, so the string behind it must outlive it.
std::string_view file_name_of(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

HMODULE module_by_name(LPCWSTR module_name) noexcept {
  return tess::translate_to_last_error(
      [&]() -> HMODULE {
        if (module_name == nullptr) {
          auto program = tess::detail::find_module(nullptr);
          return program ? reinterpret_cast<HMODULE>(program->base) : nullptr;
        }
        // Copied into a string at once, because the view points into a temporary that ends with
        // this statement.
        const std::string wanted(file_name_of(tess::utf16_to_utf8(module_name)));
        for (const auto& m : tess::detail::loaded_modules()) {
          // An empty path stands for the program itself. The copy must stay in scope while `name`
          // views it.
          const std::string path = m.path.empty() ? tess::detail::program_path() : m.path;
          const auto name = file_name_of(path);
          // ASCII case is ignored and ".so" may be left out: "Core" finds "core.so" but not
          // "libcore.so". The first match wins.
          if (tess::ascii_iequals(name, wanted) || tess::ascii_iequals(name, wanted + ".so"))
            return reinterpret_cast<HMODULE>(m.base);
        }
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
      },
      nullptr, ERROR_MOD_NOT_FOUND);
}

}  // namespace

HMODULE GetModuleHandleW(LPCWSTR module_name) noexcept { return module_by_name(module_name); }

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR module_name_or_address, HMODULE* module) noexcept {
  if (module == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *module = (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)
                ? tess::module_from_address(module_name_or_address)
                : module_by_name(module_name_or_address);
  if (*module == nullptr) {
    // Needed for the address lookup, which sets no error itself.
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) noexcept {
  std::u16string path;
  const bool found = tess::translate_to_last_error(
      [&] {
        auto m = tess::detail::find_module(module);
        if (!m) {
          SetLastError(ERROR_MOD_NOT_FOUND);
          return false;
        }
        path = tess::utf8_to_utf16(m->path.empty() ? tess::detail::program_path() : m->path);
        return true;
      },
      false);
  if (!found) return 0;
  if (size == 0 || buffer == nullptr) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Equality counts as too small, since the terminator needs a place: a path of 10 units with size
  // 10 yields 9 units, a terminator and the result 10. A complete copy returns less than size.
  if (path.size() >= size) {
    std::memcpy(buffer, path.data(), (size - 1) * sizeof(WCHAR));
    buffer[size - 1] = u'\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, path.data(), path.size() * sizeof(WCHAR));
  buffer[path.size()] = u'\0';
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(path.size());
}
