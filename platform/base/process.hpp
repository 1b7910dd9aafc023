// Child processes: started from an argument vector (never through a shell) with exactly the
// descriptors the caller hands over, and waited for through their process handle.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/handle.hpp"

constexpr DWORD STILL_ACTIVE = 259;

// STILL_ACTIVE while the process runs. A child killed by a signal reports 128 + the signal number.
// For a process that is not our child, FALSE with ERROR_ACCESS_DENIED once it has ended.
BOOL GetExitCodeProcess(HANDLE process, DWORD* exit_code) noexcept;
BOOL TerminateProcess(HANDLE process, UINT exit_code) noexcept;
DWORD GetProcessId(HANDLE process) noexcept;

namespace tess {

struct spawn_options {
  // argv[0] is the program: a path, or a bare name looked up in PATH.
  std::vector<std::string> argv;
  // "NAME=value" entries; nothing = this process's environment.
  std::optional<std::vector<std::string>> environment;
  // Empty: this process's current folder.
  std::string working_directory;
  // (descriptor here, number in the child). Standard input, output and error are passed on
  // unless mapped; every other descriptor is closed in the child.
  std::vector<std::pair<int, int>> inherited_fds;
};

// Starts the process; returns its handle (wait on it, GetExitCodeProcess, CloseHandle) or null
// with the last error set (ERROR_FILE_NOT_FOUND when the program is missing).
HANDLE spawn_process(const spawn_options& options) noexcept;

// A process handle over a pidfd inherited from a parent (takes ownership). Waitable; its exit
// code is not known to this process.
HANDLE adopt_process_fd(int pidfd) noexcept;
// A handle to the running process with the given id, or null (ERROR_INVALID_PARAMETER).
HANDLE open_process(DWORD pid) noexcept;

}  // namespace tess
