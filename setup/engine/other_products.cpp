// Other products' uninstallers: started as argument vectors and waited for through a pidfd.
#include "setup/engine/other_products.hpp"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "platform/base/child_signals.hpp"
#include "platform/base/command_line.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/base/utf.hpp"
#include "quarn/error.hpp"
#include "setup/engine/file_io.hpp"
#include "setup/engine/files_in_use.hpp"
#include "setup/engine/message_box.hpp"
#include "setup/engine/package.hpp"
#include "setup/engine/registry_key.hpp"
#include "setup/engine/setup_ui.hpp"
#include "setup/engine/uninstall_entry.hpp"

// Removes installed products by running the uninstall command each one registered. Listed
// incompatible products and the package's own previous version both end in run_uninstaller, which
// splits the command into arguments, starts it without a shell and waits for it up to a limit.
// Success is then read from the registry: the product's uninstall key must be gone. The key is
// closed and the instance mutex released before the command starts.
extern char** environ;

namespace setup {
namespace {

bool entry_exists(HKEY root, const std::u16string& path) {
  registry_key key;
  return key.open(root, path);
}

}  // namespace

// A failed hr means the command was refused, did not start or outlasted the limit; exit_code is
// filled in only once the child has been reaped, so callers test hr first.
uninstaller_run run_uninstaller(std::u16string_view command, std::chrono::milliseconds limit) {
  uninstaller_run result;
  const auto tokens = uninstall_command_arguments(command);
  // posix_spawn does not search PATH, and a relative name would depend on the current folder, so
  // only an absolute path is accepted.
  if (tokens.empty() || tokens[0].empty() || tokens[0][0] != u'/') {
    result.hr = E_INVALIDARG;
    return result;
  }
  std::vector<std::string> args;
  for (const auto& t : tokens) args.push_back(tess::utf16_to_utf8(t));
  // argv points into the strings of args, so args must be complete before this loop: a later
  // push_back could move them.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (!is_hand_over_variable(*e)) env.push_back(*e);
  env.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  tess::give_default_signals(attributes);
  pid_t started = 0;
  const int err = ::posix_spawn(&started, argv[0], nullptr, &attributes, argv.data(), env.data());
  posix_spawnattr_destroy(&attributes);
  if (err != 0) {
    result.hr = hresult_from_errno(err);
    return result;
  }
  // Only the started process is waited for: the statuses of this process's other children stay
  // theirs to collect.
  const tess::unique_fd process(static_cast<int>(::syscall(SYS_pidfd_open, started, 0)));
  // The deadline is fixed once on the steady clock, so polls restarted by a signal don't extend
  // the wait and clock changes don't affect it.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (process) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd ended{process.get(), POLLIN, 0};
    const int r = left > 0 ? ::poll(&ended, 1, int(std::min<long long>(left, INT_MAX))) : 0;
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) {
      // The child is not stopped here: it may still be running when the caller sees the timeout.
      result.hr = HRESULT_FROM_WIN32(1460);  // ERROR_TIMEOUT
      return result;
    }
    break;
  }
  int status = 0;
  pid_t pid;
  while ((pid = ::waitpid(started, &status, 0)) < 0 && errno == EINTR) {
  }
  // Death by a signal is reported as shells do: SIGKILL, 9, gives 137.
  if (pid == started) result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

int remove_other_product(setup_ui& ui, std::string& log, bool quiet, bool machine, HKEY root,
                         const std::u16string& path) {
  registry_key key;
  if (!key.open(root, path)) return removal_failed;
  const std::u16string name = key.text(u"DisplayName").value_or(u"");
  // A quiet run skips the question and goes straight to the removal.
  if (!quiet && show_message_box(nullptr,
                                 u"Setup is incompatible with " + name +
                                     u" product installed on your computer. It must be removed before "
                                     u"continuing. Do you want to remove it now?",
                                 u"Setup", 0x4 | 0x20) != 6)  // MB_YESNO | MB_ICONQUESTION, IDYES
    return removal_cancelled;
  std::u16string command = key.text(u"QuietUninstallString").value_or(u"");
  if (command.empty()) {
    command = key.text(u"UninstallString").value_or(u"");
    if (command.empty()) return removal_failed;
    // The switches are added only to the plain command; a registered quiet command is run exactly
    // as written.
    if (quiet) command += u" -silent";
    if (machine) command += u" -machine";
  }
  key.close();
  ui.set_action_status(u"Removing incompatible product");
  ui.set_progress(-1);
  log += "Running uninstaller of the previous version: " + tess::utf16_to_utf8(command) + "\r\n";
  // The exit code is not looked at here, unlike in remove_previous_version.
  if (FAILED(run_uninstaller(command).hr)) return removal_failed;
  // Success is judged by the removed product's own entry.
  return entry_exists(root, path) ? removal_failed : removal_done;
}

