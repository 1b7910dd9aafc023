/*
 * Collects one line of text in a modal dialog and keeps it after the window is gone. The
 * constructor registers message handlers and touches no controls; translation, text limit, layout
 * and centring wait for WM_INITDIALOG, when the controls exist. Commands arriving as WM_COMMAND or
 * as the process-command message go through one shared handler, which copies the edit text into
 * the object on every change. Closing the dialog therefore has nothing left to read, and the
 * caller tells OK from Cancel by the dialog's result.
 */
#include "vintrop/settings_ui/new_toolbar_dialog.hpp"

#include <algorithm>

#include "platform/comctl/notify.hpp"
#include "platform/controls/edit.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"
#include "vintrop/settings_ui/detail/page_support.hpp"
#include "vorn/core/base/window_messages.hpp"
#include "vorn/ui/dialogs/help_topics.hpp"
#include "vorn/ui/dialogs/localize_dialog.hpp"
#include "vorn/ui/dialogs/win32_utils.hpp"

namespace vorn::settings {

namespace {

// Counts characters without the terminator, as EM_LIMITTEXT does; GetDlgItemTextW counts the
// terminator too, hence the + 1 on the buffer and in that call.
constexpr int max_name = 259;

void show_toolbar_help() { detail::show_help("Toolbar Customization"); }

// Half the difference in size is added to the owner's corner: an owner from 100 to 900 and a
// window 300 wide give x = 100 + (800 - 300) / 2 = 350. Without an owner, or if a rectangle can't
// be read, the window stays where it is.
void centre_over_owner(HWND window) {
  HWND owner = GetWindow(window, GW_OWNER);
  RECT mine{}, theirs{};
  if (owner == nullptr || !GetWindowRect(window, &mine) || !GetWindowRect(owner, &theirs)) return;
  const int x = theirs.left + ((theirs.right - theirs.left) - (mine.right - mine.left)) / 2;
  const int y = theirs.top + ((theirs.bottom - theirs.top) - (mine.bottom - mine.top)) / 2;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

new_toolbar_dlg::new_toolbar_dlg(vorn::string_catalog* catalog) : catalog_(catalog) {
  install_layout_messages();
  // Returns true when the command was handled. The handlers below capture this lambda by value,
  // because they run long after the constructor's locals are gone.
  auto on_command = [this](WORD id, WORD code) {
    switch (id) {
      case IDOK:
      case IDCANCEL:
        // The button id becomes the dialog's result. Cancel leaves the typed text in name_, so the
        // result must be checked before the name is used.
        EndDialog(hwnd, id);
        return true;
      case IDHELP:
        show_toolbar_help();
        return true;
      case IDC_NEW_TOOLBAR_NAME: {
        if (code != EN_CHANGE) return false;
        char16_t buffer[max_name + 1]{};
        GetDlgItemTextW(hwnd, IDC_NEW_TOOLBAR_NAME, buffer, max_name + 1);
        name_ = buffer;
        EnableWindow(GetDlgItem(hwnd, IDOK), !name_.empty());
        return true;
      }
      default:
        return false;
    }
  };
  add_message_table({
      {WM_INITDIALOG,
       [this](vorn::windows::impl::message_record& m) {
         initialise();
         m.result = TRUE;
         return true;
       }},
      {WM_COMMAND,
       [on_command](vorn::windows::impl::message_record& m) {
         return on_command(LOWORD(m.wparam), HIWORD(m.wparam));
       }},
      {WM_NOTIFY,
       [](vorn::windows::impl::message_record& m) {
         const auto* header = reinterpret_cast<const NMHDR*>(m.lparam);
         if (header == nullptr || header->code != PSN_HELP) return false;
         show_toolbar_help();
         return true;
       }},
  });
  const UINT process_command = vorn::QVX_WM_PROCESSCOMMAND;
  add_message_table({{process_command, [on_command](vorn::windows::impl::message_record& m) {
                        if (!on_command(LOWORD(m.wparam), HIWORD(m.wparam))) return false;
                        // Unlike the WM_COMMAND handler, this one also sets a result of 1, so that
                        // the sender can see the command was taken.
                        m.result = 1;
                        return true;
                      }}});
}

void new_toolbar_dlg::initialise() {
  // Comes before the layout, which measures the texts as they stand; measuring first would size
  // the controls for the untranslated words. A null catalog leaves the texts alone.
  if (catalog_ != nullptr) vorn::ui::localize_dialog(hwnd, *catalog_);
  SendDlgItemMessageW(hwnd, IDC_NEW_TOOLBAR_NAME, EM_LIMITTEXT, max_name, 0);
  using namespace vorn::layout;
  constexpr unsigned label = IDC_NEW_TOOLBAR_LABEL, name = IDC_NEW_TOOLBAR_NAME, ok = IDOK, cancel = IDCANCEL,
                     help = IDHELP;
  // One width serves all three buttons: the larger of OK's own width and the measured one, so 75
  // and 92 give 92.
  const scaled_value width =
      logical_length(std::max<LONG>(layout_control_size(ok).cx, measure_controls({IDOK, IDCANCEL, IDHELP})),
                     scale_pointer());
  // Each span sets its first edge at a distance from its second. The window's right edge hangs on
  // OK and its bottom edge on Help, so longer texts widen the window instead of being cut off.
  add(layout_expr_combine(
      span(left_edge(label), left_edge(parent_id), dlu7_x),
      span(top_edge(label), top_edge(parent_id), dlu7_y),
      span(right_edge(label), left_edge(label),
           logical_length(measure_controls({IDC_NEW_TOOLBAR_LABEL}), scale_pointer())),
      layout_control_item::heights(*this, {label, ok, cancel, help}), layout_control_item::size(*this, name),
      span(top_edge(name), bottom_edge(label), dlu3_y), span(left_edge(ok), right_edge(name), dlu7_x),
      span(top_edge(ok), top_edge(parent_id), dlu7_y), span(right_edge(parent_id), right_edge(ok), dlu7_x),
      span(top_edge(cancel), bottom_edge(ok), dlu3_y), span(top_edge(help), bottom_edge(cancel), dlu3_y),
      span(left_edge(cancel), left_edge(ok), 0), span(left_edge(help), left_edge(ok), 0),
      span(bottom_edge(parent_id), bottom_edge(help), dlu7_y), span(right_edge(ok), left_edge(ok), width),
      span(right_edge(cancel), left_edge(cancel), width), span(right_edge(help), left_edge(help), width)));
  update_layout(true);
  // Uses the window's current size, so it has to follow the layout update.
  centre_over_owner(hwnd);
}

}  // namespace vorn::settings
