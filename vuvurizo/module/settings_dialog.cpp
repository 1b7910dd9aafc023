/*
 * Runs a modal dialog in which a user edits the line settings of one port. show_settings_dialog
 * keeps the state on its own stack and passes its address to the dialog procedure, which stores it
 * in the window, fills the controls from it and, on OK, puts the values read back into `chosen`. A
 * baud rate that does not parse leaves the dialog open with a message. Apart from the baud rate,
 * which is read as text, the lists carry their meaning by position: an index becomes an enum value
 * or a number of bits.
 */
#include "vuvurizo/module/settings_dialog.hpp"

#include <charconv>
#include <limits>

#include "platform/base/module.hpp"
#include "platform/controls/combobox.hpp"
#include "platform/controls/controls.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"
#include "vuvurizo/module/rc/settings_dialog.rh"

namespace vuvurizo {
namespace {

// These only fill the list: read parses the box's text, not an index, so a rate need not be among
// them.
constexpr const char16_t* standard_rates[] = {u"300",   u"1200",  u"2400",   u"4800",   u"9600",   u"19200",
                                              u"38400", u"57600", u"115200", u"230400", u"460800", u"921600"};
// The order must follow the values of the parity enum: fill selects by the enum's value and read
// casts the index back, so "Even" at index 2 becomes static_cast<parity>(2). flow_names is tied to
// flow_control in the same way.
constexpr const char16_t* parity_names[] = {u"None", u"Odd", u"Even", u"Mark", u"Space"};
constexpr const char16_t* flow_names[] = {u"None", u"RTS/CTS", u"XON/XOFF"};

void add_items(HWND dialog, int id, std::initializer_list<const char16_t*> items) {
  for (const char16_t* item : items)
    SendDlgItemMessageW(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
}

// Answers CB_ERR (-1) when nothing is selected; read raises that to 0, the first item.
int selection(HWND dialog, int id) {
  return static_cast<int>(SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0));
}

void fill(HWND dialog, const settings_dialog_state& state) {
  SetWindowTextW(dialog, (u"Session settings \u2013 " + state.port_name).c_str());
  for (const char16_t* rate : standard_rates)
    SendDlgItemMessageW(dialog, IDC_SETTINGS_BAUD, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(rate));
  std::string rate = std::to_string(state.current.baud_rate);
  SetDlgItemTextW(dialog, IDC_SETTINGS_BAUD, std::u16string(rate.begin(), rate.end()).c_str());
  add_items(dialog, IDC_SETTINGS_DATA_BITS, {u"5", u"6", u"7", u"8"});
  // Index 0 means 5 bits, so 8 data bits select index 3, and read adds the 5 back. Stop bits are
  // shifted by 1 likewise.
  SendDlgItemMessageW(dialog, IDC_SETTINGS_DATA_BITS, CB_SETCURSEL, state.current.data_bits - 5, 0);
  for (const char16_t* name : parity_names)
    SendDlgItemMessageW(dialog, IDC_SETTINGS_PARITY, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  SendDlgItemMessageW(dialog, IDC_SETTINGS_PARITY, CB_SETCURSEL, static_cast<WPARAM>(state.current.parity),
                      0);
  add_items(dialog, IDC_SETTINGS_STOP_BITS, {u"1", u"2"});
  SendDlgItemMessageW(dialog, IDC_SETTINGS_STOP_BITS, CB_SETCURSEL, state.current.stop_bits - 1, 0);
  for (const char16_t* name : flow_names)
    SendDlgItemMessageW(dialog, IDC_SETTINGS_FLOW, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  SendDlgItemMessageW(dialog, IDC_SETTINGS_FLOW, CB_SETCURSEL, static_cast<WPARAM>(state.current.flow), 0);
  SetDlgItemTextW(dialog, IDC_SETTINGS_PROBLEM, state.problem.c_str());
}

// The settings in the controls, or the reason they are not valid.
std::optional<port_settings> read(HWND dialog, std::u16string& problem) {
  char16_t text[32] = {};
  GetDlgItemTextW(dialog, IDC_SETTINGS_BAUD, text, 32);
  std::string digits;
  // A character outside ASCII becomes '?', which from_chars does not accept; plain narrowing could
  // turn it into a byte that looks like a digit.
  for (const char16_t* c = text; *c; ++c) digits += *c < 0x80 ? static_cast<char>(*c) : '?';
  port_settings settings;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), settings.baud_rate);
  // On overflow from_chars still moves `end` past the whole run of digits, which separates a
  // number that is merely too large from one with other text after it: twenty-five nines get this
  // message, the same nines followed by "x" get the next one.
  if (error == std::errc::result_out_of_range && end == digits.data() + digits.size()) {
    const std::string largest = std::to_string(std::numeric_limits<decltype(settings.baud_rate)>::max());
    problem = u"The baud rate is too large: the largest is " +
              std::u16string(largest.begin(), largest.end()) + u".";
    return std::nullopt;
  }
  // from_chars stops quietly at the first character it cannot use, so without the test of `end`
  // the text "9600x" would be taken as 9600.
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() ||
      settings.baud_rate == 0) {
    problem = u"The baud rate must be a whole number greater than 0.";
    return std::nullopt;
  }
  settings.data_bits = static_cast<uint8_t>(5 + std::max(0, selection(dialog, IDC_SETTINGS_DATA_BITS)));
  settings.parity = static_cast<parity>(std::max(0, selection(dialog, IDC_SETTINGS_PARITY)));
  settings.stop_bits = static_cast<uint8_t>(1 + std::max(0, selection(dialog, IDC_SETTINGS_STOP_BITS)));
  settings.flow = static_cast<flow_control>(std::max(0, selection(dialog, IDC_SETTINGS_FLOW)));
  return settings;
}

}  // namespace

HINSTANCE module_instance() { return tess::this_module(); }

INT_PTR settings_dialog_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      // WM_COMMAND finds the state through this pointer, so the caller must keep the state alive
      // as long as the dialog.
      SetWindowLongPtrW(dialog, GWLP_USERDATA, lparam);
      fill(dialog, *reinterpret_cast<settings_dialog_state*>(lparam));
      return TRUE;
    case WM_COMMAND: {
      auto* state = reinterpret_cast<settings_dialog_state*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
      // A command that arrives before WM_INITDIALOG has stored the pointer finds null here and is
      // left unhandled.
      if (!state) return FALSE;
      if (LOWORD(wparam) == IDOK) {
        std::u16string problem;
        if (auto settings = read(dialog, problem)) {
          state->chosen = settings;
          EndDialog(dialog, IDOK);
        } else {
          SetDlgItemTextW(dialog, IDC_SETTINGS_PROBLEM, problem.c_str());
        }
        return TRUE;
      }
      if (LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

std::optional<port_settings> show_settings_dialog(HWND owner, const std::u16string& port_name,
                                                  const port_settings& current,
                                                  const std::u16string& problem) {
  settings_dialog_state state{port_name, current, problem, std::nullopt};
  tess::register_standard_controls();
  DialogBoxParamW(module_instance(), MAKEINTRESOURCEW(IDD_SESSION_SETTINGS), owner, settings_dialog_procedure,
                  reinterpret_cast<LPARAM>(&state));
  // Empty after Cancel and also when the dialog could not be created; the caller sees no
  // difference between the two.
  return state.chosen;
}

}  // namespace vuvurizo
