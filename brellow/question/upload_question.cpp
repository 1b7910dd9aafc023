/*
 * Shows the reporter's two task dialogs: one asks whether to send a dump and what to do next time,
 * the other tells where a dump was kept. Both build their texts, point a TASKDIALOGCONFIG at them
 * and run it through TaskDialogIndirect with a shared callback. A separate check tells whether
 * windows can be shown.
 */
#include "brellow/question/upload_question.hpp"

#include "platform/base/hresult.hpp"
#include "platform/comctl/task_dialog.hpp"
#include "platform/window/backend.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/x11/display.hpp"

namespace brellow::question {
namespace {

// Keeps the question above the windows of other programs.
HRESULT task_dialog_callback(HWND dialog, UINT msg, WPARAM, LPARAM, LONG_PTR) {
  // The two flags make the zero position and size ignored, so only the stacking order changes.
  if (msg == TDN_DIALOG_CONSTRUCTED) SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  return S_OK;
}

}  // namespace

// An empty result means that the dialog failed, which is different from the user answering no.
std::optional<upload_answer> show_upload_question(const std::u16string& display_name) {
  // The config below holds bare pointers into these strings, so they must live until
  // TaskDialogIndirect returns.
  const std::u16string title = display_name + u" Crash Reporting";
  const std::u16string instruction = display_name + u" has recently crashed.";
  const std::u16string content =
      u"An anonymous crash dump has been collected.\r\n\nDo you want to send the dump file to QVX Software "
      u"web "
      u"site for analysis?\r\n\nPlease also select an action we should take if " +
      display_name + u" crashes again:";
  // The ids are the answer itself: the chosen one comes back in radio and is returned unchanged,
  // so "Don't ask" yields 2.
  const TASKDIALOG_BUTTON radios[] = {
      {0, u"Always ask to send"}, {1, u"Automatically send dumps"}, {2, u"Don't ask and don't send dumps"}};
  TASKDIALOGCONFIG config;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_YES_BUTTON | TDCBF_NO_BUTTON;
  config.nDefaultButton = IDYES;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = TD_WARNING_ICON;
  config.pszMainInstruction = instruction.c_str();
  config.pszContent = content.c_str();
  // Must match the number of entries in radios.
  config.cRadioButtons = 3;
  config.pRadioButtons = radios;
  config.nDefaultRadioButton = 0;
  config.pfCallback = task_dialog_callback;
  int button = 0, radio = 0;
  if (FAILED(TaskDialogIndirect(&config, &button, &radio, nullptr))) return std::nullopt;
  // Only Yes counts as consent; No and cancelling both give false, and the radio choice is
  // returned either way.
  return upload_answer{button == IDYES, static_cast<std::uint32_t>(radio)};
}

bool show_kept_dump_notice(const std::u16string& display_name, const std::u16string& dump_path) {
  const std::u16string title = display_name + u" Crash Reporting";
  const std::u16string instruction = display_name + u" has recently crashed.";
  const std::u16string content =
      u"A crash dump has been saved. This installation does not send crash dumps; the file is "
      u"kept here:\r\n\n" +
      dump_path;
  TASKDIALOGCONFIG config;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = TD_WARNING_ICON;
  config.pszMainInstruction = instruction.c_str();
  config.pszContent = content.c_str();
  config.pfCallback = task_dialog_callback;
  // There is nothing to choose, so no button is asked for; true means only that the dialog call
  // succeeded.
  return SUCCEEDED(TaskDialogIndirect(&config, nullptr, nullptr, nullptr));
}

bool display_available() {
  // A display that cannot be opened leaves the reporter without windows, not ended.
  return !tess::winsys::open_display() && tess::x11::running();
}

}  // namespace brellow::question
