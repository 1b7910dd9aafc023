// Child processes: started from an argument vector (never through a shell) with exactly the
// descriptors the caller hands over, and waited for through their process handle.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/api.hpp"
#include "platform/base/handle.hpp"

TESS_API_BEGIN

constexpr DWORD STILL_ACTIVE = 259;

// STILL_ACTIVE while the process runs. A child killed by a signal reports 128 + the signal number.
// For a process that is not our child, FALSE with ERROR_ACCESS_DENIED once it has ended.
BOOL GetExitCodeProcess(HANDLE process, DWORD* exit_code) noexcept;
BOOL TerminateProcess(HANDLE process, UINT exit_code) noexcept;
DWORD GetProcessId(HANDLE process) noexcept;

constexpr DWORD DETACHED_PROCESS = 0x00000008;
constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;
constexpr DWORD IDLE_PRIORITY_CLASS = 0x00000040;
constexpr DWORD HIGH_PRIORITY_CLASS = 0x00000080;
constexpr DWORD CREATE_NEW_PROCESS_GROUP = 0x00000200;
constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400;
constexpr DWORD BELOW_NORMAL_PRIORITY_CLASS = 0x00004000;
constexpr DWORD ABOVE_NORMAL_PRIORITY_CLASS = 0x00008000;
constexpr DWORD CREATE_NO_WINDOW = 0x08000000;

struct STARTUPINFOW {
  DWORD cb = sizeof(STARTUPINFOW);
  LPWSTR lpReserved = nullptr;
  LPWSTR lpDesktop = nullptr;
  LPWSTR lpTitle = nullptr;
  DWORD dwX = 0, dwY = 0, dwXSize = 0, dwYSize = 0;
  DWORD dwXCountChars = 0, dwYCountChars = 0, dwFillAttribute = 0;
  DWORD dwFlags = 0;
  WORD wShowWindow = 0;
  WORD cbReserved2 = 0;
  BYTE* lpReserved2 = nullptr;
  HANDLE hStdInput = nullptr, hStdOutput = nullptr, hStdError = nullptr;
};

struct PROCESS_INFORMATION {
  HANDLE hProcess = nullptr;
  HANDLE hThread = nullptr;  // a second handle to the process (it has no thread objects here)
  DWORD dwProcessId = 0;
  DWORD dwThreadId = 0;  // the id of the process's first thread
};

// Starts a program from a command line without a shell: the command line is split into the
// argument vector (tess::split_command_line); the program is `application` or else the first
// argument, and must be a path (with a '/'): no search path is used (ERROR_FILE_NOT_FOUND).
// Only standard input, output and error reach the child, whatever `inherit_handles` says.
// `environment`: null for this process's, else a block of "NAME=value" texts ended by an empty
// one (UTF-16 with CREATE_UNICODE_ENVIRONMENT, else 8-bit). The priority classes and the
// creation flags above are accepted and have no effect; others give ERROR_INVALID_PARAMETER.
BOOL CreateProcessW(LPCWSTR application, LPWSTR command_line, LPSECURITY_ATTRIBUTES process_attributes,
                    LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles, DWORD creation_flags,
                    LPVOID environment, LPCWSTR current_directory, STARTUPINFOW* startup_info,
                    PROCESS_INFORMATION* process_information) noexcept;

namespace tess {

struct spawn_options {
  // argv[0] is the program: a path, or a bare name looked up in PATH (unless `program` is set).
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
// The same with the file `program` started (a path, never looked up in PATH); options.argv[0] is
// then only the child's first argument.
HANDLE spawn_program(const std::string& program, const spawn_options& options) noexcept;

// A process handle over a pidfd inherited from a parent (takes ownership). Waitable; its exit
// code is not known to this process.
HANDLE adopt_process_fd(int pidfd) noexcept;
// A handle to the running process with the given id, or null (ERROR_INVALID_PARAMETER).
HANDLE open_process(DWORD pid) noexcept;

}  // namespace tess

TESS_API_END
