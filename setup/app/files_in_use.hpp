// Files that other programs hold: the "File Is in Use" dialog that lets the user wait for the
// holders or close them, and starting the closed programs again afterwards (the holders are
// found, ended and restarted by setup/engine/files_in_use.hpp).
#pragma once

#include <string>
#include <vector>

#include "platform/base/types.hpp"
#include "setup/engine/files_in_use.hpp"

namespace setup::app {

// One round of freeing files: find the holders, ask the user (or close them at once), and
// later start the closed ones again.
class files_in_use_session {
 public:
  // True when the caller should try the delayed actions again. With `ask` false (a silent run
  // or "yes") the holders are closed without a dialog.
  bool resolve(const std::vector<std::u16string>& paths, bool ask, HWND owner);
  // Starts the programs that resolve closed, without the hand-over variables of setup.
  void restart();
  const std::vector<file_holder>& closed() const { return closed_; }

 private:
  std::vector<file_holder> closed_;
};

}  // namespace setup::app
