// Moving work of outside threads to the UI thread: the work runs at once on the UI thread,
// else it is posted there through "QVXWM_UIRETURN". It is dropped once the main window stops
// resuming work, and runs in place when there is no host window (tests without a shell).
#pragma once

#include <functional>

namespace valdrin {

// Runs `work` on the UI thread without waiting for it; what it throws ends it quietly.
void run_on_ui_thread(std::function<void()> work);

}  // namespace valdrin
