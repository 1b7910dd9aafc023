/*
 * Wraps window, combo box and system message calls so that callers get owned strings instead of
 * buffers and lengths. The text readers ask for a length, fetch into a buffer of that size and
 * trim it to what was copied; a failure ends as an empty string.
 */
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
  // Equal lengths are required first, so the comparison below never reads past the name that was
  // copied.
  if (n <= 0 || std::size_t(n) != name.size()) return false;
  return std::equal(name.begin(), name.end(), buffer, [](char16_t a, char16_t b) {
    // Only A to Z are folded, by adding 32 ('A' 65 becomes 'a' 97), so the result does not depend
    // on the locale.
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    return lower(a) == lower(b);
  });
}

std::u16string window_text(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  if (length <= 0) return {};
  // One extra character for the terminating null; the resize then drops it and follows the count
  // really copied.
  std::u16string text(std::size_t(length) + 1, u'\0');
  text.resize(std::size_t(std::max(GetWindowTextW(hwnd, text.data(), length + 1), 0)));
  return text;
}

std::u16string combo_item_text(HWND combo, int index) {
  const auto length = SendMessageW(combo, CB_GETLBTEXTLEN, WPARAM(index), 0);
  // Covers both an empty item and the negative CB_ERR for an index that does not exist.
  if (length <= 0) return {};
  std::u16string text(std::size_t(length) + 1, u'\0');
  const auto copied = SendMessageW(combo, CB_GETLBTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text.data()));
  // A failed or unexpectedly long count gives an empty text.
  text.resize(copied > 0 && copied <= length ? std::size_t(copied) : 0);
  return text;
}

void set_cue_banner(HWND edit, const std::u16string& text) {
  SendMessageW(edit, EM_SETCUEBANNER, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

void set_combo_cue_banner(HWND combo, const std::u16string& text) {
  SendMessageW(combo, CB_SETCUEBANNER, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::u16string format_system_message(DWORD code) {
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system stores its own buffer's address here, hence the
  // cast below and the LocalFree.
  LPWSTR buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
      code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  if (n == 0 || buffer == nullptr) return {};
  std::u16string_view text(buffer, n);
  constexpr std::u16string_view blanks = u" \t\r\n";
  const auto first = text.find_first_not_of(blanks);
  std::u16string result;
  // For " ab\r\n" the first kept index is 1 and the last 2, so 2 - 1 + 1 = 2 characters stay. A
  // text of blanks alone leaves the result empty.
  if (first != std::u16string_view::npos)
    result = text.substr(first, text.find_last_not_of(blanks) - first + 1);
  // `text` points into this buffer, so it is freed only after the copy.
  LocalFree(buffer);
  return result;
}

}  // namespace vorn::windows
