/*
 * Gets changes for all users done with root's rights while the caller's process answers the
 * questions. start_elevated_worker runs the program again through the elevator, serves it through
 * a ui_server and turns its exit code into success or an exception. For the root side,
 * apply_worker_properties filters the received properties and checks the target folders, and
 * private_package_copy takes the package into a folder of its own. An unfinished run goes another
 * way: roll_back_machine_run_elevated spawns the program with the rollback option and reads exit
 * codes as roll_back_machine_run gives them. The closing signals share one global descriptor, so
 * only one connection_closing_signals may exist at a time.
 */
#include "setup/engine/elevated_worker.hpp"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>

#include "platform/base/environment.hpp"
#include "platform/base/private_folder.hpp"
#include "platform/base/process.hpp"
#include "platform/base/test_switches.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/base/user_folders.hpp"
#include "platform/base/utf.hpp"
#include "platform/window/message_box.hpp"
#include "quarn/thread_pool.hpp"
#include "setup/engine/file_io.hpp"
#include "setup/engine/install_journal.hpp"
#include "setup/engine/message_box.hpp"
#include "setup/engine/operation_queues.hpp"
#include "setup/engine/package.hpp"
#include "setup/engine/pending_reboot.hpp"
#include "setup/engine/run_folder.hpp"
#include "setup/engine/ui_server.hpp"

