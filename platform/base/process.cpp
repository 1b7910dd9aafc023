/*
 * Starts, adopts and opens processes as handles, and answers requests for their exit code, end and
 * id. Each way in builds a process_object and passes it to register_handle; the handle functions
 * look that object up again and work through it. Whether the process is a child of this one
 * decides how a missing exit code is reported.
 */
#include "platform/base/process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/base/child_signals.hpp"
#include "platform/base/detail/process_object.hpp"
#include "platform/base/last_error_translation.hpp"
#include "platform/base/unique_fd.hpp"

extern char** environ;

using tess::detail::process_object;

BOOL GetExitCodeProcess(HANDLE process, DWORD* exit_code) noexcept {
  auto object = tess::object_from_handle_as<process_object>(process);
  if (!object || exit_code == nullptr) {
    // Only the null pointer is named here; after a failed lookup the last error stays as the
    // lookup left it.
    if (object) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto code = object->exit_code();
  // Only a process that has ended and is not a child is refused. A missing code in the other
  // cases, such as a process still running, is reported as STILL_ACTIVE.
  if (!code && !object->is_child() && object->has_ended()) {
    SetLastError(ERROR_ACCESS_DENIED);  // not our child: it can be waited for, its code is not ours to read
    return FALSE;
  }
  *exit_code = code.value_or(STILL_ACTIVE);
  return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT) noexcept {
  auto object = tess::object_from_handle_as<process_object>(process);
  if (!object) return FALSE;
  // The signal goes through the process descriptor, not the pid, so it cannot hit a later process
  // that was given the same number. ESRCH means the process is already gone, which counts as
  // success.
  if (::syscall(SYS_pidfd_send_signal, object->wait_fd(), SIGKILL, nullptr, 0) != 0 && errno != ESRCH) {
    SetLastError(win32_error_from_errno(errno));
    return FALSE;
  }
  return TRUE;
}

DWORD GetProcessId(HANDLE process) noexcept {
  auto object = tess::object_from_handle_as<process_object>(process);
  return object ? static_cast<DWORD>(object->pid()) : 0;
}

namespace tess {
namespace {

// Owns the descriptors and spawn attributes set up for one start.
struct spawn_setup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  // These must stay open until the spawn call has returned, because the child's dup2 actions name
  // their numbers.
  std::vector<unique_fd> copies;
  spawn_setup() noexcept {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    give_default_signals(attributes);
  }
  ~spawn_setup() {
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
};

// The result points into the given strings, which must outlive it unchanged; the closing null
// marks the end of the list for exec.
std::vector<char*> pointers(const std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (const auto& s : strings) p.push_back(const_cast<char*>(s.c_str()));
  p.push_back(nullptr);
  return p;
}

DWORD spawn_error(int err) noexcept {
  return err == ENOENT   ? ERROR_FILE_NOT_FOUND
         : err == EACCES ? ERROR_ACCESS_DENIED
                         : win32_error_from_errno(err);
}

}  // namespace

HANDLE spawn_process(const spawn_options& options) noexcept { return spawn_program({}, options); }

HANDLE spawn_program(const std::string& program, const spawn_options& options) noexcept {
  if (options.argv.empty() || options.argv.front().empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return translate_to_last_error(
      [&]() -> HANDLE {
        spawn_setup setup;
        // Each source is first copied above every target number (close-on-exec), so that mapping one
        // descriptor never overwrites another's source, and a descriptor mapped to its own number
        // still loses close-on-exec through dup2 in the child.
        int highest_target = 2;
        // Starting at 2 keeps the standard streams out of the closing below even when nothing is
        // mapped.
        for (const auto& [from, to] : options.inherited_fds) {
          if (from < 0 || to < 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
          }
          highest_target = std::max(highest_target, to);
        }
        for (const auto& [from, to] : options.inherited_fds) {
          // Example: to swap 3 and 5, the highest target is 5, so the copies get numbers from 6
          // up, say 6 and 7. The child then does 6 to 5 and 7 to 3 without losing either source,
          // and the closing from 6 up removes the copies there.
          unique_fd copy(::fcntl(from, F_DUPFD_CLOEXEC, highest_target + 1));
          if (!copy) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
          }
          posix_spawn_file_actions_adddup2(&setup.actions, copy.get(), to);
          setup.copies.push_back(std::move(copy));
        }
        // Whatever a library left open without close-on-exec does not reach the child either.
        posix_spawn_file_actions_addclosefrom_np(&setup.actions, highest_target + 1);
        if (!options.working_directory.empty())
          posix_spawn_file_actions_addchdir_np(&setup.actions, options.working_directory.c_str());

        auto argv = pointers(options.argv);
        std::vector<char*> envp;
        if (options.environment) envp = pointers(*options.environment);
        pid_t pid = 0;
        // A given but empty environment leaves the child with no variables; without one it gets
        // this process's own.
        char** const env = options.environment ? envp.data() : environ;
        // Without a program, argv[0] is looked up in PATH unless it holds a slash; with one, that
        // path is run and argv[0] is just the name the child sees. The error is the return value,
        // not errno.
        const int err =
            program.empty()
                ? ::posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), env)
                : ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), env);
        if (err != 0) {
          SetLastError(spawn_error(err));
          return nullptr;
        }
        auto object = process_object::open(pid, true);
        if (!object) {
          // Nothing to wait with: stop the child rather than leave it untracked.
          ::kill(pid, SIGKILL);
          return nullptr;
        }
        return register_handle(std::move(object));
      },
      nullptr);
}

HANDLE adopt_process_fd(int given) noexcept {
  // Takes the descriptor over at once, so the caller must not close it, even after a failure.
  unique_fd pidfd(given);
  const int pid = [&] {
    // The pid is in /proc/self/fdinfo/<fd> as "Pid:".
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", pidfd.get());
    FILE* f = std::fopen(path, "re");
    if (f == nullptr) return -2;
    int value = -2;  // stays so when fd is not a pidfd; -1 = the process has ended
    char line[128];
    while (std::fgets(line, sizeof line, f) != nullptr)
      if (std::sscanf(line, "Pid: %d", &value) == 1) break;
    std::fclose(f);
    return value;
  }();
  // Refuses -2 (no readable "Pid:" line) and 0, which the kernel shows for a process outside this
  // pid namespace. An ended process (-1) is still accepted. Setting close-on-exec keeps the
  // descriptor out of programs started later.
  if (pid == 0 || pid < -1 || ::fcntl(pidfd.get(), F_SETFD, FD_CLOEXEC) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto object = translate_to_last_error(
      [&] { return std::make_shared<process_object>(pid, std::move(pidfd), false); }, nullptr);
  if (!object) return nullptr;
  return register_handle(std::move(object));
}

HANDLE open_process(DWORD pid) noexcept {
  auto object = process_object::open(static_cast<pid_t>(pid), false);
  return object ? register_handle(std::move(object)) : nullptr;
}

}  // namespace tess
