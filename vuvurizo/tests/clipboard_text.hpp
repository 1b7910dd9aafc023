// Text put on the clipboard by the tests, as a program copies it.
#pragma once

#include <algorithm>
#include <string_view>

#include "platform/base/global_memory.hpp"
#include "platform/window/clipboard.hpp"

namespace vuvurizo {

// Puts `text` on the clipboard as Unicode text, owned by `owner`; whether it is there.
inline bool set_clipboard_text(std::u16string_view text, HWND owner = nullptr) {
  if (!OpenClipboard(owner)) return false;
  EmptyClipboard();
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
  auto* units = static_cast<char16_t*>(GlobalLock(memory));
  std::copy(text.begin(), text.end(), units);
  units[text.size()] = 0;
  GlobalUnlock(memory);
  const bool set = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
  CloseClipboard();
  return set;
}

}  // namespace vuvurizo
