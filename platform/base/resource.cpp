/*
 * Finds a module's embedded resources and reads strings out of them. A lookup scans the module's
 * entry list and returns the address of the chosen entry as the HRSRC. LoadResource and
 * SizeofResource turn that handle back into the entry and give its data pointer or byte count, so
 * loading copies nothing. LoadStringW uses the same lookup to reach a block of strings and then
 * walks that block.
 */
#include "platform/base/resource.hpp"

#include <cstring>

#include "platform/base/detail/resource_index.hpp"
#include "platform/base/hresult.hpp"

using tess::detail::res_entry;

// One pass remembers the first match of each rank and the choice is made after the loop, so entry
// order matters only within a rank. With entries in 0x0409 and 0, a request for 0x0407 gets the
// neutral one.
HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) noexcept {
  const auto* resources = tess::detail::resources_of(module);
  if (resources == nullptr) return nullptr;
  const res_entry* exact = nullptr;
  const res_entry* neutral = nullptr;
  const res_entry* english = nullptr;
  const res_entry* first = nullptr;
  bool type_seen = false;
  for (const auto& e : resources->entries) {
    if (!e.type.matches(type)) continue;
    type_seen = true;
    if (!e.name.matches(name)) continue;
    if (!first) first = &e;
    if (language != 0 && e.language == language && !exact) exact = &e;
    if (e.language == 0 && !neutral) neutral = &e;
    if (e.language == MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US) && !english) english = &e;
  }
  const res_entry* found = exact ? exact : neutral ? neutral : english ? english : first;
  if (!found) {
    // Tells a type the module lacks altogether from a type that is there without this name.
    SetLastError(type_seen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HRSRC>(const_cast<res_entry*>(found));
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) noexcept {
  // The two functions take name and type in opposite order. Language 0 skips the exact match, so
  // neutral comes first.
  return FindResourceExW(module, type, name, 0);
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) noexcept {
  const auto* e = tess::detail::entry_of(resource);
  if (e == nullptr) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // The handle is the data's own address, which is why LockResource can return it unchanged.
  return const_cast<std::byte*>(e->data.data());
}

LPVOID LockResource(HGLOBAL loaded) noexcept { return loaded; }

DWORD SizeofResource(HMODULE, HRSRC resource) noexcept {
  const auto* e = tess::detail::entry_of(resource);
  if (e == nullptr) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return 0;
  }
  return static_cast<DWORD>(e->data.size());
}

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size) noexcept {
  if (buffer == nullptr || size < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Blocks are numbered from 1 and cover 16 ids each: id 35 is in block (35 >> 4) + 1 = 3, at
  // position 35 & 15 = 3.
  HRSRC block = FindResourceW(instance, MAKEINTRESOURCEW((id >> 4) + 1), RT_STRING);
  const auto* e = block ? tess::detail::entry_of(block) : nullptr;
  if (e == nullptr) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  // A block holds 16 counted strings; every count is checked against the block's size.
  const auto bytes = e->data;
  std::size_t at = 0;
  for (UINT i = 0;; ++i) {
    // `at` never passes the end of the block, so this unsigned subtraction cannot wrap.
    if (bytes.size() - at < 2) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return 0;
    }
    WORD length;
    std::memcpy(&length, bytes.data() + at, 2);
    at += 2;
    // The count is in 16-bit units, hence the doubling to bytes.
    if (std::size_t{length} * 2 > bytes.size() - at) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return 0;
    }
    if (i == (id & 15)) {
      // An empty slot counts as a missing string.
      if (length == 0) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        if (size > 0) buffer[0] = u'\0';
        return 0;
      }
      const auto* text = reinterpret_cast<const WCHAR*>(bytes.data() + at);
      // Here `buffer` is really the address of a pointer. The caller needs the returned length, as
      // the text has no terminator.
      if (size == 0) {
        *reinterpret_cast<const WCHAR**>(buffer) = text;
        return length;
      }
      // A string of 10 units with size 5 gives 4 units, a terminator and the result 4.
      const int copied = std::min<int>(length, size - 1);
      std::memcpy(buffer, text, static_cast<std::size_t>(copied) * sizeof(WCHAR));
      buffer[copied] = u'\0';
      return copied;
    }
    at += std::size_t{length} * 2;
  }
}
