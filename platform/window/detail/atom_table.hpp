// A case-insensitive, reference-counted table of names numbered 0xC000..0xFFFF.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/types.hpp"

namespace tess::winsys::detail {

class atom_table {
 public:
  static constexpr ATOM first = 0xC000;
  static constexpr std::size_t max_name = 255;

  // Adds a reference to `name` (a string or "#n"); 0 and the thread's last error on failure.
  ATOM add(LPCWSTR name);
  // Like add, but the entry is never freed (registered messages and class names).
  ATOM add_pinned(std::u16string_view name);
  ATOM find(LPCWSTR name) const;
  // Drops a reference; returns 0 on success and the atom on failure, like DeleteAtom.
  ATOM remove(ATOM atom);
  std::optional<std::u16string> name_of(ATOM atom) const;

  // Debug self-check of the index against the entries.
  bool check() const;

 private:
  struct entry {
    std::u16string name;
    unsigned refs = 0;
    bool pinned = false;
  };
  // Integer atom for "#n" / MAKEINTATOM, 0 if the name is a string atom; sets `invalid` when
  // the name cannot be an atom at all.
  static ATOM integer_atom(LPCWSTR name, bool& invalid, std::u16string& text);
  // integer_atom with the error set; nullopt when invalid.
  static std::optional<ATOM> parse(LPCWSTR name, std::u16string& text);
  ATOM insert(const std::u16string& text, bool pinned);

  std::vector<std::optional<entry>> entries_;         // index = atom - first
  std::unordered_map<std::u16string, ATOM> by_name_;  // key: ASCII-lowered name
};

// Copies `text` into a caller buffer of `size` units with truncation and a terminating NUL;
// returns the units copied (without the NUL).
UINT copy_to_buffer(std::u16string_view text, LPWSTR buffer, int size);

}  // namespace tess::winsys::detail
