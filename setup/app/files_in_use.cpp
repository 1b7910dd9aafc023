// Holders of files through /proc, the "File Is in Use" dialog, closing and restarting.
#include "setup/app/files_in_use.hpp"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>
#include <utility>

#include "platform/base/proc_file.hpp"
#include "platform/base/process.hpp"
#include "platform/base/utf.hpp"
#include "platform/controls/listbox.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/timers.hpp"
#include "setup/app/rc/wizard.rh"
#include "vorn/ui/dialogs/command_handlers.hpp"
#include "vorn/ui/dialogs/dialog.hpp"

namespace setup::app {
namespace {

// Ended, or only a zombie waiting for its parent.
bool has_ended(pid_t pid) { return !tess::process_is_running(pid); }

// Names the timer for both SetTimer and KillTimer, so the two must use the same value.
constexpr UINT_PTR watch_timer = 1;

class files_in_use_dialog final
    : public vorn::windows::impl::dialog<files_in_use_dialog, IDD_SETUP_FILES_IN_USE> {
 public:
  // The list is held by reference, so the caller must keep it alive until run_modal returns, as
  // resolve does.
  explicit files_in_use_dialog(const std::vector<file_holder>& holders) : holders_(holders) {
    add_message_table({
        {WM_INITDIALOG,
         [this](vorn::windows::impl::message_record& m) {
           for (const auto& p : holders_) {
             const std::u16string entry =
                 tess::utf8_to_utf16(p.name + " (Process ID: " + std::to_string(p.pid) + ")", u'\uFFFD');
             const auto index =
                 SendDlgItemMessageW(hwnd, IDC_SETUP_HOLDERS, LB_ADDSTRING, 0, LPARAM(entry.c_str()));
             // The process ID travels with its entry as item data, so remove_ended can find it
             // after other entries have gone and the positions have shifted.
             SendDlgItemMessageW(hwnd, IDC_SETUP_HOLDERS, LB_SETITEMDATA, WPARAM(index), LPARAM(p.pid));
           }
           SetTimer(hwnd, watch_timer, 200, nullptr);
           m.result = TRUE;
           return true;
         }},
        {WM_TIMER,
         [this](vorn::windows::impl::message_record&) {
           remove_ended();
           return true;
         }},
    });
    vorn::windows::impl::command_list ends;
    // Each button ends the dialog with its own ID, which resolve reads as the answer. The ID is
    // captured by value because the loop variable is gone when the command arrives.
    for (int id : {IDOK, IDCANCEL, IDC_SETUP_CLOSE_AND_RETRY})
      ends.push_back({id, [this, id](WORD) { end(id); }});
    add_message_table(vorn::windows::impl::command_table(std::move(ends)));
  }

 private:
  // Entries of programs that ended go; when the last one goes the dialog ends as "Retry".
  void remove_ended() {
    const auto count = SendDlgItemMessageW(hwnd, IDC_SETUP_HOLDERS, LB_GETCOUNT, 0, 0);
    // Going from the last entry to the first keeps the remaining indices valid, as a deletion
    // moves just the entries after it.
    for (auto i = count - 1; i >= 0; --i) {
      const auto pid = pid_t(SendDlgItemMessageW(hwnd, IDC_SETUP_HOLDERS, LB_GETITEMDATA, WPARAM(i), 0));
      if (has_ended(pid)) SendDlgItemMessageW(hwnd, IDC_SETUP_HOLDERS, LB_DELETESTRING, WPARAM(i), 0);
    }
    // The count from before the deletions must be positive, so a list that was empty to begin with
    // does not end the dialog.
    if (count > 0 && SendDlgItemMessageW(hwnd, IDC_SETUP_HOLDERS, LB_GETCOUNT, 0, 0) == 0) end(IDOK);
  }
  // The timer stops first, so no further tick is scheduled for a dialog that is already ending.
  void end(int id) {
    KillTimer(hwnd, watch_timer);
    EndDialog(hwnd, id);
  }

  const std::vector<file_holder>& holders_;
};

}  // namespace

// True tells the caller to try the files again; false means that no holder was found or the user
// gave up. Each call forgets the programs closed by the one before, so restart must come before
// the next resolve if those are to be started again.
bool files_in_use_session::resolve(const std::vector<std::u16string>& paths, bool ask, HWND owner) {
  closed_.clear();
  std::vector<std::filesystem::path> files;
  for (const auto& path : paths) files.emplace_back(tess::utf16_to_utf8(path));
  const auto holders = find_file_holders(files);
  if (holders.empty()) return false;
  // Without asking, the answer is preset to closing the holders.
  int answer = IDC_SETUP_CLOSE_AND_RETRY;
  if (ask) {
    files_in_use_dialog dialog(holders);
    answer = int(dialog.run_modal(owner));
  }
  // "Retry", also given when the last holder ended by itself, closes nothing, so restart will have
  // nothing to start.
  if (answer == IDOK) return true;
  if (answer != IDC_SETUP_CLOSE_AND_RETRY) return false;
  close_file_holders(holders, true);
  // The holders are kept for restart, which runs once the files have been dealt with.
  closed_ = holders;
  return true;
}

void files_in_use_session::restart() {
  restart_file_holders(closed_);
  // Clearing the list keeps a second call from starting the same programs twice.
  closed_.clear();
}

}  // namespace setup::app
