// Files that other programs hold: which processes hold them (by device and inode, through
// /proc), the "File Is in Use" dialog that lets the user wait for them or close them, and
// starting the closed programs again afterwards.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/base/types.hpp"

namespace setup::app {

struct holding_process {
  pid_t pid = 0;
  std::u16string name;            // its command name
  std::vector<std::string> argv;  // to start it again
  std::string working_directory;
};

// The processes (other than this one) that have one of `paths` open, mapped or as their
// program, in pid order.
std::vector<holding_process> find_holding_processes(const std::vector<std::u16string>& paths);

// One round of freeing files: find the holders, ask the user (or close them at once), and
// later start the closed ones again.
class files_in_use_session {
 public:
  // True when the caller should try the delayed actions again. With `ask` false (a silent run
  // or "yes") the holders are closed without a dialog.
  bool resolve(const std::vector<std::u16string>& paths, bool ask, HWND owner);
  // Starts the programs that resolve closed, without the hand-over variables of setup.
  void restart();
  const std::vector<holding_process>& closed() const { return closed_; }

 private:
  std::vector<holding_process> closed_;
};

// Ends the processes: SIGTERM, then SIGKILL for those still running after `grace_ms`.
void close_processes(const std::vector<holding_process>& processes, int grace_ms = 5000);

}  // namespace setup::app
