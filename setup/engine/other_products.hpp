// Removing other products before an operation: the products that RemoveAppIDs names, an
// incompatible product, and the previous version of this one, each through its own uninstaller
// as its Uninstall entry records it.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "platform/base/hresult.hpp"
#include "platform/registry/registry.hpp"

namespace setup {

class package;
class setup_ui;

// Installation outcomes of a removal (the codes of the installation errors).
inline constexpr int removal_done = 0;
inline constexpr int removal_reboot_pending = 6;
inline constexpr int removal_cancelled = 9;
inline constexpr int removal_failed = 10;

struct uninstaller_run {
  HRESULT hr = S_OK;  // the start or the wait failed
  int exit_code = -1;
};

// Runs an uninstaller's command line as an argument vector (no shell; split by the command-line
// quoting rules, a quote inside quotes escaped with a backslash; the program must be an absolute
// path), without the setup hand-over variables, and waits until it has ended, at most
// `limit`; what it leaves running is not waited for.
uninstaller_run run_uninstaller(std::u16string_view command,
                                std::chrono::milliseconds limit = std::chrono::minutes(30));

// Whether a reboot is pending after a product was removed; asks the user to reboot unless
// `quiet`.
using reboot_pending_check = std::function<bool(bool quiet)>;

// Removes the product of the Uninstall entry `path` under `root`: asks first unless `quiet`;
// its QuietUninstallString, else its UninstallString with " -silent" when `quiet` and
// " -machine" when this run is per-machine. 0 once its entry is gone (whatever the uninstaller
// exited with), 9 when the user declined, 10 when it could not be removed.
int remove_other_product(setup_ui& ui, std::string& log, bool quiet, bool machine, HKEY root,
                         const std::u16string& path);

// The products RemoveAppIDs names (a comma list; empty items and items with "\" or "/" are
// skipped), each looked for per user, then per machine, removed quietly when the run has no
// owner window. The first nonzero outcome (6 when `reboot_pending` reports a reboot left
// pending by a removal), or 0.
int remove_listed_products(package& pkg, setup_ui& ui, std::string& log,
                           const reboot_pending_check& reboot_pending);

// Removes the installed previous version of this product through its own uninstaller: its
// QuietUninstallString, else its UninstallString with " -silent" when `quiet` and " -machine"
// when this run is per-machine. Once the entry is gone: 0, or the uninstaller's nonzero exit
// code (3 when it has none). Throws an HRESULT error when there is no command (E_INVALIDARG),
// the uninstaller could not run, or the entry stays (E_FAIL). 10 in an elevated worker for a
// copy the user installed.
int remove_previous_version(package& pkg, setup_ui& ui, std::string& log, bool quiet);

}  // namespace setup