namespace setup {
namespace {

constexpr std::int32_t remove_previous_first = 5;

// Folder and identity properties (names compare without case): the worker keeps its own.
bool is_denied_property(std::u16string_view name) {
  static constexpr std::u16string_view denied[] = {
      u"SYSDIR",
      u"WINDIR",
      u"TEMP",
      u"PROGRAMFILES",
      u"LOCALAPPDATA",
      u"APPDATA",
      u"QUICKLAUNCH",
      u"DESKTOP",
      u"STARTMENU_BASE",
      u"INSTALLDIR_USER",
      u"INSTALLDIR_MACHINE",
      u"AppID",
      u"SourceID",
      u"RemoveAppIDs",
      u"EULA",
      u"RunOnFinish",
  };
  for (const auto d : denied)
    if (tess::ascii_icompare(name, d) == 0) return true;
  // Compared as a prefix, unlike the whole names above, so a numbered name such as
  // IncompatibleProduct2 is denied too.
  constexpr std::u16string_view incompatible = u"IncompatibleProduct";
  return name.size() >= incompatible.size() &&
         tess::ascii_icompare(name.substr(0, incompatible.size()), incompatible) == 0;
}

// Collects the homes of the user database and this process's HOME, which may name a folder the
// database does not have. "/" is left out because every path lies inside it, and
// is_safe_machine_path would then refuse them all.
std::vector<std::filesystem::path> home_folders() {
  static std::mutex mutex;  // getpwent walks one shared cursor
  std::lock_guard lock(mutex);
  std::vector<std::filesystem::path> homes;
  ::setpwent();
  while (const passwd* entry = ::getpwent())
    if (entry->pw_dir && entry->pw_dir[0] == '/' && std::string_view(entry->pw_dir) != "/")
      homes.emplace_back(std::filesystem::path(entry->pw_dir).lexically_normal());
  ::endpwent();
  if (const auto home = tess::get_environment_variable("HOME");
      home && home->starts_with('/') && *home != "/")
    homes.emplace_back(std::filesystem::path(*home).lexically_normal());
  return homes;
}

// Compares whole components, so /home/ab is not inside /home/a, as a plain text prefix would have
// it; a folder is inside itself. Only the names count: links are not resolved, and `path` must
// come normalised.
bool is_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

// Each option and its value are entries of their own, so a source folder with blanks in its name
// needs no quoting.
std::vector<std::string> worker_arguments(std::int32_t operation, std::u16string_view pipe_name,
                                          const std::filesystem::path& source_folder) {
  return {"-machine",
          "-silent",
          "--allow-error",
          "--type",
          std::to_string(operation),
          "--server",
          tess::utf16_to_utf8(pipe_name),
          "--source",
          source_folder.string()};
}

std::filesystem::path elevator_program() {
  if (const auto test = tess::test_switch("TESS_SETUP_ELEVATOR"); test && test->starts_with('/'))
    return *test;
  return "/usr/bin/pkexec";
}

// Checks the spelling first, then the homes, then the owner and mode of what exists. Parts that
// are not there yet are passed over: with /opt/x missing, /opt/x/y is judged by /opt and /.
bool is_safe_machine_path(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (text.empty() || text[0] != '/') return false;
  // Normalised: no empty, "." or ".." components (a trailing separator is allowed).
  std::string_view rest(text);
  rest.remove_prefix(1);
  // Only one trailing separator is dropped: "/opt/x/" passes, while "/opt//x" and "/opt/x//" leave
  // an empty part and are refused. "/" leaves nothing to check here.
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  while (!rest.empty()) {
    const auto end = rest.find('/');
    const std::string_view part = rest.substr(0, end);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  for (const auto& home : home_folders())
    if (is_inside(path, home)) return false;
  // Existing ancestors (and the path itself) must be root's and writable only by root.
  std::filesystem::path at = path;
  // For "/opt/x/" this only drops the separator, so the walk starts at /opt/x and not at its
  // parent.
  if (!at.has_filename()) at = at.parent_path();
  for (;;) {
    struct stat st;
    // With lstat a link on the way is seen as a link and refused by S_ISDIR, where stat would
    // judge the folder it points to.
    if (::lstat(at.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode) || st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
    } else if (errno != ENOENT) {
      return false;
    }
    // Tested after the checks, so the root folder has to pass them as well before the path is
    // accepted.
    if (at == at.root_path()) return true;
    at = at.parent_path();
  }
}

// The order matters: the received properties go in, the folder properties are prepared from them,
// and only then are the folders checked, so the check sees the values as they stand at the end. A
// refused folder is shown to the user and ends the call with an exception.
void apply_worker_properties(package& pkg, const string_pair_list& received) {
  for (const auto& [name, value] : received) {
    if (is_denied_property(name)) continue;
    pkg.set_property(name, value);
  }
  pkg.prepare_folder_properties();
  for (const std::u16string_view name : {u"INSTALLDIR", u"STARTMENU"}) {
    const std::u16string value = pkg.get_property(name, true);
    if (value.empty()) continue;
    if (is_safe_machine_path(tess::utf16_to_utf8(value))) continue;
    show_message_box(nullptr,
                     u"The folder \"" + value +
                         u"\" cannot hold a per-machine installation: it must be an absolute path outside "
                         u"every home folder, below folders that only the administrator may change.",
                     u"Setup Error", MB_OK | MB_ICONERROR);
    quarn::details::throw_hresult(E_ACCESSDENIED);
  }
}

namespace {

constexpr std::string_view worker_copy_prefix = "tess-worker-";

// The PID in a copy's name ("tess-worker-<pid>-XXXXXX"), or 0.
pid_t owner_of_copy(std::string_view name) {
  if (!name.starts_with(worker_copy_prefix)) return 0;
  name.remove_prefix(worker_copy_prefix.size());
  const auto dash = name.find('-');
  // At most nine digits are taken, so the number stays below 1000000000 and fits a 32-bit pid_t.
  // In "tess-worker-4711-AbCdEf" the dash is at 4 and the result is 4711.
  if (dash == 0 || dash == std::string_view::npos || dash > 9) return 0;
  pid_t pid = 0;
  for (const char c : name.substr(0, dash)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

// Copies `in` into a new file `name` of the folder `to` (mode 0644, 0755 when `executable`);
// false when it fails or `total` grows past `max_total`.
bool copy_into(int in, int to, const char* name, bool executable, std::uint64_t& total,
               std::uint64_t max_total) {
  struct stat st;
  if (::fstat(in, &st) != 0) return false;
  // Counted before the copy, so a file that is too large is refused before any of it is written.
  // `total` keeps the excess, by which the caller tells this case from other failures.
  total += std::uint64_t(st.st_size);
  if (total > max_total) return false;
  // Created for the owner alone; the wider mode is set only once the content is complete.
  tess::unique_fd out(::openat(to, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  bool ok = bool(out);
  std::array<char, 65536> buffer;
  while (ok) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n == 0) break;
    ok = n > 0 && ::write(out.get(), buffer.data(), std::size_t(n)) == n;
  }
  // What the install copies from here, everyone may read (and run, the programs).
  if (ok) ok = ::fchmod(out.get(), executable ? 0755 : 0644) == 0;
  // close stands first so that it also runs after a failed copy, and an error it reports still
  // turns the result to false.
  if (out) ok = out.close() && ok;
  return ok;
}

// Removes the worker copies in `folder` that this user owns and whose process has ended.
void remove_abandoned_worker_copies(const std::filesystem::path& folder) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const pid_t pid = owner_of_copy(entry.path().filename().native());
    struct stat st;
    // lstat keeps a link with a fitting name from leading the removal to another folder: it is not
    // a directory and is skipped.
    if (pid <= 0 || ::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid())
      continue;
    // Signal 0 sends nothing and only asks whether the process exists. ESRCH alone says it is
    // gone; EPERM, for instance, means it runs under another user.
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;  // its run goes on
    std::error_code ignored;
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

}  // namespace

// Copies the regular files at the top of `source` into a fresh folder that mkdtemp opens to its
// owner alone; sub-folders and links are left out. `max_total` covers them all together, the added
// program included.
private_package_copy::private_package_copy(const std::filesystem::path& source,
                                           const std::filesystem::path& program, std::uint64_t max_total) {
  // Root's temporary folder by root's rule, never one its caller named.
  const std::filesystem::path temp = tess::temp_folder_variable().value_or("/tmp");
  remove_abandoned_worker_copies(temp);
  std::string templ =
      (temp / (std::string(worker_copy_prefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
  // mkdtemp replaces the XXXXXX in place, so `templ` holds the real name afterwards. The PID
  // before it lets a later run recognise the copy as abandoned.
  if (!::mkdtemp(templ.data())) quarn::details::throw_hresult(hresult_from_errno(errno));
  folder_ = templ;
  const tess::unique_fd from(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const tess::unique_fd to(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // The destructor does not run for an object whose constructor throws, so the half-filled folder
  // is removed here.
  auto fail = [&](HRESULT hr) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
    quarn::details::throw_hresult(hr);
  };
  if (!from || !to) fail(hr_file_not_found);
  std::uint64_t total = 0;
  bool has_program = false;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(source, ec)) {
    const std::string name = entry.path().filename().string();
    // O_NONBLOCK keeps a FIFO in the folder from holding up the open until a writer comes; the
    // fstat below then drops it. The type check and the copy use one descriptor, so both concern
    // the same file even if the name is replaced meanwhile.
    const tess::unique_fd in(
        ::openat(from.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!in) continue;  // links and what we may not read are not part of the package
    struct stat st;
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const bool is_program = name == "setup";
    const bool ok =
        copy_into(in.get(), to.get(), name.c_str(), is_program || (st.st_mode & 0111) != 0, total, max_total);
    if (!ok) fail(total > max_total ? E_OUTOFMEMORY : E_FAIL);
    has_program = has_program || is_program;
  }
  if (ec) fail(E_FAIL);
  // The install's Setup folder gets the program its Uninstall entry starts.
  if (!program.empty() && !has_program) {
    const tess::unique_fd in(::open(program.c_str(), O_RDONLY | O_CLOEXEC));
    const bool ok = in && copy_into(in.get(), to.get(), "setup", true, total, max_total);
    if (!ok) fail(total > max_total ? E_OUTOFMEMORY : E_FAIL);
  }
}

private_package_copy::~private_package_copy() {
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

std::u16string root_rights_needed_text(package& pkg) {
  std::u16string text = u"Setup needs root's rights to change " + pkg.get_property(u"ProductName", false) +
                        u" for all users, and could not get them through \"" +
                        elevator_program().u16string() +
                        u"\" (it is missing, or the rights were not given). ";
  if (pkg.command_line().operation != uninstall) return text + u"Run Setup as root, for example with sudo.";
  return text + u"Run its uninstall as root:\r\n\nsudo \"" + (pkg.folder() / "setup").u16string() +
         u"\" -uninstall";
}

void roll_back_machine_run_elevated(package& pkg, std::string_view app_id) {
  const std::u16string product = pkg.get_property(u"ProductName", false);
  // Both lambdas end in an exception, so the code after a call to them is not reached; the
  // function returns normally only when the rollback ended with exit code 0.
  const auto stop = [&](const std::u16string& text) {
    show_message_box(nullptr, text, u"Setup Error", MB_OK | MB_ICONERROR);
    quarn::details::throw_hresult(E_ABORT);
  };
  const auto refuse = [&](std::u16string_view why) {
    stop(u"Setup found an unfinished run of " + product +
         u" for all users, which must be rolled back before Setup can go on: " + std::u16string(why));
  };
  const std::u16string going_on =
      u"Another Setup is changing " + product + u" for all users now. Try again when it has ended.";
  // Asked before the elevator starts, so nobody is asked for rights in vain. A run that begins
  // after this is caught by the roll_back_busy exit code.
  if (machine_run_going_on(app_id)) stop(going_on);
  if (pkg.command_line().silent) refuse(u"run Setup as root, or with --yes.");
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::filesystem::path elevator = elevator_program();
  tess::spawn_options spawn;
  spawn.argv = {elevator.string(), program.string(), std::string(roll_back_option), std::string(app_id)};
  HANDLE process = tess::spawn_program(elevator.string(), spawn);
  if (!process) refuse(u"the administrator's rights could not be asked for.");
  DWORD code = 0;
  WaitForSingleObject(process, INFINITE);
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  if (code == 0) return;
  // The journal is held by a run that goes on: nothing is unfinished.
  if (code == roll_back_busy) stop(going_on);
  // pkexec ends with 126 when its dialog is dismissed and with 127 when the authorisation is not
  // obtained.
  if (code == 126 || code == 127) refuse(u"the administrator's rights were not given.");
  refuse(u"the rollback is incomplete. Run Setup again after restarting your computer.");
}

int roll_back_machine_run(std::string_view app_id) {
  const std::filesystem::path folder = journal_folder(true);
  std::string log;
  const HRESULT hr = recover_install_keeping_record(folder, app_id, log);
  // The killed run's folder goes with its journal: no run of the caller's would clear it away.
  remove_abandoned_run_folders(tess::private_temp_folder_path());
  struct stat st;
  // rmdir takes only an empty folder, so one that still holds journals stays. It is then set to
  // 0711, which lets other users reach a name they know but not list the folder. The lstat keeps
  // the chmod from following a link.
  if (::rmdir(folder.c_str()) != 0 && ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == 0)
    ::chmod(folder.c_str(), 0711);
  if (SUCCEEDED(hr)) return 0;
  return hr == HRESULT_FROM_WIN32(170) ? roll_back_busy : 4;  // ERROR_BUSY
}

namespace {

constexpr int closing_signals[] = {SIGINT, SIGTERM, SIGHUP};
// A signal handler gets no argument of ours, so the descriptor is passed through this global; -1
// means there is no connection to close.
std::atomic<int> closed_on_signal{-1};

// Runs inside a signal handler, so it keeps to shutdown, which POSIX allows there, and puts errno
// back for the code it interrupted. shutdown ends the traffic but leaves the descriptor open, so
// its number cannot be reused while the owner still holds it.
void close_connection(int) {
  const int saved = errno;
  if (const int fd = closed_on_signal.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
  errno = saved;
}

}  // namespace

connection_closing_signals::connection_closing_signals(int connection_fd) {
  // Set before the handlers are installed, and cleared in the destructor after they are gone, so a
  // handler finds the descriptor from the first signal on.
  closed_on_signal = connection_fd;
  struct sigaction action {};
  action.sa_handler = close_connection;
  ::sigemptyset(&action.sa_mask);
  // Interrupted system calls that can be restarted go on; the end of the run comes from the
  // connection closing, not from EINTR.
  action.sa_flags = SA_RESTART;
  for (const int signal : closing_signals) ::sigaction(signal, &action, nullptr);
}

connection_closing_signals::~connection_closing_signals() {
  // Sets the default action, not whatever handler was there before the constructor.
  for (const int signal : closing_signals) ::signal(signal, SIG_DFL);
  closed_on_signal = -1;
}

// A coroutine that keeps `pkg` and `ui` by reference, so both must outlive the returned future.
// Failures arrive through that future as exceptions.
quarn::details::future<> start_elevated_worker(package& pkg, setup_ui& ui, elevation_options options) {
  setup_command_line& cmd = pkg.command_line();
  if (cmd.silent) quarn::details::throw_hresult(E_FAIL);
  pkg.release_instance_mutex();
  // The worker reads the package folder only: an archive that stayed in the program goes there.
  if (const HRESULT hr = pkg.place_archive_in_folder(); FAILED(hr)) quarn::details::throw_hresult(hr);
  // Made before the program is spawned, because its pipe name goes into the worker's arguments.
  auto server = std::make_unique<ui_server>(answers_of(ui, pkg));
  std::filesystem::path program = options.program;
  if (program.empty()) {
    std::error_code ec;
    program = std::filesystem::read_symlink("/proc/self/exe", ec);
  }
  const std::filesystem::path elevator = elevator_program();
  tess::spawn_options spawn;
  spawn.argv = {elevator.string(), program.string()};
  for (auto& argument : worker_arguments(cmd.operation, server->pipe_name(), pkg.folder()))
    spawn.argv.push_back(std::move(argument));
  HANDLE process = tess::spawn_program(elevator.string(), spawn);
  if (!process) quarn::details::throw_hresult(hr_elevation_required);
  server->expect_worker(pid_t(GetProcessId(process)));
  DWORD code = 0;
  try {
    // The wait below blocks for the worker's whole run, so the coroutine leaves the caller's
    // thread first. What follows, the callbacks in `options` included, then runs on a pool thread.
    co_await quarn::details::resume_on_thread_pool{};
  } catch (...) {
    // Not moved to the pool: wait here.
  }
  WaitForSingleObject(process, INFINITE);
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  // Read before the server is destroyed. It tells an elevator that gave no rights from a worker
  // that connected and then ended with 126 or 127, which is reported as a worker_exit_error.
  const bool connected = server->connected();
  server.reset();  // cancels a wait for a client that never came; else the run is over
  // 3 is the operation's reboot, unless the previous version's uninstaller asked for it.
  const bool succeeded = code == 0 || (code == 3 && cmd.operation != remove_previous_first);
  if (succeeded && options.run_succeeded) options.run_succeeded();
  if (code == 0) co_return;
  if ((code == 126 || code == 127) && !connected) quarn::details::throw_hresult(hr_elevation_required);
  if (code == 3) {
    // The worker's own HKEY_CURRENT_USER is root's: the record goes where this user's next
    // setup looks.
    write_pending_reboot(true);
    if (cmd.operation == remove_previous_first && options.continue_after_reboot)
      options.continue_after_reboot();
  }
  // Code 3 ends here too, even after run_succeeded was called: the caller learns of the reboot
  // from the exception, and only code 0 returns quietly.
  throw worker_exit_error(code);
}

}  // namespace setup
