/*
 * Implements the local and global atom calls over two tables kept in the window system's shared
 * state. Each call names its table by a pointer to member, and with_table runs the operation on it
 * while holding the atoms lock. Adding, finding and deleting are passed straight to the table. The
 * name queries first take the name out under the lock, then fit it to the caller's buffer once the
 * lock is released.
 */
#include "platform/window/atoms.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "platform/base/utf.hpp"
#include "platform/window/detail/state.hpp"

using namespace tess::winsys::detail;

namespace {

template <typename Op>
auto with_table(atom_table atom_tables::*table, Op op) {
  // Held until op has returned, so op must hand back a value and not a pointer into the table.
  auto atoms = state().atoms.lock();
  return op((*atoms).*table);
}

// The atom's name for a caller buffer; nullopt (with the last error set) when the atom or the
// buffer is unusable.
std::optional<std::u16string> name_for_buffer(atom_table atom_tables::*table, ATOM atom, const void* buffer,
                                              int size) {
  // The return type is spelled out because the branches return different types, nullopt and the
  // name.
  return with_table(table, [&](atom_table& t) -> std::optional<std::u16string> {
    auto name = t.name_of(atom);
    if (!name) {
      SetLastError(ERROR_INVALID_HANDLE);
      return std::nullopt;
    }
    // Checked after the atom, so an unknown atom reports ERROR_INVALID_HANDLE even with a null
    // buffer. Past this point size is at least 1, which keeps size - 1 in GetAtomNameA from going
    // negative.
    if (buffer == nullptr || size <= 0) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return std::nullopt;
    }
    return name;
  });
}

UINT name_of(atom_table atom_tables::*table, ATOM atom, LPWSTR buffer, int size) {
  auto name = name_for_buffer(table, atom, buffer, size);
  return name ? copy_to_buffer(*name, buffer, size) : 0;
}

}  // namespace

ATOM AddAtomW(LPCWSTR name) noexcept {
  return with_table(&atom_tables::local, [&](atom_table& t) { return t.add(name); });
}
ATOM FindAtomW(LPCWSTR name) noexcept {
  return with_table(&atom_tables::local, [&](atom_table& t) { return t.find(name); });
}
ATOM DeleteAtomW(ATOM atom) noexcept {
  return with_table(&atom_tables::local, [&](atom_table& t) { return t.remove(atom); });
}
UINT GetAtomNameW(ATOM atom, LPWSTR buffer, int size) noexcept {
  return name_of(&atom_tables::local, atom, buffer, size);
}
UINT GetAtomNameA(ATOM atom, LPSTR buffer, int size) noexcept {
  auto name = name_for_buffer(&atom_tables::local, atom, buffer, size);
  if (!name) return 0;
  auto text = tess::utf16_to_utf8(*name);
  // One byte is kept for the terminator. The loop then steps back while the first byte left out is
  // a UTF-8 continuation byte: for "aé" (61 C3 A9) and size 3, n starts at 2, text[2] is A9, so n
  // becomes 1 and the result is "a".
  std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size - 1));
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<UINT>(n);
}

ATOM GlobalAddAtomW(LPCWSTR name) noexcept {
  return with_table(&atom_tables::global, [&](atom_table& t) { return t.add(name); });
}
ATOM GlobalFindAtomW(LPCWSTR name) noexcept {
  return with_table(&atom_tables::global, [&](atom_table& t) { return t.find(name); });
}
ATOM GlobalDeleteAtomW(ATOM atom) noexcept {
  return with_table(&atom_tables::global, [&](atom_table& t) { return t.remove(atom); });
}
UINT GlobalGetAtomNameW(ATOM atom, LPWSTR buffer, int size) noexcept {
  return name_of(&atom_tables::global, atom, buffer, size);
}
