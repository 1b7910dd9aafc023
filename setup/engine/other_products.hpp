// Removing other products before an operation: the products that RemoveAppIDs names, an
// incompatible product, and the previous version of this one, each through its own uninstaller
// as its Uninstall entry records it.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/base/hresult.hpp"
#include "platform/registry/registry.hpp"

namespace setup {

class package;
class setup_ui;

// Installation outcomes of a removal (the codes of the installation errors).
inline constexpr int removal_done = 0;
inline constexpr int removal_cancelled = 9;
inline constexpr int removal_failed = 10;

struct uninstaller_run {
  HRESULT hr = S_OK;  // the start or the wait failed
  int exit_code = -1;
};

// Runs an uninstaller's command line as an argument vector (no shell; the program must be an
// absolute path), without the setup hand-over variables, and waits until it and every process
// it started have ended, at most `limit`.
uninstaller_run run_uninstaller(std::u16string_view command,
                                std::chrono::milliseconds limit = std::chrono::minutes(30));

// Removes the product of the Uninstall entry `path` under `root`: asks first unless `quiet`;
// 0 once its entry is gone, 9 when the user declined, 10 when it could not be removed.
int remove_other_product(setup_ui& ui, std::string& log, bool quiet, HKEY root, const std::u16string& path);

// The products RemoveAppIDs names (a comma list; empty items and items with "\" or "/" are
// skipped), each looked for per user, then per machine. The first nonzero outcome, or 0.
int remove_listed_products(package& pkg, setup_ui& ui, std::string& log);

// Removes the installed previous version of this product through its own uninstaller: 0, or
// the uninstaller's installation code (10 when its entry stays).
int remove_previous_version(package& pkg, setup_ui& ui, std::string& log, bool quiet);

}  // namespace setup
