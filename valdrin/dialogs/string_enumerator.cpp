/*
 * Hands out a list of strings through COM's IEnumString, with a cursor that Next and Skip advance
 * and Reset returns to the start.
 */
#include "valdrin/dialogs/string_enumerator.hpp"

#include <algorithm>
#include <cstring>

#include "platform/shell/com_init.hpp"
#include "vorn/core/base/com/creator.hpp"

namespace valdrin {

HRESULT string_enumerator::Next(ULONG count, LPWSTR* strings, ULONG* fetched) {
  if (strings == nullptr && count > 0) return E_POINTER;
  ULONG copied = 0;
  while (copied < count && cursor_ < strings_.size()) {
    const std::u16string& s = strings_[cursor_];
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(char16_t)));
    // The cursor has not moved yet, so a failed allocation loses no string; the caller gets those
    // copied so far and S_FALSE.
    if (copy == nullptr) break;
    std::memcpy(copy, s.c_str(), (s.size() + 1) * sizeof(char16_t));
    // The caller owns each copy and frees it with CoTaskMemFree.
    strings[copied++] = copy;
    ++cursor_;
  }
  if (fetched != nullptr) *fetched = copied;
  return copied == count ? S_OK : S_FALSE;
}

HRESULT string_enumerator::Skip(ULONG count) {
  // Stops at the end: with 3 strings, skipping 5 from position 2 gives 3.
  cursor_ = std::min(strings_.size(), cursor_ + count);
  return S_OK;
}

HRESULT string_enumerator::Reset() {
  cursor_ = 0;
  return S_OK;
}

HRESULT string_enumerator::Clone(IEnumString** copy) {
  if (copy == nullptr) return E_POINTER;
  *copy = nullptr;
  try {
    // The clone continues from the current position. Exceptions must not cross the COM boundary,
    // so they become an error code.
    auto made = vorn::com::details::make_value<string_enumerator>(strings_, cursor_);
    *copy = made.detach();
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace valdrin
