// vintrophost keyboard-map [--print FILE], mnemonics TEXT, button-scale POS, button-pos SCALE,
// hotkey-accel MODIFIERS VK: the Keyboard Map of the shell's own commands (the text Copy puts on
// the clipboard, or the map printed as PDF), a command text without mnemonic markers, the
// Commands page's button-size mapping both ways, and the accelerator of a hot-key value.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/utf.hpp"
#include "platform/gdi/printing.hpp"
#include "vintrop/builtins/builtin_commands.hpp"
#include "vintrop/commands/command_site_impl.hpp"
#include "vintrop/commands/shortcuts.hpp"
#include "vintrop/host/command.hpp"
#include "vintrop/settings_ui/command_texts.hpp"
#include "vintrop/settings_ui/keyboard_map.hpp"
#include "vintrop/settings_ui/standalone_settings.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/ui/menu/mnemonics.hpp"

namespace {

// A number in decimal or with a 0x prefix, up to `limit`.
bool parse_number(const std::string& text, unsigned long limit, unsigned long& out) {
  // strtoul would accept a minus sign and negate the result as unsigned, so signed text is turned
  // away before the conversion.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  // Base 0 picks the base from the prefix: "0x1F" reads as 31 and "31" as 31, but a leading zero
  // means octal, so "010" reads as 8.
  const unsigned long value = std::strtoul(text.c_str(), &end, 0);
  // On overflow strtoul returns the largest unsigned long, which the limit test rejects for the
  // small limits used here. On each failure out keeps its old value.
  if (end == nullptr || *end != '\0' || value > limit) return false;
  out = value;
  return true;
}

int run_keyboard_map(const vintrophost::args_t& args) {
  // Only the exact pair of --print and a file name selects printing. A lone --print or any other
  // argument ends in the usage message, and no arguments means text output.
  const bool print = args.size() == 2 && args[0] == "--print";
  if (!args.empty() && !print) {
    std::fprintf(stderr, "usage: vintrophost keyboard-map [--print FILE]\n");
    return 2;
  }
  setenv("TESS_DISPLAY", "headless", 1);
  vorn::settings::standalone_settings environment;
  auto site = vorn::com::details::make_value<vorn::commands::CommandSiteExImpl>();
  vintrop::builtins::add_default_commands(*site, nullptr, nullptr);
  site->UpdateCommands();
  // The dialog works with raw pointers to the site and the catalog, so both are declared before it
  // and outlive it.
  vorn::settings::keyboard_map_dlg dialog(site.get(), &environment.catalog());
  if (dialog.create_modeless(nullptr) == nullptr) {
    std::fprintf(stderr, "vintrophost: the keyboard map could not be made\n");
    return 1;
  }
  int result = 0;
  if (print) {
    tess::printer_page page;
    page.size = tess::paper::a4;
    page.output = args[1];
    HDC printer = tess::create_printer_dc(page);
    // A null printer DC stops the test before print_to() is called with it. Failing to create the
    // DC and failing to print give the same message and exit code 1.
    if (printer == nullptr || !dialog.print_to(printer)) {
      std::fprintf(stderr, "vintrophost: %s could not be written\n", args[1].c_str());
      result = 1;
    }
    // The DC is deleted whether or not printing succeeded; only one that was never created is
    // skipped.
    if (printer != nullptr) DeleteDC(printer);
  } else {
    const std::string text = tess::utf16_to_utf8(dialog.copy_text());
    // Writes the text by its length, exactly as copy_text() returned it, with no line break added.
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  // Both branches store their outcome in result instead of returning, so that the window is
  // destroyed here in each case, while the dialog object and its site still exist.
  DestroyWindow(dialog.hwnd);
  return result;
}

int run_mnemonics(const vintrophost::args_t& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: vintrophost mnemonics TEXT\n");
    return 2;
  }
  std::printf("%s\n",
              tess::utf16_to_utf8(vorn::menu::remove_mnemonics(tess::utf8_to_utf16(args[0]))).c_str());
  return 0;
}

int run_button_scale(const vintrophost::args_t& args) {
  unsigned long position = 0;
  // The argument count is tested first, so args[0] is not touched when it is missing. Positions
  // above 100 are refused, not clamped.
  if (args.size() != 1 || !parse_number(args[0], 100, position)) {
    std::fprintf(stderr, "usage: vintrophost button-scale POS (0..100)\n");
    return 2;
  }
  std::printf("%g\n", double(vorn::settings::button_scale_at(int(position))));
  return 0;
}

int run_button_pos(const vintrophost::args_t& args) {
  char* end = nullptr;
  // strtof runs only when there is exactly one argument; otherwise end stays null and the test
  // below leads to the usage message.
  const float scale = args.size() == 1 ? std::strtof(args[0].c_str(), &end) : 0.0f;
  if (args.size() != 1 || args[0].empty() || end == nullptr || *end != '\0') {
    std::fprintf(stderr, "usage: vintrophost button-pos SCALE\n");
    return 2;
  }
  std::printf("%d\n", vorn::settings::button_position_of(scale));
  return 0;
}

int run_hotkey_accel(const vintrophost::args_t& args) {
  unsigned long modifiers = 0, key = 0;
  if (args.size() != 2 || !parse_number(args[0], 0xFF, modifiers) || !parse_number(args[1], 0xFF, key)) {
    std::fprintf(stderr, "usage: vintrophost hotkey-accel MODIFIERS VK\n");
    return 2;
  }
  // Packs the value as a hot-key control does, the virtual key in the low byte and the modifiers
  // in the high byte: modifiers 2 and key 0x53 give 0x0253. The 0xFF limits above keep the two
  // bytes from overlapping.
  const ACCEL accel = vorn::settings::accel_from_hot_key(WORD(key | (modifiers << 8)));
  std::printf("0x%02X 0x%02X %s\n", unsigned(accel.fVirt), unsigned(accel.key),
              tess::utf16_to_utf8(vorn::commands::accel_to_text(accel)).c_str());
  return 0;
}

// These objects register the handlers while static initialization runs, each with its command
// word, usage line and function.
vintrophost::command_registration keyboard_map_reg{
    {"keyboard-map", "keyboard-map [--print FILE]", &run_keyboard_map}};
vintrophost::command_registration mnemonics_reg{{"mnemonics", "mnemonics TEXT", &run_mnemonics}};
vintrophost::command_registration button_scale_reg{{"button-scale", "button-scale POS", &run_button_scale}};
vintrophost::command_registration button_pos_reg{{"button-pos", "button-pos SCALE", &run_button_pos}};
vintrophost::command_registration hotkey_accel_reg{
    {"hotkey-accel", "hotkey-accel MODIFIERS VK", &run_hotkey_accel}};

}  // namespace
