// The named mutexes setup consults: the product's own (CheckRunningMutex,
// UpgradePreventionMutex) and the one that keeps a second setup from running.
// They sit on the platform's named mutexes (OpenMutexW/CreateMutexW, lock files held with flock).
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

namespace setup {

// True when a process holds a mutex of this name.
bool named_mutex_exists(std::u16string_view name);

// True when a copy of the product runs from `installation`, the folder whose files the run would
// replace: the copy holds its running mutex (CheckRunningMutex) under the folder's name
// (tess::folder_mutex_name). For a per-machine installation any user's copy (its mutex is open to
// everyone) or the caller's own counts; for a per-user one only the caller's own. Root's look at
// a per-machine installation with a Global name goes by the processes: one that holds a lock file
// of the name, whichever it reached, and runs or maps a program of the installation is a copy;
// what lies at the shared name, or who holds it, counts for nothing.
bool product_is_running(std::u16string_view name, const std::filesystem::path& installation,
                        bool machine_installation);

// Holds the mutex while the returned object lives; nothing when another process holds it, or
// when it cannot be made (the last error says why; held_elsewhere is false).
struct named_mutex_holder {
  virtual ~named_mutex_holder() = default;
};
std::unique_ptr<named_mutex_holder> try_hold_named_mutex(std::u16string_view name, bool& held_elsewhere);

}  // namespace setup
