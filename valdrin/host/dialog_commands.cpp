// valdrinhost's dialog commands: Go to, Find and the About version line run the extension's own
// code; the two dialogs are driven through their controls as a user would.
#include <cstdio>
#include <functional>
#include <string>

#include "platform/base/utf.hpp"
#include "platform/comctl/common_controls.hpp"
#include "platform/controls/button.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/input.hpp"
#include "platform/window/timers.hpp"
#include "platform/window/windows.hpp"
#include "valdrin/companion_tools.hpp"
#include "valdrin/dialogs/about_dialog.hpp"
#include "valdrin/dialogs/find_dialog.hpp"
#include "valdrin/dialogs/goto_dialog.hpp"
#include "valdrin/host/commands.hpp"
#include "valdrin/module.hpp"
#include "valdrin/port_name.hpp"
#include "valdrin/strings.hpp"
#include "vorn/core/text/string_catalog.hpp"

namespace valdrinhost {
namespace {

int usage(const char* text) {
  std::fprintf(stderr, "usage: valdrinhost %s\n", text);
  return 2;
}

// Binds the module catalog that the dialogs and prompts take their text from, so each command here
// that shows or builds such text calls it first, once its arguments have been accepted.
void bind_strings() {
  INITCOMMONCONTROLSEX init;
  init.dwICC = ICC_USEREX_CLASSES;
  InitCommonControlsEx(&init);
  valdrin::bind_module_catalog(valdrin::module_catalog(), nullptr, {}, nullptr, valdrin::module_handle());
}

bool parse_u64(const std::string& text, std::uint64_t& value) {
  // Checking for digits first matters because stoull alone would skip leading blanks and accept a
  // sign, turning "-1" into 18446744073709551615. What remains for the catch is a number above
  // that maximum.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  try {
    value = std::stoull(text);
    return true;
  } catch (...) {
    return false;
  }
}

// Runs `act` on the next dialog that the calling thread shows, from inside its modal loop.
std::function<void(HWND)>& pending_action() {
  // A single slot: registering a second action before the first has run replaces it.
  static std::function<void(HWND)> action;
  return action;
}
// Timer callback without a window of its own; the dialog's modal loop dispatches it, which is how
// code gets to run while the call that opened the dialog is still blocked.
void run_pending(HWND, UINT, UINT_PTR id, DWORD) {
  HWND dialog = GetActiveWindow();
  if (dialog == nullptr) return;  // not shown yet: the timer comes again
  // The timer repeats until killed, and with no window it is known only by the id passed in here.
  KillTimer(nullptr, id);
  // The slot is emptied before the action runs, so the action runs once and may itself register
  // the next one.
  auto action = std::move(pending_action());
  pending_action() = nullptr;
  if (action) action(dialog);
}
// Call this before opening the dialog, since opening blocks. The callers' actions capture locals
// by reference, so they must run before those locals go away.
void on_next_dialog(std::function<void(HWND)> action) {
  pending_action() = std::move(action);
  SetTimer(nullptr, 0, 1, &run_pending);
}

}  // namespace

