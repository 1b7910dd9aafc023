/*
 * Asks for a number in a modal dialog and accepts it only when it parses and lies within the
 * caller's bounds. The caller passes a finished prompt, which goto_prompt can build from a pattern
 * and the same bounds. On OK the field's text goes through parse_line_number: a result is stored
 * in the dialog and closes it, while a refusal shows a balloon and leaves the dialog open.
 */
#include "valdrin/dialogs/goto_dialog.hpp"

#include <limits>

#include "platform/controls/edit.hpp"
#include "valdrin/dialogs/dialog_help.hpp"
#include "valdrin/module.hpp"
#include "valdrin/strings.hpp"
#include "vorn/core/base/window_messages.hpp"
#include "vorn/core/text/format.hpp"
#include "vorn/ui/dialogs/dialog.hpp"

namespace valdrin {
namespace {

using vorn::windows::impl::message_record;

constexpr int prompt_label = 1005;
constexpr int number_field = 1002;
constexpr int help_button = 9;
constexpr std::uint32_t default_prompt = 0x31DCE84Au;
constexpr std::uint32_t out_of_range_title = 0x855049B5u;
constexpr std::uint32_t out_of_range_text = 0xCEB07402u;

// Compiling or formatting a bad pattern is expected to throw, which goto_prompt relies on to
// choose its fallback.
std::u16string format_prompt(std::u16string_view pattern, std::uint64_t lower, std::uint64_t upper) {
  const ts_printf::compiled_format format{pattern};
  return ts_printf::format(format, static_cast<unsigned long long>(lower),
                           static_cast<unsigned long long>(upper));
}

class goto_dialog : public vorn::windows::impl::dialog<goto_dialog, goto_dialog_id> {
 public:
  goto_dialog(const std::u16string& prompt, std::uint64_t lower, std::uint64_t upper)
      : prompt_(prompt), lower_(lower), upper_(upper) {
    const UINT process_command = vorn::QVX_WM_PROCESSCOMMAND;
    add_message_table({
        {WM_INITDIALOG,
         [this](message_record& m) {
           SetDlgItemTextW(hwnd, prompt_label, prompt_.c_str());
           SetDlgItemTextW(hwnd, number_field, u"");
           m.result = TRUE;
           return true;
         }},
        {WM_COMMAND, [this](message_record& m) { return on_command(LOWORD(m.wparam)); }},
        {process_command, [this](message_record& m) { return on_command(LOWORD(m.wparam)); }},
    });
  }

  // Set just before the dialog ends with IDOK; after any other ending it holds no answer.
  std::uint64_t value = 0;

 private:
  bool on_command(WORD id) {
    if (id == IDOK) {
      HWND field = GetDlgItem(hwnd, number_field);
      std::u16string text(std::size_t(GetWindowTextLengthW(field)) + 1, u'\0');
      text.resize(std::size_t(GetWindowTextW(field, text.data(), int(text.size()))));
      // If lower is greater than upper no number can pass, and only Cancel closes the dialog.
      if (const auto parsed = parse_line_number(text, lower_, upper_)) {
        value = *parsed;
        EndDialog(hwnd, IDOK);
      } else {
        show_out_of_range(field);
      }
      return true;
    }
    if (id == IDCANCEL) {
      EndDialog(hwnd, IDCANCEL);
      return true;
    }
    if (id == help_button) {
      show_dialog_help(find_and_go_to_help_page);
      return true;
    }
    return false;
  }

  static void show_out_of_range(HWND field) {
    // The tip holds bare pointers into these two strings, so they must live until SendMessageW
    // returns. The same message serves malformed and out-of-range input.
    const std::u16string title = text_of(module_catalog(), out_of_range_title);
    const std::u16string text = text_of(module_catalog(), out_of_range_text);
    EDITBALLOONTIP tip;
    tip.pszTitle = title.c_str();
    tip.pszText = text.c_str();
    tip.ttiIcon = TTI_ERROR;
    SendMessageW(field, EM_SHOWBALLOONTIP, 0, reinterpret_cast<LPARAM>(&tip));
  }

  std::u16string prompt_;
  std::uint64_t lower_, upper_;
};

}  // namespace

std::optional<std::uint64_t> parse_line_number(std::u16string_view text, std::uint64_t lower,
                                               std::uint64_t upper) {
  // Without this test an empty field would come out as 0 and pass when lower is 0.
  if (text.empty()) return std::nullopt;
  // Leading zeros are skipped, so "007" gives 7. For "000" no digits are left and the value stays
  // 0.
  std::size_t i = 0;
  while (i < text.size() && text[i] == u'0') ++i;
  std::uint64_t value = 0;
  constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < u'0' || c > u'9') return std::nullopt;
    const std::uint64_t digit = std::uint64_t(c - u'0');
    // Tests for overflow before multiplying. At 1844674407370955161 a next digit of 5 still fits
    // and gives the largest 64-bit value, while 6 lowers the limit to 1844674407370955160 and is
    // refused.
    if (value > (largest - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (value < lower || value > upper) return std::nullopt;
  return value;
}

std::u16string goto_prompt(const char16_t* pattern, std::uint64_t lower, std::uint64_t upper) {
  const std::u16string fallback = text_of(module_catalog(), default_prompt);
  // A null pattern goes straight to the default text; a string view can't be built from null.
  if (pattern != nullptr) {
    try {
      return format_prompt(pattern, lower, upper);
    } catch (...) {
      // A caller's pattern that does not format gives the default prompt.
    }
  }
  // This call is outside the try, so a default text that fails to format throws to the caller.
  return format_prompt(fallback, lower, upper);
}

std::optional<std::uint64_t> run_goto_dialog(HWND owner, const std::u16string& prompt, std::uint64_t lower,
                                             std::uint64_t upper) {
  goto_dialog dialog(prompt, lower, upper);
  if (dialog.run_modal(owner, module_handle()) != IDOK) return std::nullopt;
  return dialog.value;
}

}  // namespace valdrin
