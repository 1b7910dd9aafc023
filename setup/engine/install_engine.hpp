// The install engine: runs the operation the loading decided (install, upgrade, change of
// features, uninstall) as one unit under the product's journal: the queue is built, the
// extraction awaited, the actions run, and the run either committed or rolled back, with the
// run's log written where the user can read it when it failed.
#pragma once

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/base/hresult.hpp"
#include "quarn/future.hpp"
#include "setup/engine/install_actions.hpp"
#include "setup/engine/operation_queues.hpp"
#include "setup/engine/other_products.hpp"
#include "setup/engine/setup_ui.hpp"

namespace setup {

class package;

struct engine_options {
  // Makes the action of this index (from 0) fail before it runs.
  std::size_t fail_before = action_queue::no_failure;
  // Registers setup to run again at the next log-on; called when the previous version's
  // removal ended with a code (its uninstaller asked for a reboot, or failed).
  std::function<void()> continue_after_reboot;
  // Called when the operation succeeded (also when it needs a reboot): nothing of the product's
  // is left to continue.
  std::function<void()> run_succeeded;
  // Asked after each product RemoveAppIDs names was removed; unset: the pending-reboot record
  // alone decides, without a question.
  reboot_pending_check reboot_pending;
};

// The result of a run that succeeded and needs a reboot (S_FALSE).
inline constexpr HRESULT reboot_required = 1;

struct engine_result {
  // S_OK, `reboot_required`, or the failure (E_FAIL when `installation_code` is set).
  HRESULT hr = S_OK;
  std::string log;
  // The log file of a failed run (empty when none was written).
  std::filesystem::path log_file;
  bool rollback_incomplete = false;
  // The run failed past its point of no return: its rollback finished it instead of undoing it.
  bool finished_by_rollback = false;
  // The run failed after its commit point: what the step that failed does ("removing …"). It
  // and the steps after it are left in the journal for the next run.
  std::string unfinished_step;
  // The code a removal of another product ended the operation with, before its queue ran (6
  // reboot pending, 9 cancelled, 10 failed; a previous version's uninstaller may give others,
  // 3 when it asked for a reboot), or 4 when programs could not run from the installation
  // folder; 0 otherwise. Such an end writes no log file.
  int installation_code = 0;
};

// Runs the package's operation with `ui`; never throws. Neither a log file nor a message for
// files left in use (0x80070020), the user's stop (E_ABORT) or a UI that went away
// (0x800704C7): the UI speaks for those, or nobody is left.
engine_result run_install_engine(package& pkg, setup_ui& ui, const engine_options& options = {});

// The HRESULT a failure carries: its own, E_OUTOFMEMORY, or E_FAIL for one without.
HRESULT hresult_of(std::exception_ptr failure);

// After an uninstall: the journal folder when nothing is left in it, and for a user the
// "tessaline" folder above it when that is empty too, then the user's own base folders above
// those that the install made (as `owned` records), each only when it is empty.
void remove_empty_bookkeeping(const std::filesystem::path& journal_folder, bool machine,
                              const owned_folders& owned);

// `package::run`'s runner for this process: fails with `installation_error` for an installation
// code, with the engine's failure, or with HRESULT 1 after writing the pending-reboot record
// when the run needs a reboot.
quarn::details::future<> run_engine_in_process(package& pkg, setup_ui& ui);
// The same runner with `options`.
std::function<quarn::details::future<>(package&, setup_ui&)> in_process_runner(engine_options options);

}  // namespace setup