int run_goto(const args_t& args) {
  std::uint64_t lower = 0, upper = 0;
  if (args.size() != 3 || !parse_u64(args[0], lower) || !parse_u64(args[1], upper))
    return usage("goto LOWER UPPER TEXT");
  bind_strings();
  bool balloon = false;
  const std::u16string text = tess::utf8_to_utf16(args[2]);
  on_next_dialog([&](HWND dialog) {
    SetDlgItemTextW(dialog, 1002, text.c_str());
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // Still being visible after OK means the dialog did not take the text. Cancel then ends the
    // modal loop; without it run_goto_dialog would not return.
    if (IsWindowVisible(dialog)) {
      balloon = true;
      SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
  });
  const auto value =
      valdrin::run_goto_dialog(nullptr, valdrin::goto_prompt(nullptr, lower, upper), lower, upper);
  if (value)
    std::printf("ok %llu\n", static_cast<unsigned long long>(*value));
  else
    std::printf("%s\n", balloon ? "balloon" : "cancel");
  return 0;
}

int run_goto_prompt(const args_t& args) {
  std::uint64_t lower = 0, upper = 0;
  if (args.size() < 2 || args.size() > 3 || !parse_u64(args[0], lower) || !parse_u64(args[1], upper))
    return usage("goto-prompt LOWER UPPER [PATTERN]");
  bind_strings();
  const std::u16string pattern = args.size() == 3 ? tess::utf8_to_utf16(args[2]) : std::u16string();
  // Without PATTERN a null pointer is passed, just as run_goto does, so both show the same prompt
  // for the same bounds.
  const std::u16string prompt =
      valdrin::goto_prompt(args.size() == 3 ? pattern.c_str() : nullptr, lower, upper);
  std::printf("%s\n", tess::utf16_to_utf8(prompt).c_str());
  return 0;
}

int run_find(const args_t& args) {
  bool whole = false, match_case = false, selection = false;
  std::vector<std::u16string> texts;
  // Options may stand anywhere among the texts and hold for all of them.
  for (const auto& a : args) {
    if (a == "--whole")
      whole = true;
    else if (a == "--case")
      match_case = true;
    else if (a == "--selection")
      selection = true;
    else
      texts.push_back(tess::utf8_to_utf16(a));
  }
  if (texts.empty()) return usage("find [--whole] [--case] [--selection] TEXT...");
  bind_strings();
  valdrin::find_parameters parameters;
  for (const auto& text : texts) {
    // Each text gets a fresh dialog and its own action, while `parameters` and the history carry
    // over from one search to the next.
    on_next_dialog([&](HWND dialog) {
      SetDlgItemTextW(dialog, 1011, text.c_str());
      CheckDlgButton(dialog, 1028, whole ? BST_CHECKED : BST_UNCHECKED);
      CheckDlgButton(dialog, 1016, match_case ? BST_CHECKED : BST_UNCHECKED);
      CheckRadioButton(dialog, 1026, 1027, selection ? 1027 : 1026);
      SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    const auto accepted = valdrin::run_find_dialog(nullptr);
    // The first dialog that is not accepted ends the run, leaving later texts untried and nothing
    // printed on stdout.
    if (!accepted) {
      std::fprintf(stderr, "valdrinhost: the Find dialog was not accepted\n");
      return 1;
    }
    valdrin::set_find_parameters(parameters, *accepted, valdrin::find_dialog_options());
  }
  std::printf("flags=%u scope=%u pattern=[%s]\n", parameters.flags, parameters.scope,
              tess::utf16_to_utf8(parameters.pattern).c_str());
  const auto& history = valdrin::find_history();
  // Printed from the back of the history to its front.
  for (auto it = history.rbegin(); it != history.rend(); ++it)
    std::printf("%s\n", tess::utf16_to_utf8(it->display).c_str());
  return 0;
}

int run_about_version(const args_t& args) {
  valdrin::product_version version{};
  if (args.size() != 1) return usage("about-version A.B.C.D");
  std::size_t at = 0;
  for (std::size_t part = 0; part < 4; ++part) {
    const std::size_t dot = args[0].find('.', at);
    const std::string piece = args[0].substr(at, dot == std::string::npos ? std::string::npos : dot - at);
    std::uint64_t value = 0;
    // The last test demands a dot after the first three parts and none after the fourth: "1.2.3"
    // fails at part 2, "1.2.3.4.5" at part 3. An empty part, as in "1..2.3", fails in parse_u64,
    // and 65536 exceeds the 16 bits of a part.
    if (!parse_u64(piece, value) || value > 0xFFFF || (part < 3) == (dot == std::string::npos))
      return usage("about-version A.B.C.D");
    version[part] = std::uint16_t(value);
    at = dot + 1;
  }
  bind_strings();
  const std::u16string text =
      valdrin::about_text(valdrin::text_of(valdrin::module_catalog(), valdrin::text_ids::product_name),
                          version, valdrin::site_address());
  // The version is the second line of the text. If no line break follows it, `second` is npos and
  // the length below is so large that substr stops at the end of the text.
  const std::size_t first = text.find(u'\n');
  const std::size_t second = first == std::u16string::npos ? first : text.find(u'\n', first + 1);
  if (first == std::u16string::npos) return 1;
  std::printf("%s\n", tess::utf16_to_utf8(text.substr(first + 1, second - first - 1)).c_str());
  return 0;
}

int run_port_number(const args_t& args) {
  if (args.size() != 1) return usage("port-number TEXT");
  const auto number = valdrin::port_number_from_name(tess::utf8_to_utf16(args[0]));
  // A text without a port number is a normal answer, so "none" also exits with 0.
  if (number)
    std::printf("%d\n", int(*number));
  else
    std::printf("none\n");
  return 0;
}

}  // namespace valdrinhost