// An elevated worker runs as root for the user who started setup: what a per-user Uninstall
// entry records is that user's to run, so the worker runs only the machine's.
namespace {
bool acting_for_another_user(package& pkg) { return !pkg.command_line().server.empty(); }
}  // namespace

int remove_listed_products(package& pkg, setup_ui& ui, std::string& log,
                           const reboot_pending_check& reboot_pending) {
  const setup_command_line& cmd = pkg.command_line();
  const std::u16string list = pkg.get_property(u"RemoveAppIDs", false);
  std::size_t start = 0;
  // With "A,B" the second piece ends at 3, the list's size, and start becomes 4, which ends the
  // loop.
  while (start <= list.size()) {
    std::size_t end = list.find(u',', start);
    if (end == std::u16string::npos) end = list.size();
    const std::u16string id = list.substr(start, end - start);
    start = end + 1;
    if (!is_valid_app_id(id)) continue;
    const std::u16string path = uninstall_key_path(id);
    HKEY root = nullptr;
    // The user's entry is preferred, and one entry is removed per listed id.
    if (!acting_for_another_user(pkg) && entry_exists(HKEY_CURRENT_USER, path)) {
      root = HKEY_CURRENT_USER;
    } else if (entry_exists(HKEY_LOCAL_MACHINE, path)) {
      root = HKEY_LOCAL_MACHINE;
    } else {
      continue;
    }
    pkg.release_instance_mutex();
    const int code = remove_other_product(ui, log, cmd.no_owner_window, cmd.machine != 0, root, path);
    // The first removal that fails or is declined ends the walk; products removed before it stay
    // removed.
    if (code != removal_done) return code;
    // Asked after each removal, so a restart that one uninstaller needs stops setup before the
    // next one runs. The check is optional.
    if (reboot_pending && reboot_pending(cmd.no_owner_window)) return removal_reboot_pending;
  }
  return removal_done;
}

// Unlike the listed removals, most failures here are thrown as an HRESULT; a nonzero exit code of
// the uninstaller is returned to the caller.
int remove_previous_version(package& pkg, setup_ui& ui, std::string& log, bool quiet) {
  const std::u16string path = uninstall_key_path(pkg.get_property(u"AppID", false));
  const HKEY root = uninstall_root(pkg);
  if (acting_for_another_user(pkg) && root != HKEY_LOCAL_MACHINE) return removal_failed;
  registry_key key;
  if (!is_valid_app_id(pkg.get_property(u"AppID", false)) || !key.open(root, path))
    quarn::details::throw_hresult(E_INVALIDARG);
  std::u16string command = key.text(u"QuietUninstallString").value_or(u"");
  if (command.empty()) {
    command = key.text(u"UninstallString").value_or(u"");
    if (command.empty()) quarn::details::throw_hresult(E_INVALIDARG);
    if (quiet) command += u" -silent";
    if (pkg.command_line().machine) command += u" -machine";
  }
  key.close();
  pkg.release_instance_mutex();
  ui.set_action_status(u"Removing previous version");
  ui.set_progress(-1);
  log += "Running uninstaller of the previous version: " + tess::utf16_to_utf8(command) + "\r\n";
  const uninstaller_run run = run_uninstaller(command);
  if (FAILED(run.hr)) quarn::details::throw_hresult(run.hr);
  // Checked before the exit code, so an entry that is still there is a failure even after an exit
  // code of 0.
  if (entry_exists(root, path)) quarn::details::throw_hresult(E_FAIL);
  return run.exit_code == 0 ? removal_done : (run.exit_code > 0 ? run.exit_code : 3);
}

}  // namespace setup
