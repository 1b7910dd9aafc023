// The wizard's modal dialogs.
#include "setup/app/wizard_dialogs.hpp"

#include <algorithm>

#include "platform/controls/button.hpp"
#include "platform/controls/rich_edit.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/message_box.hpp"
#include "setup/app/rc/wizard.rh"
#include "setup/app/run_setup.hpp"
#include "setup/engine/message_box.hpp"
#include "vorn/ui/dialogs/command_handlers.hpp"
#include "vorn/ui/dialogs/dialog.hpp"
#include "vorn/ui/text/rich_edit_control.hpp"

namespace setup::app {
namespace {

using vorn::windows::impl::command_table;
using vorn::windows::impl::message_record;

// Shown in place of the licence when the text control is still empty after loading, so the user
// never faces a blank box.
constexpr char16_t no_licence_text[] = u"This setup package contains no license agreement text.";

class eula_dialog final : public vorn::windows::impl::dialog<eula_dialog, IDD_SETUP_EULA> {
 public:
  // The handler runs only once run_modal creates the window, long after this constructor has
  // returned, so the text must live in a member until then.
  explicit eula_dialog(std::string text) : text_(std::move(text)) {
    add_message_table({{WM_INITDIALOG, [this](message_record& m) {
                          SETTEXTEX how{ST_DEFAULT, 1200};
                          SendDlgItemMessageW(hwnd, IDC_SETUP_EULA_TEXT, EM_SETTEXTEX, WPARAM(&how),
                                              LPARAM(text_.c_str()));
                          // A missing, unreadable or empty licence says so instead of showing nothing.
                          if (GetWindowTextLengthW(GetDlgItem(hwnd, IDC_SETUP_EULA_TEXT)) == 0)
                            SetDlgItemTextW(hwnd, IDC_SETUP_EULA_TEXT, no_licence_text);
                          // Puts the caret at the start with nothing selected, so the licence
                          // opens at its first line.
                          SendDlgItemMessageW(hwnd, IDC_SETUP_EULA_TEXT, EM_SETSEL, 0, 0);
                          // FALSE keeps the dialog manager from setting the default focus itself;
                          // the two dialogs below answer TRUE and let it.
                          m.result = FALSE;
                          return true;
                        }}});
    add_message_table(command_table({{IDCANCEL, [this](WORD) { EndDialog(hwnd, IDCANCEL); }}}));
  }

 private:
  std::string text_;
};

class warning_dialog final : public vorn::windows::impl::dialog<warning_dialog, IDD_SETUP_WARNING> {
 public:
  warning_dialog(std::u16string caption, std::u16string text, std::u16string option)
      : caption_(std::move(caption)), text_(std::move(text)), option_(std::move(option)) {
    add_message_table({{WM_INITDIALOG, [this](message_record& m) {
                          SetWindowTextW(hwnd, caption_.c_str());
                          SetDlgItemTextW(hwnd, IDC_SETUP_WARNING_TEXT, text_.c_str());
                          // An empty option leaves the check box with the text from the dialog
                          // template.
                          if (!option_.empty())
                            SetDlgItemTextW(hwnd, IDC_SETUP_WARNING_CHECK, option_.c_str());
                          m.result = TRUE;
                          return true;
                        }}});
    add_message_table(command_table({
        {IDOK, [this](WORD) { EndDialog(hwnd, IDOK); }},
        {IDCANCEL, [this](WORD) { EndDialog(hwnd, IDCANCEL); }},
        {IDC_SETUP_WARNING_CHECK,
         [this](WORD) {
           // IDOK follows the box on every click: ticking enables it and clearing disables it
           // again, so a withdrawn confirmation cannot be continued.
           const bool checked = IsDlgButtonChecked(hwnd, IDC_SETUP_WARNING_CHECK) == BST_CHECKED;
           EnableWindow(GetDlgItem(hwnd, IDOK), checked ? TRUE : FALSE);
         }},
    }));
  }

 private:
  std::u16string caption_, text_, option_;
};

class setup_error_dialog final : public vorn::windows::impl::dialog<setup_error_dialog, IDD_SETUP_ERROR> {
 public:
  setup_error_dialog() {
    add_message_table({{WM_INITDIALOG, [](message_record& m) {
                          m.result = TRUE;
                          return true;
                        }}});
    // The alias is declared further down in the class, which works because member bodies are
    // compiled with the whole class known. Each handler captures its own id by value and ends the
    // dialog with it, which is how show_setup_error_dialog learns the button.
    command_list ends;
    for (int id : {IDC_SETUP_CONTINUE_LOGOFF, IDC_SETUP_CONTINUE_RESTART, IDCANCEL})
      ends.push_back({id, [this, id](WORD) { EndDialog(hwnd, id); }});
    add_message_table(command_table(std::move(ends)));
  }

 private:
  using command_list = vorn::windows::impl::command_list;
};

}  // namespace

void show_eula_dialog(std::string text, HWND owner) {
  // The class must be registered before run_modal, since a dialog whose template names an unknown
  // window class cannot be created.
  vorn::ui::register_rich_edit_class();
  eula_dialog dialog(std::move(text));
  dialog.run_modal(owner);
}

bool show_warning_dialog(HWND owner, std::u16string caption, std::u16string text, std::u16string option) {
  // Only the body has its "\n" sequences converted; caption and option are shown as passed.
  warning_dialog dialog(std::move(caption), convert_line_breaks(text), std::move(option));
  return dialog.run_modal(owner) == IDOK;
}

int show_setup_error_dialog(HWND owner, std::u16string_view app_id) {
  setup_error_dialog dialog;
  const int chosen = int(dialog.run_modal(owner));
  if (chosen == IDC_SETUP_CONTINUE_LOGOFF || chosen == IDC_SETUP_CONTINUE_RESTART) {
    const bool logoff = chosen == IDC_SETUP_CONTINUE_LOGOFF;
    // Written before the question, so answering No still leaves the continuation in place for a
    // later log-off or restart. Cancel in the dialog skips both.
    write_continue_after_reboot(app_id);
    if (ask_session_question(owner, logoff ? u"Do you want to log off now?" : u"Do you want to restart now?",
                             u"Setup Error", MB_YESNO | MB_ICONQUESTION) == IDYES)
      request_session_end(!logoff);
  }
  return chosen;
}

// Works in one pass without an escape for the backslash: the four characters a\nb become a, line
// feed, b, while two backslashes before an n give one backslash and a line feed. A backslash at
// the very end is copied, as the bounds check stops the look-ahead.
std::u16string convert_line_breaks(std::u16string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\\' && i + 1 < text.size() && text[i + 1] == u'n') {
      out += u'\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace setup::app
