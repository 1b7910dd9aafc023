/*
 * Turns names into 16-bit atoms and back. A name first goes through parse, which either settles it
 * as an integer atom, answered without touching the table, or leaves its text for a lookup in
 * by_name_. A stored atom is first plus its index in entries_, and by_name_ maps the lowered name
 * to that atom, so the two must change together; check() asserts this after changes. Nothing here
 * takes a lock, so callers must serialize access.
 */
#include "platform/window/detail/atom_table.hpp"

#include <algorithm>
#include <cassert>

#include "platform/base/hresult.hpp"
#include "platform/base/utf.hpp"

namespace tess::winsys::detail {

ATOM atom_table::integer_atom(LPCWSTR name, bool& invalid, std::u16string& text) {
  invalid = false;
  if (name == nullptr) {
    invalid = true;
    return 0;
  }
  if (IS_INTRESOURCE(name)) {
    auto v = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
    if (v == 0 || v >= first) invalid = true;
    return v;
  }
  text = name;
  if (text.size() > max_name || text.empty()) {
    invalid = true;
    return 0;
  }
  // Returning 0 with invalid still false means a string atom, whose spelling is already in text; a
  // lone "#" counts as one.
  if (text[0] != u'#' || text.size() < 2) return 0;
  unsigned long value = 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return 0;  // "#abc" is an ordinary string atom
    value = value * 10 + (text[i] - u'0');
    // Testing after each digit stops long numbers before value can overflow: "#49151" gives
    // 0xBFFF, "#49152" is refused.
    if (value >= first) {
      invalid = true;
      return 0;
    }
  }
  if (value == 0) invalid = true;
  return static_cast<ATOM>(value);
}

ATOM atom_table::insert(const std::u16string& text, bool pinned) {
  auto key = ascii_to_lower(text);
  if (auto it = by_name_.find(key); it != by_name_.end()) {
    auto& e = *entries_[it->second - first];
    // The entry keeps its first spelling, and once pinned it stays pinned.
    ++e.refs;
    e.pinned = e.pinned || pinned;
    return it->second;
  }
  // Freed slots are reused in place; erasing them would shift later entries and change their
  // atoms.
  auto slot = std::find_if(entries_.begin(), entries_.end(), [](const auto& e) { return !e.has_value(); });
  if (slot == entries_.end()) {
    // The limit is 0x4000 slots, so the last index, 0x3FFF, yields atom 0xFFFF.
    if (entries_.size() >= 0x10000u - first) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    slot = entries_.insert(entries_.end(), std::nullopt);
  }
  *slot = entry{text, 1, pinned};
  auto atom = static_cast<ATOM>(first + (slot - entries_.begin()));
  by_name_.emplace(std::move(key), atom);
  assert(check());
  return atom;
}

std::optional<ATOM> atom_table::parse(LPCWSTR name, std::u16string& text) {
  bool invalid = false;
  ATOM v = integer_atom(name, invalid, text);
  if (invalid) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  return v;
}

ATOM atom_table::add(LPCWSTR name) {
  std::u16string text;
  auto v = parse(name, text);
  if (!v) return 0;
  return *v != 0 ? *v : insert(text, false);
}

ATOM atom_table::add_pinned(std::u16string_view name) {
  if (name.empty() || name.size() > max_name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return insert(std::u16string(name), true);
}

ATOM atom_table::find(LPCWSTR name) const {
  std::u16string text;
  auto v = parse(name, text);
  if (!v) return 0;
  if (*v != 0) return *v;
  if (auto it = by_name_.find(ascii_to_lower(text)); it != by_name_.end()) return it->second;
  SetLastError(ERROR_FILE_NOT_FOUND);
  return 0;
}

ATOM atom_table::remove(ATOM atom) {
  if (atom != 0 && atom < first) return 0;  // integer atoms are never stored
  std::size_t index = atom - first;
  if (atom == 0 || index >= entries_.size() || !entries_[index]) {
    SetLastError(ERROR_INVALID_HANDLE);
    return atom;
  }
  auto& e = *entries_[index];
  // A pinned entry skips the decrement, so its count never reaches the zero that check() rejects.
  if (!e.pinned && --e.refs == 0) {
    // The key goes first because e refers into the slot that reset() empties.
    by_name_.erase(ascii_to_lower(e.name));
    entries_[index].reset();
  }
  assert(check());
  return 0;
}

std::optional<std::u16string> atom_table::name_of(ATOM atom) const {
  if (atom == 0) return std::nullopt;
  if (atom < first) return u"#" + utf8_to_utf16(std::to_string(atom));
  std::size_t index = atom - first;
  if (index >= entries_.size() || !entries_[index]) return std::nullopt;
  return entries_[index]->name;
}

bool atom_table::check() const {
  std::size_t live = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (!entries_[i]) continue;
    ++live;
    auto it = by_name_.find(ascii_to_lower(entries_[i]->name));
    if (it == by_name_.end() || it->second != first + i || entries_[i]->refs == 0) return false;
  }
  // Every live entry has found its own key, so equal counts rule out leftover keys.
  return live == by_name_.size();
}

UINT copy_to_buffer(std::u16string_view text, LPWSTR buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  // One unit is kept for the NUL: "hello" with size 4 stores "hel" and returns 3.
  auto n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size - 1));
  std::copy_n(text.data(), n, buffer);
  buffer[n] = u'\0';
  return static_cast<UINT>(n);
}

}  // namespace tess::winsys::detail
