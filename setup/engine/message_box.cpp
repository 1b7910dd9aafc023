// Message boxes with and without a display.
#include "setup/engine/message_box.hpp"

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/base/environment.hpp"
#include "platform/base/utf.hpp"
#include "platform/shell/system_messages.hpp"
#include "platform/window/backend.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/message_box.hpp"
#include "setup/engine/archive.hpp"
#include "setup/engine/detail/typed_ahead_keys.hpp"

namespace setup {
namespace {

// Decides for each message whether a user can be asked, and otherwise prints it to standard error
// and picks the answer itself. Both box functions go through boxes_on_display, which reads this
// flag on each call, so set_unattended affects only the boxes that come after it. The failure
// texts are built apart from that and can be passed in as box text.
std::atomic<bool> unattended_run{false};

}  // namespace

void set_unattended(bool unattended) { unattended_run.store(unattended); }

bool has_display() {
  const auto forced = tess::get_environment_variable("TESS_DISPLAY");
  // TESS_DISPLAY wins over DISPLAY; a value other than these two is ignored and DISPLAY decides.
  if (forced && *forced == "headless") return false;
  if (forced && *forced == "x11") return true;
  const auto display = tess::get_environment_variable("DISPLAY");
  return display && !display->empty();
}

namespace {

// Whether a box waits for an answer on the display: not in an unattended run, nor where the
// display named cannot be opened.
bool boxes_on_display() {
  // The order matters: the display is opened only when the two cheaper checks pass. A value from
  // open_display means that it failed.
  return !unattended_run.load() && has_display() && !tess::winsys::open_display().has_value();
}

}  // namespace

std::u16string system_message(HRESULT hr) {
  // Setup's own failure that the system has no words for.
  if (hr == hr_archive_too_large)
    return u"The package is too large: its files add up to more than Setup installs.";
  LPWSTR buffer = nullptr;
  // With ALLOCATE_BUFFER the call stores a pointer to its own allocation through the cast
  // argument, hence the LocalFree below. IGNORE_INSERTS is needed because no arguments are passed
  // for placeholders such as %1.
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, DWORD(hr), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::u16string text = buffer ? std::u16string(buffer) : std::u16string();
  if (buffer) LocalFree(HGLOBAL(buffer));
  const auto first = text.find_first_not_of(u" \t\r\n");
  if (first == std::u16string::npos) return {};
  // For " Denied.\r\n", first is 1 and the last kept character is at 7, so 7 characters remain.
  return text.substr(first, text.find_last_not_of(u" \t\r\n") - first + 1);
}

std::u16string failure_text(HRESULT hr) {
  char code[16];
  // "0x" and eight digits take 11 bytes with the terminator, so the buffer cannot truncate the
  // code.
  std::snprintf(code, sizeof code, "0x%08x", unsigned(hr));
  std::u16string text = system_message(hr);
  if (!text.empty()) text += u' ';
  return text + u"(" + tess::utf8_to_utf16(code) + u")";
}

int show_message_box(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type) {
  if (boxes_on_display()) {
    // The views need not end in a NUL, which MessageBoxW relies on, so both are copied.
    const std::u16string t(text), c(caption);
    return MessageBoxW(owner, t.c_str(), c.c_str(), type);
  }
  // The safe answer, and the line says which it took when there was a choice.
  int answer = IDOK;
  const char* said = nullptr;
  // The mask drops the icon and default-button bits, so MB_YESNO with an icon still matches its
  // case.
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_RETRYCANCEL:
    case MB_CANCELTRYCONTINUE:
      answer = IDCANCEL, said = "Cancel";
      break;
    case MB_YESNO:
    case MB_YESNOCANCEL:
      answer = IDNO, said = "No";
      break;
    case MB_ABORTRETRYIGNORE:
      answer = IDABORT, said = "Abort";
      break;
    default:
      break;
  }
  std::string line = tess::utf16_to_utf8(caption) + ": " + tess::utf16_to_utf8(text);
  if (said) line += std::string(" (answered ") + said + ")";
  std::fprintf(stderr, "%s\n", line.c_str());
  return answer;
}

int ask_session_question(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type) {
  // Without a display, show_message_box checks again and gives the printed answer, so an MB_YESNO
  // question returns IDNO.
  if (boxes_on_display()) return detail::message_box_ignoring_typed_ahead_keys(owner, text, caption, type);
  return show_message_box(owner, text, caption, type);
}

}  // namespace setup
