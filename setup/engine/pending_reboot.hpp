// The record that a finished operation needs a reboot, and its test: setup refuses to run again
// until the machine has rebooted (the record names the boot it was written in).
#pragma once

#include "platform/base/hresult.hpp"

namespace setup {

// Writes "PendingReboot" (not 0) and "PendingRebootBootId" (this boot's id) under
// HKEY_CURRENT_USER "Software\QVX Software\Ondrila2", and for a per-machine operation also under
// HKEY_LOCAL_MACHINE "Software\QVX Software\Ondrila". Written by the user's own instance, never
// by an elevated worker (whose HKEY_CURRENT_USER is root's).
HRESULT write_pending_reboot(bool machine);

// Whether a record of this boot is under either key: "PendingReboot" not 0 beside
// "PendingRebootBootId" equal to this boot's id.
bool reboot_pending_recorded();

}  // namespace setup
