// Message boxes with and without a display.
#include "setup/engine/message_box.hpp"

#include <cstdio>
#include <string>

#include "platform/base/environment.hpp"
#include "platform/base/utf.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/message_box.hpp"

namespace setup {
namespace {

bool has_display() {
  const auto forced = tess::get_environment_variable("TESS_DISPLAY");
  if (forced && *forced == "headless") return false;
  if (forced && *forced == "x11") return true;
  const auto display = tess::get_environment_variable("DISPLAY");
  return display && !display->empty();
}

}  // namespace

int show_message_box(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type) {
  if (has_display()) {
    const std::u16string t(text), c(caption);
    return MessageBoxW(owner, t.c_str(), c.c_str(), type);
  }
  std::fprintf(stderr, "%s: %s\n", tess::utf16_to_utf8(caption).c_str(), tess::utf16_to_utf8(text).c_str());
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_RETRYCANCEL:
    case MB_CANCELTRYCONTINUE:
      return IDCANCEL;
    case MB_YESNO:
    case MB_YESNOCANCEL:
      return IDNO;
    case MB_ABORTRETRYIGNORE:
      return IDABORT;
    default:
      return IDOK;
  }
}

}  // namespace setup
