#include "vorn/ui/dialogs/win32_utils.hpp"

#include <algorithm>

#include "platform/controls/combobox.hpp"
#include "platform/controls/edit.hpp"
#include "platform/shell/system_messages.hpp"
#include "platform/window/windows.hpp"

namespace vorn::windows {

bool class_name_is(HWND hwnd, std::u16string_view name) {
  char16_t buffer[261] = {};
  const int n = GetClassNameW(hwnd, buffer, 261);
  if (n <= 0 || std::size_t(n) != name.size()) return false;
  return std::equal(name.begin(), name.end(), buffer, [](char16_t a, char16_t b) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    return lower(a) == lower(b);
  });
}

std::u16string window_text(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  if (length <= 0) return {};
  std::u16string text(std::size_t(length) + 1, u'\0');
  text.resize(std::size_t(std::max(GetWindowTextW(hwnd, text.data(), length + 1), 0)));
  return text;
}

std::u16string combo_item_text(HWND combo, int index) {
  const auto length = SendMessageW(combo, CB_GETLBTEXTLEN, WPARAM(index), 0);
  if (length <= 0) return {};
  std::u16string text(std::size_t(length) + 1, u'\0');
  const auto copied = SendMessageW(combo, CB_GETLBTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(copied > 0 && copied <= length ? std::size_t(copied) : 0);
  return text;
}

void set_cue_banner(HWND edit, const std::u16string& text) {
  SendMessageW(edit, EM_SETCUEBANNER, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

std::u16string system_message_text(DWORD code) {
  char16_t buffer[512];
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, buffer, 512, nullptr);
  std::u16string text(buffer, n);
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u' '))
    text.pop_back();
  return text;
}

}  // namespace vorn::windows
